/*
 * Keeps a database from being used by an older program. A VersionesProgramas table records, for
 * each product, the version that last touched the database. VersionDeBaseDeDatos reads that record
 * through a one-entry cache keyed by host and database. It creates the table or row when missing
 * and raises the record when the program is newer. RevisarVersionBD compares the versions; when
 * the database is newer it asks the user to close, or to reset the record with the password.
 * Closing goes through PedirCierreDelPrograma, which runs the callback set by
 * FijarCierreDelPrograma or exits the Qt application.
 */
#include "db/NvoGuardiaVersion.h"

#include <QCoreApplication>
#include <memory>
#include <utility>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoConexiones.h"
#include "db/NvoConsultas.h"
#include "db/NvoServidorBD.h"

namespace {

// Version cache: "-2" empty, "-1" no version recorded for this program.
struct TCacheVersion {
  std::string host, baseDeDatos, version = "-2";
} gCache;

// When empty, VersionParaBD falls back to VersionDelPrograma.
std::string gVersionParaBD;
bool gCierrePedido = false;
std::function<void()> gCerrar;

std::string Comillas(const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; }

std::string BaseDe(TZConnection* c, const std::string& baseDeDatos) {
  return baseDeDatos.empty() ? c->Database : baseDeDatos;
}

// VersionesProgramas, qualified with its database when that is not the connection's own.
std::string TablaVersiones(TZConnection* c, const std::string& baseDeDatos) {
  // The names compare without regard to case, so 'Datos' on a connection to 'datos' stays
  // unqualified.
  if (baseDeDatos.empty() || SameText(baseDeDatos, c->Database)) return "VersionesProgramas";
  return baseDeDatos + ".VersionesProgramas";
}

// Once a close has been asked for, or Qt is shutting down, no further checks run.
bool Terminando() {
  return gCierrePedido ||
         (QCoreApplication::instance() != nullptr && QCoreApplication::closingDown());
}

}  // namespace

std::string VersionParaBD() {
  return gVersionParaBD.empty() ? VersionDelPrograma() : gVersionParaBD;
}
void PonerVersionParaBD(const std::string& version) { gVersionParaBD = version; }

void PedirCierreDelPrograma() {
  gCierrePedido = true;
  if (gCerrar) {
    gCerrar();
  } else if (QCoreApplication::instance() != nullptr) {
    // This path is taken only when no callback was installed; it exits with code 1.
    QCoreApplication::exit(1);
  }
}

bool CierrePedido() { return gCierrePedido; }

void FijarCierreDelPrograma(std::function<void()> cerrar) {
  gCerrar = std::move(cerrar);
  // A new callback also clears any earlier close request.
  gCierrePedido = false;
}

void OlvidarVersionBD() { gCache = TCacheVersion{}; }

std::string VersionDeBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos) {
  const std::string bd = BaseDe(conexion, baseDeDatos);
  const std::string t = TablaVersiones(conexion, baseDeDatos);
  const std::string host = DireccionDe(conexion);
  // A cache hit needs a version already read and the same host and database, both compared without
  // regard to case.
  if (gCache.version != "-2" && SameText(gCache.host, host) && SameText(gCache.baseDeDatos, bd))
    return gCache.version;
  gCache.host = host;
  gCache.baseDeDatos = bd;
  // The entry stays marked unread until the read below succeeds, so an exception leaves nothing
  // stale for the next call.
  gCache.version = "-2";  // until it is read here
  std::string errores;
  if (!bd.empty()) CrearBaseDeDatos(conexion, bd, errores, "utf8_general_ci");
  EjecutaSQL(conexion, "CREATE TABLE IF NOT EXISTS " + t +
                           " ( \r\n"
                           "`ID` int(10) unsigned NOT NULL auto_increment,                   \r\n"
                           "`Programa` varchar(100) default NULL,                            \r\n"
                           "`Version` varchar(20) default NULL,                              \r\n"
                           "PRIMARY KEY  (`ID`)                                              \r\n"
                           ") ENGINE=MyISAM;                                                 ");
  // Every uncached read also removes ActivityLog rows dated more than two months back. The
  // existence check opens its own connection with the stored credentials.
  if (TablaExiste(host, bd, UsuarioBD(), "ActivityLog", ContrasenaBD()))
    EjecutaSQL(conexion, "DELETE FROM " + bd + ".ActivityLog" +
                             " WHERE DATE(TS) < DATE_SUB(NOW(), INTERVAL 2 MONTH)");
  const std::string producto = Comillas(NombreDelProducto());
  {
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(conexion, "SELECT * FROM " + t + " WHERE Programa = " + producto, nullptr));
    // No row means this product has not recorded itself yet. The cache gets -1, and the inserted
    // row's NULL Version also reads as -1 on later calls.
    if (q->IsEmpty()) {
      gCache.version = "-1";
      EjecutaSQL(conexion, "INSERT INTO " + t + " (Programa) VALUES (" + producto + ")");
    } else {
      TField& v = q->FieldByName("Version");
      gCache.version = v.IsNull() ? "-1" : v.AsString();
    }
  }
  const std::string leida = gCache.version;
  // Only a strictly newer program raises the record. The value returned is the one read before the
  // update: a program 3.5 with a record of 3.4 writes 3.5 and returns 3.4.
  if (ComparaVersiones(VersionParaBD(), leida, 2) > 0)
    EjecutaSQL(conexion, "UPDATE " + t + " SET Programa = " + producto + ", Version = " +
                             Comillas(VersionParaBD()) + " WHERE Programa = " + producto);
  return leida;
}

bool RevisarVersionBD(TZConnection* conexion, const std::string& baseDeDatos, bool saltar,
                      const TNotificacionConflicto& alConflicto) {
  // With saltar the check returns true and touches neither the database nor the cache.
  if (saltar) return true;
  if (Terminando()) return false;
  const std::string programa = VersionParaBD();
  const std::string registrada = VersionDeBaseDeDatos(conexion, baseDeDatos);
  const int c = ComparaVersiones(programa, registrada, 2);
  if (c > 0) return true;
  // An equal version returns false, which makes RevisarObjeto skip the object. Only a newer
  // program goes on to revise.
  if (c == 0) return false;
  const std::string bd = BaseDe(conexion, baseDeDatos);
  const std::string texto =
      "La base de datos '" + bd + "' en '" + DireccionDe(conexion) +
      "' ya fue accesada por un programa con la version " + registrada +
      ", que es mas reciente que la que se está usando actualmente (" + programa + ")." +
      "\r\nPara evitar dañar la base de datos, el programa debe cerrarse.\r\n\r\n"
      "Presione Aceptar para cerrar el programa, Ignorar para revertir la base de datos a esta "
      "version del programa (Requiere contraseña).";
  // The shared ending: it tells the caller through alConflicto(0), asks the program to close and
  // reports false.
  auto cerrar = [&] {
    if (alConflicto) alConflicto(0);
    PedirCierreDelPrograma();
    return false;
  };
  if (Dialogos().Mensaje(TTipoMensaje::Error, "Error", texto, TBotones::OkIgnore) != mrIgnore)
    return cerrar();
  std::string codigo;
  if (PedirContrasena("Contraseña", "Ingrese la contraseña", codigo) && codigo == ContrasenaBD()) {
    // The same table the guard read, not the connection's own database.
    EjecutaSQL(conexion, "UPDATE " + TablaVersiones(conexion, baseDeDatos) +
                             " SET Version = 0 WHERE Programa = " + Comillas(NombreDelProducto()));
    // Clearing the cache makes the next call read the reset row from the server.
    OlvidarVersionBD();
    return true;
  }
  MensajeError("Contraseña equivocada");
  return cerrar();
}
