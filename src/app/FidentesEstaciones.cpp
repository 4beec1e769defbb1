#include "app/FidentesEstaciones.h"

#include <memory>

#include "app/FidentesConfig.h"
#include "common/NvoCarpetas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

const char* const kSqlListaEstaciones =
    "SELECT ID, Cast(Nombre as char(50)) as Nombre\r\nFROM Estaciones\r\nORDER BY Nombre";

std::string RutaConfigDb() {
  const std::string ruta = CarpetaDeArchivos(TArchivosDe::Configuracion) + "Config.db";
  if (ProgramaInstalado()) CopiarPlantillaConfigDb(Ubicacion(), ruta);
  return ruta;
}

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
  if (q->IsEmpty()) return "";
  return q->FieldByName(columna).AsString();
}

std::string LeerCarpetaEstacion(TZConnection* config, int id, const std::string& columna) {
  return LeerMapaDeRutas().Traducir(LeerCampoEstacion(config, id, columna));
}

void GuardarRutaGuardar(TZConnection* config, int id, const std::string& carpeta) {
  const std::string guardada = LeerCampoEstacion(config, id, "RutaGuardar");
  if (!guardada.empty() &&
      IncluyeSeparador(LeerMapaDeRutas().Traducir(guardada)) == IncluyeSeparador(carpeta))
    return;
  // SQLite literal: only the single quote is doubled, backslashes stay as they are.
  EjecutaSQL(config, "UPDATE Estaciones SET RutaGuardar = '" + ReplaceAll(carpeta, "'", "''") +
                         "' WHERE ID = " + std::to_string(id));
}

std::vector<TEstacionVigente> EstacionesVigentes(TZConnection* config) {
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

int BuscarEstacion(TZConnection* config, const std::string& nombreOId, std::string* nombre) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(config, kSqlListaEstaciones, nullptr));
  long long id = 0;
  const bool esNumero = TryStrToInt(nombreOId, id);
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
