#pragma once
// Names of the automation's report databases (one per year) and tables (one per month), and
// the format of those tables.
#include <string>

#include "common/NvoFechas.h"

class TZConnection;
struct TDBObjectDefinition;

std::string NombreBDReportes(TDateTime fecha);     // REPORTES_ONDARIS_yyyy
std::string NombreTablaReportes(TDateTime fecha);  // Rmm
// database + "." + table. Mode 0: the name alone; 1: the table is created when missing;
// 2: the table is always revised. The reviser's errors propagate.
std::string TablaReportes(TZConnection* conexion, int modo, TDateTime fecha);
// The report table's definition for the schema reviser.
void DefineTablaReportes(TDBObjectDefinition& d, const std::string& tabla);
