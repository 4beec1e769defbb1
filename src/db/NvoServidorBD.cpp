/*
 * Server-level MySQL helpers: creating a database, checking through SHOW DATABASES and SHOW TABLES
 * whether a database or table exists, and keeping the user name and password the program connects
 * with. Name lookups are case-insensitive.
 */
#include "db/NvoServidorBD.h"

#include <exception>
#include <memory>

#include "common/NvoTexto.h"
#include "db/NvoConexiones.h"
#include "db/NvoConsultas.h"
#include "db/NvoDiagnosticoBD.h"
#include "diag/NvoDebugUtils.h"

namespace {
// Process-wide; ContrasenaBD returns it until PonerContrasenaBD replaces it.
std::string gContrasenaBD = "31ago64";
}

bool CrearBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos, std::string& errores,
                      const std::string& colacion) {
  // IF NOT EXISTS makes an existing database a success. In debug mode the statement, and on
  // failure the error, go to a diagnostic file; the error is appended to errores, which is never
  // cleared here.
  const std::string sql = "CREATE DATABASE IF NOT EXISTS " + baseDeDatos +
                          (colacion.empty() ? "" : " COLLATE " + colacion);
  const std::string archivo = CarpetaDiagnosticoBD() + "CreateDatabase_" + baseDeDatos + ".sql";
  if (ModoDebug()) EscribirDiagnosticoBD(archivo, sql);
  try {
    EjecutaSQL(conexion, sql);
    return true;
  } catch (const std::exception& e) {
    const std::string error = NombreDeClase(e) + ": " + e.what();
    if (ModoDebug())
      EscribirDiagnosticoBD(archivo, "\r\n\r\n" + NombreDeClase(e) + "\r\n" + e.what(), true);
    errores += error;
    return false;
  }
}

bool BaseDeDatosExiste(TZConnection* conexion, const std::string& baseDeDatos) {
  auto q = AbreQry(conexion, "SHOW DATABASES");
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->FieldByName("Database").AsString(), baseDeDatos)) return true;
  return false;
}

bool BaseDeDatosExisteEnServidor(const std::string& host, const std::string& usuario,
                                 const std::string& contrasena, const std::string& baseDeDatos) {
  try {
    // Connects to the mysql database, so the check works before the target exists; any exception,
    // or no connection, counts as absent.
    std::unique_ptr<TZConnection> c(NuevaConeccion(host, "mysql", usuario, contrasena));
    return c && BaseDeDatosExiste(c.get(), baseDeDatos);
  } catch (const std::exception&) {
    return false;
  }
}

bool TablaExisteEnBD(TZConnection* conexion, const std::string& baseDeDatos,
                     const std::string& tabla) {
  // Checked first so SHOW TABLES FROM is never sent for a missing database.
  if (!BaseDeDatosExiste(conexion, baseDeDatos)) return false;
  auto q = AbreQry(conexion, "SHOW TABLES FROM " + baseDeDatos);
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->Fields(0).AsString(), tabla)) return true;
  return false;
}

bool TablaExiste(const std::string& host, const std::string& baseDeDatos,
                 const std::string& usuario, const std::string& tabla,
                 const std::string& contrasena) {
  if (!BaseDeDatosExisteEnServidor(host, usuario, contrasena, baseDeDatos)) return false;
  TZConnection c;
  std::string errores;
  // Connection errors land in errores, which is not read afterwards; a failed connection surfaces
  // only through the query below.
  ConectarMySQL(&c, host, baseDeDatos, errores, contrasena, usuario);
  auto q = AbreQry(&c, "show tables from " + baseDeDatos);
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->Fields(0).AsString(), tabla)) return true;
  return false;
}

std::string UsuarioBD() { return "norvo"; }
std::string ContrasenaBD() { return gContrasenaBD; }
void PonerContrasenaBD(const std::string& contrasena) { gContrasenaBD = contrasena; }
