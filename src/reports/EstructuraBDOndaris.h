#pragma once
// Names of the automation's report databases (one per year) and tables (one per month).
#include <string>

#include "common/NvoFechas.h"

class TZConnection;

std::string NombreBDReportes(TDateTime fecha);    // REPORTES_ONDARIS_yyyy
std::string NombreTablaReportes(TDateTime fecha);  // Rmm
// database + "." + table. Only mode 0 (the name alone) is supported so far.
std::string TablaReportes(TZConnection* conexion, int modo, TDateTime fecha);
