#include "reports/EstructuraBDOndaris.h"

#include <stdexcept>

std::string NombreBDReportes(TDateTime fecha) {
  return "REPORTES_ONDARIS_" + FormatDateTime("yyyy", fecha);
}

std::string NombreTablaReportes(TDateTime fecha) { return "R" + FormatDateTime("mm", fecha); }

std::string TablaReportes(TZConnection* conexion, int modo, TDateTime fecha) {
  const std::string nombre = NombreBDReportes(fecha) + "." + NombreTablaReportes(fecha);
  if (modo == 0 || conexion == nullptr) return nombre;
  throw std::logic_error("TablaReportes: modo no disponible");
}
