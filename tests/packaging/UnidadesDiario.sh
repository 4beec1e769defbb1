#!/usr/bin/env bash
# UnidadesDiario.sh BUILD PACKAGING PROGRAM
# Installs the daily run's units (their install component only) under a temporary prefix,
# checks they land in lib/systemd/user, and has systemd-analyze verify them as user units: they
# pass only with exit status 0 and nothing printed (an unknown key is only a warning to systemd).
# Then broken copies must be refused, so a pass means the check can fail.
set -uo pipefail
build=$1 packaging=$2 programa=$3

if ! command -v systemd-analyze >/dev/null; then
  echo "OMITIDA: no hay systemd-analyze (paquete systemd; scripts/install-deps lo instala)"
  exit 77
fi
if [ ! -x "$programa" ]; then
  echo "FALLA: no está compilado el programa $programa" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallas=0
falla() { echo "FALLA: $*" >&2; fallas=$((fallas + 1)); }

# Installed as the package installs them (its prefix is /usr), through the packaging folder's
# install script: the top one would leave its install manifest in the build tree.
cmake -DCMAKE_INSTALL_PREFIX="$tmp/usr" -DCMAKE_INSTALL_COMPONENT=diario \
  -P "$build/packaging/cmake_install.cmake" >"$tmp/install.txt" 2>&1 \
  || { cat "$tmp/install.txt" >&2; falla "instalar el componente diario"; }
instaladas=$(cd "$tmp/usr" && find . -type f | sort | tr '\n' ' ')
esperadas="./lib/systemd/user/fidentes-diario.service ./lib/systemd/user/fidentes-diario.timer "
[ "$instaladas" = "$esperadas" ] || falla "instaladas: '$instaladas', se esperaba '$esperadas'"
for u in fidentes-diario.service fidentes-diario.timer; do
  cmp -s "$packaging/$u" "$tmp/usr/lib/systemd/user/$u" || falla "$u instalada distinta"
done
grep -qx 'ExecStart=/usr/bin/fidentes generar --todas --desde ayer --hasta ayer --comerciales --constancia --omitir-existentes' \
  "$tmp/usr/lib/systemd/user/fidentes-diario.service" || falla "ExecStart no es la corrida diaria"

# A user manager of its own: a runtime folder, a home without the user's own units and
# overrides, and the manual page for Documentation=man:fidentes(1).
mkdir -p "$tmp/run" "$tmp/home" "$tmp/man/man1"
chmod 700 "$tmp/run"
cp "$packaging/fidentes.1" "$tmp/man/man1/fidentes.1"
verificar() {  # verificar CARPETA: status 0 when both units pass
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" \
    MANPATH="$tmp/man" systemd-analyze --user verify \
    "$1/fidentes-diario.service" "$1/fidentes-diario.timer" >"$tmp/salida.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] && [ ! -s "$tmp/salida.txt" ]
}
copiar() {  # copiar CARPETA: the installed units, ExecStart naming the built program
  mkdir -p "$1"
  cp "$tmp/usr/lib/systemd/user/fidentes-diario.timer" "$1/"
  sed "s#^ExecStart=/usr/bin/fidentes #ExecStart=$programa #" \
    "$tmp/usr/lib/systemd/user/fidentes-diario.service" >"$1/fidentes-diario.service"
}

copiar "$tmp/buenas"
if verificar "$tmp/buenas"; then
  echo "systemd-analyze verify: fidentes-diario.service y fidentes-diario.timer correctas"
else
  cat "$tmp/salida.txt" >&2
  falla "systemd-analyze verify rechaza las unidades"
fi

# Broken copies: unit, sed expression, what is wrong.
rotas=(
  "timer|s/^OnCalendar=/OnCalender=/|clave mal escrita en el temporizador"
  "service|s/^Type=/Tipe=/|clave mal escrita en el servicio"
  "timer|s/^OnCalendar=.*/OnCalendar=*-*-* 25:30:00/|hora imposible"
  "service|s#^ExecStart=[^ ]*#ExecStart=$tmp/no-existe#|programa inexistente"
  "service|s/^Type=.*/Type=una-vez/|tipo de servicio desconocido"
)
n=0
for caso in "${rotas[@]}"; do
  IFS='|' read -r unidad expresion que <<<"$caso"
  n=$((n + 1))
  dir="$tmp/rota$n"
  copiar "$dir"
  sed -i "$expresion" "$dir/fidentes-diario.$unidad"
  if cmp -s "$dir/fidentes-diario.$unidad" "$tmp/buenas/fidentes-diario.$unidad"; then
    falla "caso '$que': la expresión no cambió la unidad"
  elif verificar "$dir"; then
    falla "caso '$que': systemd-analyze verify la aceptó"
  else
    echo "rechazada ($que): $(head -n1 "$tmp/salida.txt")"
  fi
done

# The time changed as the README says (systemctl --user edit writes this drop-in): read with
# the units from the user's folder; the empty OnCalendar= clears the package's time, so alone
# it leaves the timer without one.
usuario="$tmp/home/.config/systemd/user"
copiar "$usuario"
mkdir -p "$usuario/fidentes-diario.timer.d"
verificar_cambio() {  # verificar_cambio TEXT: status 0 when the units pass with TEXT as the drop-in
  printf '%b' "$1" >"$usuario/fidentes-diario.timer.d/override.conf"
  (cd "$tmp" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME XDG_RUNTIME_DIR="$tmp/run" \
    HOME="$tmp/home" MANPATH="$tmp/man" systemd-analyze --user verify \
    fidentes-diario.service fidentes-diario.timer) >"$tmp/salida.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] && [ ! -s "$tmp/salida.txt" ]
}
if verificar_cambio '[Timer]\nOnCalendar=\nOnCalendar=*-*-* 05:00:00\n'; then
  echo "cambio de hora del README: aceptado"
else
  cat "$tmp/salida.txt" >&2
  falla "systemd-analyze verify rechaza el cambio de hora del README"
fi
if verificar_cambio '[Timer]\nOnCalendar=\n' || ! grep -q 'lacks value' "$tmp/salida.txt"; then
  cat "$tmp/salida.txt" >&2
  falla "OnCalendar= vacío no borró la hora del paquete (o no se leyó el cambio)"
else
  echo "OnCalendar= vacío solo: $(head -n1 "$tmp/salida.txt")"
fi

if [ $fallas -gt 0 ]; then
  echo "$fallas fallas" >&2
  exit 1
fi
echo "bien"
