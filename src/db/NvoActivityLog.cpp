/*
 * Writes one row per user action into the ActivityLog table of a MySQL server or of a local SQLite
 * file, and creates the table where it is missing. RegistrarActividad builds the INSERT from the
 * local time, the user, the program name, the PC's IP and MAC, the action and the version, then
 * returns what EjecutaSQL returns, which for an insert is the new row's ID. The flag
 * gActivityLogRevisado limits the existence check to the first call, and OlvidarActivityLog clears
 * it so the next call checks again. A failed insert is followed by one table repair and one retry.
 */
#include "db/NvoActivityLog.h"

#include <exception>

#include "common/NvoFechas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoConexiones.h"
#include "db/NvoConsultas.h"
#include "db/NvoGuardiaVersion.h"
#include "db/NvoIdentidadRed.h"
#include "db/NvoRevisionObjetos.h"
#include "db/NvoServidorBD.h"
#include "db/NvoTextoSQL.h"

namespace {

// Set after the first check, or after a retried insert returns something other than -1; only
// OlvidarActivityLog clears it.
bool gActivityLogRevisado = false;

// Doubles every single quote, so it's becomes 'it''s'.
std::string Comillas(const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; }

// A text literal as the connection's server reads it (SQLite knows no backslash escapes).
std::string Literal(TZConnection* c, const std::string& s) {
  return c->EsMySQL() ? CadenaSQL(s) : Comillas(s);
}

}  // namespace

// The SQLite statement in AsegurarActivityLog spells out the same columns, so a column added here
// must be added there as well.
void DefinirActivityLog(TDBObjectDefinition& d, const std::string& tabla) {
  IniciarTabla(d, tabla, ceID | ceLlavePrimaria | ceTS, false);
  for (const char* l : {
           "`FechaLocal` datetime default NULL,      ",
           "`IP`         varchar(200) default NULL,  ",
           "`MAC`        varchar(200) default NULL,  ",
           "`Usuario`    varchar(200) default NULL,  ",
           "`Accion`     text default NULL,          ",
           "`Objeto`     varchar(200) default NULL,  ",
           "`IDObjeto`   int(11) default NULL,       ",
           "`Programa`    varchar(200) default NULL,   ",
           "`Version`    varchar(50) default NULL,   ",
       })
    d.Add(l);
  TerminarTabla(d);
}

void AsegurarActivityLog(TZConnection* conexion, const std::string& tabla) {
  // Because of CREATE TABLE IF NOT EXISTS, this can run on every SQLite call without harm. On
  // MySQL the definition goes to RevisarObjeto with the connection's address and database and the
  // credentials from UsuarioBD and ContrasenaBD.
  if (!conexion->EsMySQL()) {
    // The local settings file: the same columns in SQLite's words.
    EjecutaSQL(conexion, "CREATE TABLE IF NOT EXISTS " + tabla +
                             " (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "TS TIMESTAMP DEFAULT CURRENT_TIMESTAMP, FechaLocal DATETIME, "
                             "IP VARCHAR(200), MAC VARCHAR(200), Usuario VARCHAR(200), "
                             "Accion TEXT, Objeto VARCHAR(200), IDObjeto INTEGER, "
                             "Programa VARCHAR(200), Version VARCHAR(50))");
    return;
  }
  TDBObjectDefinition d;
  DefinirActivityLog(d, tabla);
  RevisarObjeto(DireccionDe(conexion), conexion->Database, UsuarioBD(), ContrasenaBD(), d, true,
                true);
}

void OlvidarActivityLog() { gActivityLogRevisado = false; }

long long RegistrarActividad(TZConnection* conexion, const std::string& accion,
                             const std::string* usuario, int idObjeto, const std::string* objeto) {
  // A null connection falls back to the default one. A null usuario is logged as an empty user,
  // and a null objeto leaves Objeto and IDObjeto out, in which case idObjeto is ignored.
  if (conexion == nullptr) conexion = DefaultConnection();
  if (conexion == nullptr) throw EDatabaseError("No hay conexión para el registro de actividad");
  const std::string quien = usuario != nullptr ? *usuario : "";
  if (!gActivityLogRevisado) {
    // On SQLite existe stays false, so the first call always runs the idempotent CREATE.
    const bool existe =
        conexion->EsMySQL() ? TablaExisteEnBD(conexion, conexion->Database, "ActivityLog") : false;
    if (!existe) AsegurarActivityLog(conexion, "ActivityLog");
    gActivityLogRevisado = true;
  }
  std::string columnas = "FechaLocal,Usuario, Programa, IP, MAC, Accion, Version";
  // Typed text (user, action, object) goes through Literal for the server's escaping, while
  // machine-made values only get their quotes doubled.
  std::string valores = FechaHoraSQL(Ahora()) + "," + Literal(conexion, quien) + "," +
                        Comillas(NombreDelProducto()) + "," + Comillas(IPDeLaPC()) + "," +
                        Comillas(MACDeLaPC()) + "," + Literal(conexion, accion) + "," +
                        Comillas(VersionParaBD());
  if (objeto != nullptr) {
    columnas += ",Objeto,IDObjeto";
    valores += "," + Literal(conexion, *objeto) + "," + std::to_string(idObjeto);
  }
  const std::string sql = "INSERT INTO ActivityLog (" + columnas + ") VALUES(" + valores + ")";
  try {
    return EjecutaSQL(conexion, sql);
  } catch (const std::exception&) {
    // If the insert throws, for example because the table was dropped after the flag was set, the
    // table is ensured and the same statement is run once more; a second failure propagates.
    AsegurarActivityLog(conexion, "ActivityLog");
    const long long r = EjecutaSQL(conexion, sql);
    if (r != -1) gActivityLogRevisado = true;
    return r;
  }
}
