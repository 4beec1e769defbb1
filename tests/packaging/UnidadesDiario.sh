#!/usr/bin/env bash
# UnidadesDiario.sh BUILD PACKAGING PROGRAM
# Installs the daily run's units (their install component only) under a temporary prefix,
# checks they land in lib/systemd/user, and has systemd-analyze verify them as user units: they
# pass only with exit status 0 and nothing printed (an unknown key is only a warning to systemd).
# Then broken copies must be refused, so a pass means the check can fail.
set -uo pipefail
build=$1 packaging=$2 programa=$3 componente=diario unidad=fidentes-diario
source "$(dirname "$0")/UnidadesApoyo.sh"

for u in $unidad.service $unidad.timer; do
  cmp -s "$packaging/$u" "$tmp/usr/lib/systemd/user/$u" || falla "$u instalada distinta"
done
grep -qx 'ExecStart=/usr/bin/fidentes generar --todas --desde ayer --hasta ayer --comerciales --constancia --omitir-existentes' \
  "$instalada.service" || falla "ExecStart no es la corrida diaria"

verificar_buenas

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
  IFS='|' read -r tipo expresion que <<<"$caso"
  n=$((n + 1))
  dir="$tmp/rota$n"
  copiar "$dir"
  sed -i "$expresion" "$dir/$unidad.$tipo"
  if cmp -s "$dir/$unidad.$tipo" "$tmp/buenas/$unidad.$tipo"; then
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
mkdir -p "$usuario/$unidad.timer.d"
verificar_cambio() {  # verificar_cambio TEXT: status 0 when the units pass with TEXT as the drop-in
  printf '%b' "$1" >"$usuario/$unidad.timer.d/override.conf"
  (cd "$tmp" && analizar "$unidad.service" "$unidad.timer") >"$tmp/salida.txt" 2>&1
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

terminar
