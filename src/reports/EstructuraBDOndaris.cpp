/*
 * Names the report database after a date's year and its table after the month, defines that
 * table's columns, and on request checks or creates the table on the server. A day of March gives
 * table R03 inside REPORTES_ONDARIS_ followed by the four-digit year; TablaReportes joins the two
 * as "database.table".
 */
#include "reports/EstructuraBDOndaris.h"

#include "db/NvoRevisaDB.h"

std::string NombreBDReportes(TDateTime fecha) {
  return "REPORTES_ONDARIS_" + FormatDateTime("yyyy", fecha);
}

std::string NombreTablaReportes(TDateTime fecha) { return "R" + FormatDateTime("mm", fecha); }

void DefineTablaReportes(TDBObjectDefinition& d, const std::string& tabla) {
  // The flags add the shared ID, primary key, timestamp, deleted and extra columns; the rows below
  // follow them in the table.
  IniciarTabla(d, tabla, ceID | ceLlavePrimaria | ceTS | ceBorrado | ceExtra, false);
  struct TColumna {
    const char* nombre;
    const char* definicion;
    bool indice;
  };
  // The array's order is the table's column order, and an indexed column gets its own index.
  static const TColumna kColumnas[] = {
      {"Fecha", "datetime default NULL", true},
      {"Tipo", "integer(11) default NULL", true},
      {"Clave", "varchar(30) default NULL", true},
      {"Interprete", "varchar(200) default NULL", true},
      {"Titulo", "varchar(200) default NULL", true},
      {"Autor", "varchar(200) default NULL", true},
      {"FechaFin", "datetime default NULL", false},
      {"Duracion", "double default NULL", false},
      {"TipoAudio", "integer(11) default NULL", false},
      {"Categoria", "varchar(20) default NULL", false},
      {"Archivo", "varchar(255) default NULL", false},
      {"Contrato", "varchar(50) default NULL", false},
      {"Fuente", "varchar(25) default NULL", false},
      {"Usuario", "varchar(100) default NULL", false},
      {"Error", "varchar(200) default NULL", false},
      {"Siglas", "varchar(20) default NULL", false},
      {"Comando", "varchar(200) default NULL", false},
      {"Cue", "double default NULL", false},
      {"BassChannel", "bigint default NULL", true},
      {"VersionOndaris", "varchar(20) default NULL", false},
  };
  for (const TColumna& c : kColumnas) {
    // Names are back-quoted for the server.
    const std::string nombre = std::string("`") + c.nombre + "`";
    if (c.indice)
      AgregarColumnaConIndice(d, nombre, c.definicion, tiNormal);
    else
      d.Add(nombre + " " + c.definicion + ",");
  }
  TerminarTabla(d);
}

std::string TablaReportes(TZConnection* conexion, int modo, TDateTime fecha) {
  const std::string bd = NombreBDReportes(fecha);
  const std::string tabla = NombreTablaReportes(fecha);
  const std::string nombre = bd + "." + tabla;
  // Mode 0, or no connection, answers the name without touching the server.
  if (modo == 0 || conexion == nullptr) return nombre;
  // Mode 1 only checks: an existing table is answered at once; a missing one, like any other mode,
  // goes through the revision below, which compares the definition with the server and applies it.
  if (modo == 1 && TablaExisteEnBD(conexion, bd, tabla)) return nombre;
  TDBObjectDefinition d;
  DefineTablaReportes(d, tabla);
  // The revision's progress display is off while it runs and is turned back on, also when the
  // revision throws.
  PonerMostrarProgresoRevision(false);
  try {
    RevisarObjeto(DireccionDe(conexion), bd, conexion->User, conexion->Password, d, true, true);
  } catch (...) {
    PonerMostrarProgresoRevision(true);
    throw;
  }
  PonerMostrarProgresoRevision(true);
  return nombre;
}
