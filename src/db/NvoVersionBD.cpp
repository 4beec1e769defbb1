/*
 * Records in each database's VersionesProgramas table which program version last used it. It
 * refuses to go on when that version is newer than the running one, letting the user close the
 * program or, with the password, reset the record. The version read is cached per host and
 * database until OlvidarVersionBD. A close request goes to a registered callback or to the Qt
 * event loop, and once closing has begun the check is skipped. The file also keeps the ActivityLog
 * table and inserts one row per action with this machine's IPv4 and MAC addresses.
 */
#include "db/NvoVersionBD.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

namespace {

// Version cache: "-2" empty, "-1" no version recorded for this program.
struct TCacheVersion {
  // A cached version counts only for the host and database it was read from.
  std::string host, baseDeDatos, version = "-2";
} gCache;

bool gActivityLogRevisado = false;
std::string gVersionParaBD;
bool gCierrePedido = false;
std::function<void()> gCerrar;

std::string Comillas(const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; }

std::string BaseDe(TZConnection* c, const std::string& baseDeDatos) {
  return baseDeDatos.empty() ? c->Database : baseDeDatos;
}

// VersionesProgramas, qualified with its database when that is not the connection's own.
std::string TablaVersiones(TZConnection* c, const std::string& baseDeDatos) {
  if (baseDeDatos.empty() || SameText(baseDeDatos, c->Database)) return "VersionesProgramas";
  return baseDeDatos + ".VersionesProgramas";
}

bool Terminando() {
  return gCierrePedido ||
         (QCoreApplication::instance() != nullptr && QCoreApplication::closingDown());
}

// A text literal as the connection's server reads it (SQLite knows no backslash escapes).
std::string Literal(TZConnection* c, const std::string& s) {
  return c->EsMySQL() ? CadenaSQL(s) : Comillas(s);
}

}  // namespace

std::string VersionParaBD() {
  // The version set by PonerVersionParaBD, or the program's own when none is set.
  return gVersionParaBD.empty() ? VersionDelPrograma() : gVersionParaBD;
}
void PonerVersionParaBD(const std::string& version) { gVersionParaBD = version; }

void PedirCierreDelPrograma() {
  // The flag is set before anything else so Terminando and CierrePedido see it at once. A
  // registered callback takes precedence, else the Qt loop exits with code 1; with neither, only
  // the flag is set.
  gCierrePedido = true;
  if (gCerrar) {
    gCerrar();
  } else if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::exit(1);
  }
}

bool CierrePedido() { return gCierrePedido; }

void FijarCierreDelPrograma(std::function<void()> cerrar) {
  // Registering a callback also clears any earlier close request.
  gCerrar = std::move(cerrar);
  gCierrePedido = false;
}

void OlvidarVersionBD() { gCache = TCacheVersion{}; }

std::string VersionDeBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos) {
  const std::string bd = BaseDe(conexion, baseDeDatos);
  const std::string t = TablaVersiones(conexion, baseDeDatos);
  const std::string host = DireccionDe(conexion);
  // A cache hit needs a version already read and the same host and database, compared
  // case-insensitively.
  if (gCache.version != "-2" && SameText(gCache.host, host) && SameText(gCache.baseDeDatos, bd))
    return gCache.version;
  gCache.host = host;
  gCache.baseDeDatos = bd;
  gCache.version = "-2";  // until it is read here
  std::string errores;
  // The database and table are created when missing, so the read below always finds a table;
  // errors from creating the database are collected and not checked.
  if (!bd.empty()) CrearBaseDeDatos(conexion, bd, errores, "utf8_general_ci");
  EjecutaSQL(conexion, "CREATE TABLE IF NOT EXISTS " + t +
                           " ( \r\n"
                           "`ID` int(10) unsigned NOT NULL auto_increment,                   \r\n"
                           "`Programa` varchar(100) default NULL,                            \r\n"
                           "`Version` varchar(20) default NULL,                              \r\n"
                           "PRIMARY KEY  (`ID`)                                              \r\n"
                           ") ENGINE=MyISAM;                                                 ");
  // On each uncached read, ActivityLog rows older than two months are deleted when that table
  // exists.
  if (TablaExiste(host, bd, UsuarioBD(), "ActivityLog", ContrasenaBD()))
    EjecutaSQL(conexion, "DELETE FROM " + bd + ".ActivityLog" +
                             " WHERE DATE(TS) < DATE_SUB(NOW(), INTERVAL 2 MONTH)");
  const std::string producto = Comillas(NombreDelProducto());
  {
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(conexion, "SELECT * FROM " + t + " WHERE Programa = " + producto, nullptr));
    // A program with no row gets one with a NULL version; both that case and a NULL version read
    // as "-1".
    if (q->IsEmpty()) {
      gCache.version = "-1";
      EjecutaSQL(conexion, "INSERT INTO " + t + " (Programa) VALUES (" + producto + ")");
    } else {
      TField& v = q->FieldByName("Version");
      gCache.version = v.IsNull() ? "-1" : v.AsString();
    }
  }
  // The version read is returned even when the row is updated next, so callers compare against
  // what was there before this program.
  const std::string leida = gCache.version;
  // The stored version only moves up: the update runs only when the program's version compares
  // greater than the one read.
  if (ComparaVersiones(VersionParaBD(), leida, 2) > 0)
    EjecutaSQL(conexion, "UPDATE " + t + " SET Programa = " + producto + ", Version = " +
                             Comillas(VersionParaBD()) + " WHERE Programa = " + producto);
  return leida;
}

bool RevisarVersionBD(TZConnection* conexion, const std::string& baseDeDatos, bool saltar,
                      const TNotificacionConflicto& alConflicto) {
  // saltar skips the check entirely; a program that is closing gets false without touching the
  // database.
  if (saltar) return true;
  if (Terminando()) return false;
  const std::string programa = VersionParaBD();
  const std::string registrada = VersionDeBaseDeDatos(conexion, baseDeDatos);
  const int c = ComparaVersiones(programa, registrada, 2);
  // Greater returns true and equal returns false with no message. Less, which the message reports
  // as a newer program having used the database, leads to the dialog below.
  if (c > 0) return true;
  if (c == 0) return false;
  const std::string bd = BaseDe(conexion, baseDeDatos);
  const std::string texto =
      "La base de datos '" + bd + "' en '" + DireccionDe(conexion) +
      "' ya fue accesada por un programa con la version " + registrada +
      ", que es mas reciente que la que se está usando actualmente (" + programa + ")." +
      "\r\nPara evitar dañar la base de datos, el programa debe cerrarse.\r\n\r\n"
      "Presione Aceptar para cerrar el programa, Ignorar para revertir la base de datos a esta "
      "version del programa (Requiere contraseña).";
  // Notifies with 0, asks the program to close and returns false.
  auto cerrar = [&] {
    if (alConflicto) alConflicto(0);
    PedirCierreDelPrograma();
    return false;
  };
  if (Dialogos().Mensaje(TTipoMensaje::Error, "Error", texto, TBotones::OkIgnore) != mrIgnore)
    return cerrar();
  std::string codigo;
  // The typed code must equal ContrasenaBD(). The stored version is then set to 0 and the cache
  // cleared, so the next check reads the table again.
  if (PedirContrasena("Contraseña", "Ingrese la contraseña", codigo) && codigo == ContrasenaBD()) {
    // The same table the guard read, not the connection's own database.
    EjecutaSQL(conexion, "UPDATE " + TablaVersiones(conexion, baseDeDatos) +
                             " SET Version = 0 WHERE Programa = " + Comillas(NombreDelProducto()));
    OlvidarVersionBD();
    return true;
  }
  MensajeError("Contraseña equivocada");
  return cerrar();
}

void DefinirActivityLog(TDBObjectDefinition& d, const std::string& tabla) {
  IniciarTabla(d, tabla, ceID | ceLlavePrimaria | ceTS, false);
  // The columns are added between IniciarTabla and TerminarTabla, one per line, in the form the
  // table reviser reads.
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
  // On MySQL, the definition is handed to RevisarObjeto for the connection's host and database,
  // with the program's own user and password.
  RevisarObjeto(DireccionDe(conexion), conexion->Database, UsuarioBD(), ContrasenaBD(), d, true,
                true);
}

void OlvidarActivityLog() { gActivityLogRevisado = false; }

long long RegistrarActividad(TZConnection* conexion, const std::string& accion,
                             const std::string* usuario, int idObjeto, const std::string* objeto) {
  // Falls back to the default connection and throws when there is neither.
  if (conexion == nullptr) conexion = DefaultConnection();
  if (conexion == nullptr) throw EDatabaseError("No hay conexión para el registro de actividad");
  const std::string quien = usuario != nullptr ? *usuario : "";
  // The table is checked once per process, until OlvidarActivityLog. Off MySQL it is always
  // ensured, since that path only creates the table if missing.
  if (!gActivityLogRevisado) {
    const bool existe =
        conexion->EsMySQL() ? TablaExisteEnBD(conexion, conexion->Database, "ActivityLog") : false;
    if (!existe) AsegurarActivityLog(conexion, "ActivityLog");
    gActivityLogRevisado = true;
  }
  std::string columnas = "FechaLocal,Usuario, Programa, IP, MAC, Accion, Version";
  // User, action and object go through Literal for the server's own escaping; product, IP, MAC and
  // version are only quote-doubled.
  std::string valores = FechaHoraSQL(Ahora()) + "," + Literal(conexion, quien) + "," +
                        Comillas(NombreDelProducto()) + "," + Comillas(IPDeLaPC()) + "," +
                        Comillas(MACDeLaPC()) + "," + Literal(conexion, accion) + "," +
                        Comillas(VersionParaBD());
  // Objeto and IDObjeto are written only when objeto is given; idObjeto alone is ignored.
  if (objeto != nullptr) {
    columnas += ",Objeto,IDObjeto";
    valores += "," + Literal(conexion, *objeto) + "," + std::to_string(idObjeto);
  }
  const std::string sql = "INSERT INTO ActivityLog (" + columnas + ") VALUES(" + valores + ")";
  try {
    return EjecutaSQL(conexion, sql);
  } catch (const std::exception&) {
    // A failed insert ensures the table and retries once; a second failure propagates.
    AsegurarActivityLog(conexion, "ActivityLog");
    const long long r = EjecutaSQL(conexion, sql);
    if (r != -1) gActivityLogRevisado = true;
    return r;
  }
}

std::string IPDeLaPC() {
  static const std::string kError = "Error al obtener la IP de la PC";
  char nombre[256] = {};
  // One byte is held back so the name stays terminated even when it is truncated.
  if (gethostname(nombre, sizeof nombre - 1) != 0) return kError;
  addrinfo pista{};
  pista.ai_family = AF_INET;
  addrinfo* lista = nullptr;
  // Only IPv4 is asked for, and the first address returned is used; every failure yields the
  // kError text rather than an empty string.
  if (getaddrinfo(nombre, nullptr, &pista, &lista) != 0 || lista == nullptr) return kError;
  char texto[INET_ADDRSTRLEN] = {};
  const auto* a = reinterpret_cast<const sockaddr_in*>(lista->ai_addr);
  const bool ok = getnameinfo(reinterpret_cast<const sockaddr*>(a), sizeof *a, texto, sizeof texto,
                              nullptr, 0, NI_NUMERICHOST) == 0;
  freeaddrinfo(lista);
  return ok ? texto : kError;
}

std::string MACDeLaPC() {
  ifaddrs* lista = nullptr;
  // Returns an empty string when the interfaces cannot be listed.
  if (getifaddrs(&lista) != 0) return "";
  std::string mac;
  for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    // Only link-layer entries of non-loopback interfaces with six-byte addresses count.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
        (i->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_halen != 6) continue;
    char texto[18];
    std::snprintf(texto, sizeof texto, "%02X-%02X-%02X-%02X-%02X-%02X", ll->sll_addr[0],
                  ll->sll_addr[1], ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4],
                  ll->sll_addr[5]);
    mac = texto;
    // Like the adapters' walk it stands for: go on only past an all-zero address.
    if (mac != "00-00-00-00-00-00") break;
  }
  freeifaddrs(lista);
  // Empty when no interface qualifies; when the loop ends without a break, the all-zero address it
  // last formatted is returned.
  return mac;
}
