#!/usr/bin/env bash
# UnidadesVigilar.sh BUILD PACKAGING PROGRAM
# The logger watch's units: installed (their component only) in lib/systemd/user, accepted by
# systemd-analyze verify as user units (exit 0, nothing printed), and a broken copy refused.
set -uo pipefail
build=$1 packaging=$2 programa=$3

if ! command -v systemd-analyze >/dev/null; then
  echo "OMITIDA: no hay systemd-analyze (paquete systemd; scripts/install-deps lo instala)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallas=0
falla() { echo "FALLA: $*" >&2; fallas=$((fallas + 1)); }

cmake -DCMAKE_INSTALL_PREFIX="$tmp/usr" -DCMAKE_INSTALL_COMPONENT=vigilar \
  -P "$build/packaging/cmake_install.cmake" >"$tmp/install.txt" 2>&1 \
  || { cat "$tmp/install.txt" >&2; falla "instalar el componente vigilar"; }
instaladas=$(cd "$tmp/usr" && find . -type f | sort | tr '\n' ' ')
esperadas="./lib/systemd/user/fidentes-vigilar.service ./lib/systemd/user/fidentes-vigilar.timer "
[ "$instaladas" = "$esperadas" ] || falla "instaladas: '$instaladas', se esperaba '$esperadas'"
grep -qx 'ExecStart=/usr/bin/fidentes vigilar --todas' \
  "$tmp/usr/lib/systemd/user/fidentes-vigilar.service" || falla "ExecStart no es la vigilancia"
grep -qx 'Type=oneshot' "$tmp/usr/lib/systemd/user/fidentes-vigilar.service" || falla "no es oneshot"
grep -qx 'Persistent=true' "$tmp/usr/lib/systemd/user/fidentes-vigilar.timer" || falla "no es Persistent"

mkdir -p "$tmp/run" "$tmp/home" "$tmp/man/man1"
chmod 700 "$tmp/run"
cp "$packaging/fidentes.1" "$tmp/man/man1/fidentes.1"
verificar() {  # verificar CARPETA: status 0 when both units pass
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" \
    MANPATH="$tmp/man" systemd-analyze --user verify \
    "$1/fidentes-vigilar.service" "$1/fidentes-vigilar.timer" >"$tmp/salida.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] && [ ! -s "$tmp/salida.txt" ]
}
copiar() {  # copiar CARPETA: the installed units, ExecStart naming the built program
  mkdir -p "$1"
  cp "$tmp/usr/lib/systemd/user/fidentes-vigilar.timer" "$1/"
  sed "s#^ExecStart=/usr/bin/fidentes #ExecStart=$programa #" \
    "$tmp/usr/lib/systemd/user/fidentes-vigilar.service" >"$1/fidentes-vigilar.service"
}
copiar "$tmp/buenas"
if verificar "$tmp/buenas"; then
  echo "systemd-analyze verify: fidentes-vigilar.service y fidentes-vigilar.timer correctas"
else
  cat "$tmp/salida.txt" >&2
  falla "systemd-analyze verify rechaza las unidades"
fi
copiar "$tmp/rota"
sed -i 's/^OnCalendar=.*/OnCalendar=*:0\/75:99/' "$tmp/rota/fidentes-vigilar.timer"
if verificar "$tmp/rota"; then
  falla "systemd-analyze verify aceptó un OnCalendar imposible"
else
  echo "rechazada (OnCalendar imposible): $(head -n1 "$tmp/salida.txt")"
fi
[ $fallas -eq 0 ] || { echo "$fallas fallas" >&2; exit 1; }
echo "bien"
