/*
 * Applies one database object definition to a MySQL server. It first checks the schema version and
 * creates the database if it is absent, then reconnects to that database and acts on the object
 * type. Tables go to the table reviewer together with the names of the tables that already exist.
 * Views, indexes and routines are dropped and then recreated, and plain statements are run as they
 * are. A file-level flag, read and set by the last two functions, decides whether progress is
 * shown.
 */
#include "db/NvoRevisionObjetos.h"

#include <exception>
#include <memory>

#include "NvoEsquemaServidor.h"
#include "NvoRevisionTabla.h"
#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "db/NvoConexiones.h"
#include "db/NvoConsultas.h"
#include "db/NvoDiagnosticoBD.h"
#include "db/NvoServidorBD.h"

namespace {

// Shared by every RevisarObjeto call; when false, nivel becomes -1 and every progress call is
// skipped.
bool gMostrarProgreso = true;

void MostrarErrorDeInstruccion(const std::string& instruccion) {
  MensajeError("Error en la instruccion " + instruccion);
}

// Runs a routine script: statements end with the delimiter; "SET TERM x" changes it.
void EjecutarScript(TZConnection* c, const TDBObjectDefinition& d) {
  if (d.Nombre.empty()) return;
  std::string delimitador = d.Delimitador.empty() ? "|" : d.Delimitador;
  std::string actual;
  auto correr = [&] {
    // Blank accumulated text is never sent, so empty lines or a lone delimiter produce no
    // statement.
    if (!Trim(actual).empty()) EjecutaSQL(c, Trim(actual));
    actual.clear();
  };
  for (const auto& linea : d.Lineas) {
    const std::string t = Trim(linea);
    if (StartsText("SET TERM", t)) {
      correr();
      // substr(8) drops the "SET TERM" prefix. For example, with delimiter "|", "SET TERM ^ |"
      // leaves "^ |", the trailing "|" is cut, and "^" becomes the delimiter. An empty remainder
      // keeps the old delimiter.
      std::string nuevo = Trim(t.substr(8));
      if (nuevo.size() > delimitador.size() &&
          nuevo.compare(nuevo.size() - delimitador.size(), delimitador.size(), delimitador) == 0)
        nuevo = Trim(nuevo.substr(0, nuevo.size() - delimitador.size()));
      if (!nuevo.empty()) delimitador = nuevo;
      continue;
    }
    // The delimiter is matched against the trimmed line, so trailing spaces are allowed; the text
    // before it is added without a line break.
    if (t.size() >= delimitador.size() &&
        t.compare(t.size() - delimitador.size(), delimitador.size(), delimitador) == 0) {
      actual += t.substr(0, t.size() - delimitador.size());
      correr();
    } else {
      // Lines without the delimiter are kept untrimmed and joined with CRLF.
      actual += linea + "\r\n";
    }
  }
  // Sends trailing text that has no final delimiter.
  correr();
}

void RevisarRutina(TZConnection* c, TDBObjectDefinition& d) {
  // Only function, procedure and trigger types reach here; any other value would get DROP TRIGGER.
  const char* drop = d.Tipo == otFuncion         ? "DROP FUNCTION IF EXISTS "
                     : d.Tipo == otProcedimiento ? "DROP PROCEDURE IF EXISTS "
                                                 : "DROP TRIGGER IF EXISTS ";
  const std::string sql = drop + d.Nombre;
  // A drop failure is logged, shown and rethrown before the create script runs, so the caller can
  // end its progress display.
  try {
    EjecutaSQL(c, sql);
  } catch (const std::exception& e) {
    GuardarFallaBD("DropMethod_", d.Nombre, sql, e);
    MostrarErrorDeInstruccion(sql);
    throw;
  }
  try {
    EjecutarScript(c, d);
  } catch (const std::exception& e) {
    GuardarFallaBD("CreateMethod_", d.Nombre, d.Texto(), e);
    MostrarErrorDeInstruccion(d.Lineas.empty() ? "" : d.Lineas.front());
    throw;
  }
}

}  // namespace

void RevisarObjeto(const std::string& host, const std::string& baseDeDatos,
                   const std::string& usuario, const std::string& contrasena,
                   TDBObjectDefinition& d, bool borrarColumnasExtra, bool saltarVersion,
                   const TNotificacionConflicto& alConflicto) {
  const int nivel = gMostrarProgreso ? IniciarProgreso(2, "Revisando elemento: " + d.Nombre, 3,
                                                       false, "Por favor espere ...")
                                     : -1;
  try {
    // Without a default database, so that a database that does not exist yet can be made.
    std::unique_ptr<TZConnection> guardia(NuevaConeccion(host, "", usuario, contrasena));
    if (!guardia) throw EDatabaseError("No fué posible conectarse a " + host);
    // When the version check declines, the progress display is closed and nothing is changed.
    if (!RevisarVersionBD(guardia.get(), baseDeDatos, saltarVersion, alConflicto)) {
      if (nivel >= 0) TerminarProgreso(nivel);
      return;
    }
    VerificarUnion(d);
    std::string errores;
    if (!BaseDeDatosExiste(guardia.get(), baseDeDatos))
      CrearBaseDeDatos(guardia.get(), baseDeDatos, errores, "utf8_general_ci");
    // Closes the server-level connection before opening one bound to the database.
    guardia.reset();
    TZConnection conexion;
    ConectarMySQL(&conexion, host, baseDeDatos, errores, contrasena, usuario);
    if (nivel >= 0) AvanzarProgreso(nivel, 1);
    switch (d.Tipo) {
      case otTabla: {
        // Table names are copied out before the query object is released.
        TStringList existentes;
        auto q = AbreQry(&conexion, "SHOW TABLES");
        for (q->First(); !q->Eof(); q->Next()) existentes.push_back(q->Fields(0).AsString());
        q.reset();
        nvo_sql::RevisarTabla(&conexion, d, borrarColumnasExtra, nivel, existentes);
        break;
      }
      case otVista: {
        const std::string sql = "DROP VIEW IF EXISTS " + d.Nombre;
        try {
          EjecutaSQL(&conexion, sql);
        } catch (const std::exception&) {
          MostrarErrorDeInstruccion(sql);
          throw;
        }
        // A drop failure shows the statement, but a create failure propagates without a message.
        EjecutaSQL(&conexion, d.Texto());
        break;
      }
      case otInstruccion:
        EjecutaSQL(&conexion, d.Texto());
        break;
      case otIndice: {
        bool existe = false;
        // The name match ignores case; an existing index is dropped so the definition can recreate
        // it.
        for (const auto& i : nvo_sql::LeerIndices(&conexion, d.Tabla))
          existe = existe || SameText(i.Nombre, d.Nombre);
        if (existe) EjecutaSQL(&conexion, "ALTER TABLE " + d.Tabla + " DROP INDEX " + d.Nombre);
        EjecutaSQL(&conexion, d.Texto());
        break;
      }
      case otFuncion:
      case otProcedimiento:
      case otTrigger:
        RevisarRutina(&conexion, d);
        break;
      // Other types only connect and do nothing else.
      default:
        break;
    }
  } catch (...) {
    // Ends the progress display on any exception and then rethrows it.
    if (nivel >= 0) TerminarProgreso(nivel);
    throw;
  }
  if (nivel >= 0) TerminarProgreso(nivel);
}

bool MostrarProgresoRevision() { return gMostrarProgreso; }
void PonerMostrarProgresoRevision(bool mostrar) { gMostrarProgreso = mostrar; }
