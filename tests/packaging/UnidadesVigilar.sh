#!/usr/bin/env bash
# UnidadesVigilar.sh BUILD PACKAGING PROGRAM
# The logger watch's units: installed (their component only) in lib/systemd/user, accepted by
# systemd-analyze verify as user units (exit 0, nothing printed), and a broken copy refused.
set -uo pipefail
build=$1 packaging=$2 programa=$3 componente=vigilar unidad=fidentes-vigilar
source "$(dirname "$0")/UnidadesApoyo.sh"

grep -qx 'ExecStart=/usr/bin/fidentes vigilar --todas' "$instalada.service" \
  || falla "ExecStart no es la vigilancia"
grep -qx 'Type=oneshot' "$instalada.service" || falla "no es oneshot"
grep -qx 'Persistent=true' "$instalada.timer" || falla "no es Persistent"

verificar_buenas
copiar "$tmp/rota"
sed -i 's/^OnCalendar=.*/OnCalendar=*:0\/75:99/' "$tmp/rota/$unidad.timer"
if verificar "$tmp/rota"; then
  falla "systemd-analyze verify aceptó un OnCalendar imposible"
else
  echo "rechazada (OnCalendar imposible): $(head -n1 "$tmp/salida.txt")"
fi
terminar
