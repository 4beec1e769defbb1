/*
 * Finds, opens and queries the SQLite configuration database's Estaciones table: it reads and
 * updates a station's folder columns, lists stations not marked deleted, derives a distinct folder
 * name for each, and splits stations among processes. EstacionesPedidas ties these together. It
 * opens the database, then either resolves one station by name or ID, or takes every current
 * station and keeps those whose name hashes into the requested part. It returns -1 to go on, 1
 * when the database cannot be opened, and 2 when no station is found.
 */
#include "app/FidentesEstaciones.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdint>
#include <QString>
#include <memory>
#include <set>

#include "app/FidentesConfig.h"
#include "common/NvoCarpetas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

const char* const kSqlListaEstaciones =
    "SELECT ID, Cast(Nombre as char(50)) as Nombre\r\nFROM Estaciones\r\nORDER BY Nombre";

std::string RutaConfigDb() {
  const std::string ruta = CarpetaDeArchivos(TArchivosDe::Configuracion) + "Config.db";
  // When the program is installed, CopiarPlantillaConfigDb is called with the install location
  // before the path is returned.
  if (ProgramaInstalado()) CopiarPlantillaConfigDb(Ubicacion(), ruta);
  return ruta;
}

// The unique_ptr deletes the connection if the probe throws; on success the caller owns the
// returned raw pointer. Only EZSQLException is caught, rethrown with the path in front and its
// original code kept.
TZConnection* AbrirConfigDb(const std::string& ruta) {
  auto c = std::make_unique<TZConnection>();
  c->Protocol = "sqlite-3";
  c->Port = 0;
  c->Database = ruta;
  try {
    c->Connect();
    // A file that is not a database only fails at its first read.
    c->Ejecutar("SELECT count(*) FROM Estaciones");
  } catch (const EZSQLException& e) {
    throw EZSQLException("No fue posible abrir " + ruta + ": " + e.what(), e.Codigo());
  }
  return c.release();
}

std::string LeerCampoEstacion(TZConnection* config, int id, const std::string& columna) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(
      config, "SELECT ID, " + columna + " FROM Estaciones WHERE ID = " + std::to_string(id),
      nullptr));
  // No row with that ID and an empty column both give "", so callers cannot tell them apart.
  if (q->IsEmpty()) return "";
  return q->FieldByName(columna).AsString();
}

std::string LeerCarpetaEstacion(TZConnection* config, int id, const std::string& columna) {
  return LeerMapaDeRutas().Traducir(LeerCampoEstacion(config, id, columna));
}

void GuardarRutaGuardar(TZConnection* config, int id, const std::string& carpeta) {
  const std::string guardada = LeerCampoEstacion(config, id, "RutaGuardar");
  // A stored value is translated through the path map before comparing, and both sides get a
  // trailing separator. So "/a/b" and "/a/b/" count as equal and no write is done. An empty stored
  // value is always overwritten.
  if (!guardada.empty() &&
      IncluyeSeparador(LeerMapaDeRutas().Traducir(guardada)) == IncluyeSeparador(carpeta))
    return;
  // SQLite literal: only the single quote is doubled, backslashes stay as they are.
  EjecutaSQL(config, "UPDATE Estaciones SET RutaGuardar = '" + ReplaceAll(carpeta, "'", "''") +
                         "' WHERE ID = " + std::to_string(id));
}

std::string CarpetaDeEstacion(const std::string& nombre) {
  // A slash would open a subfolder, so it becomes a dash; surrounding blanks are trimmed.
  return Trim(ReplaceAll(nombre, "/", "-"));
}

bool CarpetaDeEstacionReservada(const std::string& nombre) {
  const std::string c = CarpetaDeEstacion(nombre);
  return c == "." || c == "..";
}

// Returns one folder per station, in input order, unique without regard to case. For example,
// "Radio", "radio" and "" (ID 7) give "Radio", "radio (2)" and "Estación 7". A fallback name that
// collides is numbered the same way.
std::vector<std::string> CarpetasDeEstaciones(const std::vector<TEstacionVigente>& estaciones) {
  std::set<QString> tomadas;
  std::vector<std::string> r;
  for (const auto& e : estaciones) {
    std::string base = CarpetaDeEstacion(e.nombre);
    // A Config.db of before (or of the Windows program) may still hold such a name.
    if (base.empty() || CarpetaDeEstacionReservada(base)) base = "Estación " + std::to_string(e.id);
    std::string carpeta = base;
    for (int n = 2; tomadas.count(QString::fromStdString(carpeta).toCaseFolded()); ++n)
      carpeta = base + " (" + std::to_string(n) + ")";
    tomadas.insert(QString::fromStdString(carpeta).toCaseFolded());
    r.push_back(carpeta);
  }
  return r;
}

bool EsRutaDeWindows(const std::string& ruta) {
  const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Matches a drive letter with either slash, such as "C:\x" or "c:/x", or a UNC path starting
  // with two backslashes.
  if (ruta.size() >= 3 && letra(ruta[0]) && ruta[1] == ':' && (ruta[2] == '\\' || ruta[2] == '/'))
    return true;
  return ruta.size() >= 2 && ruta[0] == '\\' && ruta[1] == '\\';
}

std::string MotivoCarpetaDeWindows(const std::string& carpeta, bool grabaciones) {
  if (!EsRutaDeWindows(carpeta)) return "";
  return std::string("La carpeta de ") + (grabaciones ? "grabaciones" : "salida") + " \"" +
         carpeta + "\" de la estación es de Windows: agregue su línea en [RUTAS].";
}

std::vector<TEstacionVigente> EstacionesVigentes(TZConnection* config) {
  // A null Borrado counts as not deleted.
  std::unique_ptr<TNVOZQuery> q(NuevoQry(config,
                                         "SELECT ID, Cast(Nombre as char(50)) as Nombre\r\n"
                                         "FROM Estaciones\r\nWHERE Coalesce(Borrado, 0) = 0\r\n"
                                         "ORDER BY Nombre",
                                         nullptr));
  std::vector<TEstacionVigente> r;
  for (q->First(); !q->Eof(); q->Next())
    r.push_back({q->FieldByName("ID").AsInteger(), q->FieldByName("Nombre").AsString()});
  return r;
}

bool LeerParte(const std::string& texto, bool todas, TParte& parte, std::string& error) {
  if (!todas) {
    error = "--parte se usa con --todas: reparte las estaciones entre varios procesos.";
    return false;
  }
  const size_t barra = texto.find('/');
  long long k = 0, n = 0;
  auto numero = [](const std::string& t, long long& v) {
    // At most six digits keeps every value far inside int, so the casts below cannot overflow.
    return !t.empty() && t.size() <= 6 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           TryStrToInt(t, v);
  };
  // "2/3" gives k=2 and n=3. "0/3", "4/3", "2/" and "2-3" are rejected, and then parte is left
  // unchanged.
  if (barra == std::string::npos || !numero(texto.substr(0, barra), k) ||
      !numero(texto.substr(barra + 1), n) || n < 1 || k < 1 || k > n) {
    error = "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"" + texto + "\".";
    return false;
  }
  parte = {static_cast<int>(k), static_cast<int>(n)};
  return true;
}

bool EnLaParte(const std::string& nombre, const TParte& parte) {
  const QByteArray h = QCryptographicHash::hash(QByteArray::fromStdString(nombre),
                                                QCryptographicHash::Sha256);
  uint64_t v = 0;
  // The first eight hash bytes are read big-endian into v. Since v % n falls in 0..n-1, every name
  // lands in exactly one part for a given N. Separate processes with the same N therefore split
  // the stations completely and without overlap.
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(h[i]);
  return static_cast<int>(v % static_cast<uint64_t>(parte.n)) == parte.k - 1;
}

int BuscarEstacion(TZConnection* config, const std::string& nombreOId, std::string* nombre) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(config, kSqlListaEstaciones, nullptr));
  long long id = 0;
  const bool esNumero = TryStrToInt(nombreOId, id);
  // The first pass compares names, the second IDs. So a station named "12" is chosen over the
  // station whose ID is 12. Deleted rows are searched too.
  for (int pasada = 0; pasada < 2; ++pasada)  // an exact name wins over an ID
    for (q->First(); !q->Eof(); q->Next()) {
      const bool coincide = pasada == 0 ? q->FieldByName("Nombre").AsString() == nombreOId
                                        : esNumero && q->FieldByName("ID").AsLargeInt() == id;
      if (coincide) {
        if (nombre) *nombre = q->FieldByName("Nombre").AsString();
        return q->FieldByName("ID").AsInteger();
      }
    }
  return -1;
}

int EstacionesPedidas(const std::string& rutaConfig, bool todas, const std::string& estacion,
                      const TParte& parte, std::unique_ptr<TZConnection>& config,
                      std::vector<TEstacionVigente>& estaciones, std::ostream& errores) {
  try {
    config.reset(AbrirConfigDb(rutaConfig.empty() ? RutaConfigDb() : rutaConfig));
  } catch (const std::exception& e) {
    errores << e.what() << "\n";
    return 1;
  }
  if (!todas) {
    TEstacionVigente e;
    e.id = BuscarEstacion(config.get(), estacion, &e.nombre);
    if (e.id < 0) {
      errores << "No existe la estación " << estacion << ".\n";
      return 2;
    }
    estaciones = {e};
    return -1;
  }
  estaciones = EstacionesVigentes(config.get());
  if (estaciones.empty()) {
    errores << "No hay estaciones en Config.db.\n";
    return 2;
  }
  // An empty result after the split is reported but still returns -1, so the caller goes on with
  // no stations.
  std::erase_if(estaciones, [&](const TEstacionVigente& e) { return !EnLaParte(e.nombre, parte); });
  if (estaciones.empty())
    errores << "Ninguna estación cae en la parte " << parte.k << "/" << parte.n << ".\n";
  return -1;
}
