# Sourced by the unit tests, with build, packaging and programa (their arguments), componente
# (the install component) and unidad (the units' name, without .service or .timer) set.
# Skips (77) without systemd-analyze; gives a temporary folder $tmp, removed at the end, and
# falla, which counts what failed for terminar.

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
# install script: the top one would leave its install manifest in the build tree. Only the two
# units must land, in lib/systemd/user.
cmake -DCMAKE_INSTALL_PREFIX="$tmp/usr" -DCMAKE_INSTALL_COMPONENT="$componente" \
  -P "$build/packaging/cmake_install.cmake" >"$tmp/install.txt" 2>&1 \
  || { cat "$tmp/install.txt" >&2; falla "instalar el componente $componente"; }
instaladas=$(cd "$tmp/usr" && find . -type f | sort | tr '\n' ' ')
esperadas="./lib/systemd/user/$unidad.service ./lib/systemd/user/$unidad.timer "
[ "$instaladas" = "$esperadas" ] || falla "instaladas: '$instaladas', se esperaba '$esperadas'"
instalada="$tmp/usr/lib/systemd/user/$unidad"

# A user manager of its own: a runtime folder, a home without the user's own units and
# overrides, and the manual page for Documentation=man:fidentes(1).
mkdir -p "$tmp/run" "$tmp/home" "$tmp/man/man1"
chmod 700 "$tmp/run"
cp "$packaging/fidentes.1" "$tmp/man/man1/fidentes.1"
analizar() {  # analizar ARGS...: systemd-analyze --user verify ARGS in that manager
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" \
    MANPATH="$tmp/man" systemd-analyze --user verify "$@"
}
# They pass only with exit status 0 and nothing printed (an unknown key is only a warning).
verificar() {  # verificar CARPETA: status 0 when both units pass
  analizar "$1/$unidad.service" "$1/$unidad.timer" >"$tmp/salida.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] && [ ! -s "$tmp/salida.txt" ]
}
copiar() {  # copiar CARPETA: the installed units, ExecStart naming the built program
  mkdir -p "$1"
  cp "$instalada.timer" "$1/"
  sed "s#^ExecStart=/usr/bin/fidentes #ExecStart=$programa #" \
    "$instalada.service" >"$1/$unidad.service"
}
verificar_buenas() {  # the installed units, as copiar leaves them in $tmp/buenas
  copiar "$tmp/buenas"
  if verificar "$tmp/buenas"; then
    echo "systemd-analyze verify: $unidad.service y $unidad.timer correctas"
  else
    cat "$tmp/salida.txt" >&2
    falla "systemd-analyze verify rechaza las unidades"
  fi
}
terminar() {
  if [ $fallas -gt 0 ]; then
    echo "$fallas fallas" >&2
    exit 1
  fi
  echo "bien"
}
