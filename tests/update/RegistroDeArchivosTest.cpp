// The installed-files register on the test server: made on first use, read for files that are
// not on disk, written after each install.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "ServidorPrueba.h"
#include "common/NvoUtils.h"
#include "db/NvoRevisaDB.h"
#include "diag/NvoDebugUtils.h"
#include "update/NvoActualizaciones.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The register table, qualified with its database name.
const std::string kTabla = std::string(kBDRegistroArchivos) + ".archivos";

// The test server as the maker's account, without a default database.
TZConnection* ConexionPrueba() {
  // The caller owns the returned connection; the fixture keeps it in con_.
  auto* c = new TZConnection();
  c->HostName = MysqlHost();
  c->Port = MysqlPort();
  c->User = "norvo";
  c->Password = "31ago64";
  c->Connect();
  return c;
}

// Catalogue entry for PRUEBA version 3, with an optional date.
json Registro(const std::string& archivo, const std::string& version, const std::string& ubicacion,
              const std::string& destino, const std::string& fecha = "2024-05-01") {
  return {{"programa", "PRUEBA"},        {"version", 3},
          {"archivo", archivo},          {"versionarchivo", version},
          {"ubicacion", ubicacion},      {"destino", destino},
          {"fechaactualizacion", fecha}, {"extra", ""}};
}

class RegistroDeArchivos : public ::testing::Test {
 protected:
  // Needs a reachable MySQL; the revision progress window is turned off, and the register database
  // is dropped before and after each test so every test starts without one.
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    PonerMostrarProgresoRevision(false);
    con_.reset(ConexionPrueba());
    Borrar();
  }
  void TearDown() override {
    Borrar();
    PonerMostrarProgresoRevision(true);
  }
  void Borrar() {
    EjecutaSQL(con_.get(), std::string("DROP DATABASE IF EXISTS ") + kBDRegistroArchivos);
    OlvidarCatalogo();
  }
  // The setting's password, as the program reads it.
  static TServicioActualizaciones Servicio(const TServidorPrueba* s = nullptr) {
    // Reads the setting as the program does; with a server given, only url and http options are
    // replaced, so the register password stays the installed one.
    TServicioActualizaciones v = LeerServicioActualizaciones();
    if (s != nullptr) {
      v.url = s->Base();
      v.http = s->Opciones();
    }
    return v;
  }
  bool HayRegistro() { return TablaExisteEnBD(con_.get(), kBDRegistroArchivos, "archivos"); }
  void Insertar(const std::string& programa, int version, const std::string& archivo,
                const std::string& versionArchivo, const std::string& fecha) {
    // versionArchivo and fecha go into the SQL as written, so callers pass quoted literals or
    // NULL; programa and archivo are escaped by CadenaSQL.
    EjecutaSQL(con_.get(), "INSERT INTO " + kTabla +
                               " (Programa, Version, Archivo, VersionArchivo, FechaActualizacion)"
                               " VALUES (" +
                               CadenaSQL(programa) + ", " + std::to_string(version) + ", " +
                               CadenaSQL(archivo) + ", " + versionArchivo + ", " + fecha + ")");
  }
  // The register's rows: "Programa|Version|Archivo|VersionArchivo", sorted by file.
  std::vector<std::string> Filas() {
    auto q = AbreQry(con_.get(), "SELECT Programa, Version, Archivo, VersionArchivo FROM " +
                                     kTabla + " ORDER BY Archivo");
    std::vector<std::string> r;
    // A NULL version reads as the word NULL, so it can be told from an empty one.
    for (q->First(); !q->Eof(); q->Next())
      r.push_back(q->Fields(0).AsString() + "|" + q->Fields(1).AsString() + "|" +
                  q->Fields(2).AsString() + "|" +
                  (q->Fields(3).IsNull() ? "NULL" : q->Fields(3).AsString()));
    return r;
  }

  std::unique_ptr<TZConnection> con_;
};

}  // namespace

TEST_F(RegistroDeArchivos, SeCreaAlPrimerUsoConLaContrasenaDelAjuste) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  s.Catalogo("PRUEBA", 3, Catalogo({Registro("a.dll", "1.0", s.Base() + "a.dll", t / "P")}));
  TArchivosActualizacion pendientes;

  // Without a connection (the updates window) there is no register, and later calls with one
  // still make it.
  EXPECT_FALSE(AsegurarCatalogo(nullptr, Servicio().contrasenaRegistro));
  ObtenerActualizaciones(Servicio(&s), "PRUEBA", 3, pendientes);
  EXPECT_EQ(pendientes.size(), 1u);
  EXPECT_FALSE(BaseDeDatosExiste(con_.get(), kBDRegistroArchivos));

  // A wrong password makes no table, and the next call with the right one does. The cause is
  // logged, the password neither logged nor shown.
  TDialogosGuion dialogos;
  // A wrong password fails without making a table; the log names the function and exception type
  // but not the password, and nothing is shown.
  EXPECT_FALSE(AsegurarCatalogo(con_.get(), "no-es-la-clave"));
  EXPECT_FALSE(HayRegistro());
  const std::string log = LeerArchivo(ArchivoLogPorDefecto(Ahora()));
  EXPECT_NE(log.find("nvoActualizaciones.AsegurarCatalogo: EDatabaseError: "), std::string::npos)
      << log;
  EXPECT_EQ(log.find("no-es-la-clave"), std::string::npos);
  EXPECT_TRUE(dialogos.mostrados.empty());
  EXPECT_EQ(Servicio().contrasenaRegistro, "31ago64");  // the installed value of the setting
  // With the right password the register is made during this call; a.dll is still pending with no
  // local version because nothing is registered yet.
  ObtenerActualizaciones(Servicio(&s), con_.get(), "PRUEBA", 3, pendientes);
  ASSERT_EQ(pendientes.size(), 1u);
  EXPECT_EQ(pendientes[0].VersionLocal, "");
  ASSERT_TRUE(HayRegistro());

  auto columnas = AbreQry(con_.get(), "SHOW COLUMNS FROM " + kTabla);
  std::vector<std::string> nombres;
  for (columnas->First(); !columnas->Eof(); columnas->Next())
    nombres.push_back(columnas->Fields(0).AsString() + " " + columnas->Fields(1).AsString());
  // Column names and types the program must create; the MySQL display widths are part of the
  // expected text.
  EXPECT_EQ(nombres, (std::vector<std::string>{"ID int(11)", "TS timestamp", "Programa varchar(30)",
                                               "Version smallint(6)", "Archivo varchar(30)",
                                               "VersionArchivo varchar(20)",
                                               "FechaActualizacion datetime"}));
  auto tabla = AbreQry(con_.get(),
                       "SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES"
                       " WHERE TABLE_SCHEMA = '" +
                           std::string(kBDRegistroArchivos) + "' AND TABLE_NAME = 'archivos'");
  // MyISAM, a general_ci collation on the table, and a utf8 default for the database.
  EXPECT_EQ(tabla->Fields(0).AsString(), "MyISAM");
  EXPECT_NE(tabla->Fields(1).AsString().find("general_ci"), std::string::npos);
  auto bd = AbreQry(con_.get(),
                    "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE "
                    "SCHEMA_NAME = '" +
                        std::string(kBDRegistroArchivos) + "'");
  EXPECT_NE(bd->Fields(0).AsString().find("utf8"), std::string::npos);

  // Once made, a later call keeps its rows.
  Insertar("PRUEBA", 3, "a.dll", "'1.0'", "NULL");
  OlvidarCatalogo();
  // After forgetting, AsegurarCatalogo succeeds on the existing table and keeps the row inserted
  // just before.
  EXPECT_TRUE(AsegurarCatalogo(con_.get(), Servicio().contrasenaRegistro));
  EXPECT_EQ(Filas(), std::vector<std::string>{"PRUEBA|3|a.dll|1.0"});
}

TEST_F(RegistroDeArchivos, UnArchivoQueNoEstaEnDiscoSeBuscaEnElRegistro) {
  TCarpetaTemporal t;
  ASSERT_TRUE(AsegurarCatalogo(con_.get(), Servicio().contrasenaRegistro));
  // Register rows cover a version with a date, a version padded with spaces, no version, an empty
  // version, rows for another program or version, a name with a quote and a backslash, and a file
  // also present on disk.
  Insertar("PRUEBA", 3, "a.dll", "'1.2'", "'2024-04-01 10:00:00'");
  Insertar("PRUEBA", 3, "b.dll", "' 1.2 '", "NULL");
  Insertar("PRUEBA", 3, "c.dat", "NULL", "'2024-05-02 08:30:00'");
  Insertar("PRUEBA", 3, "vacia.dat", "''", "'2024-04-30 23:59:59'");
  Insertar("OTRO", 3, "e.dll", "'9.0'", "NULL");
  Insertar("PRUEBA", 4, "e.dll", "'9.0'", "NULL");
  Insertar("PRUEBA", 3, "o'k\\x.dll", "'1.0'", "NULL");
  Insertar("PRUEBA", 3, "disco.dll", "'9.9'", "NULL");
  EscribirArchivo(t / "disco.dll", ConVersion("1.0.0.0"));
  struct {
    const char* archivo;
    const char* catalogo;  // catalogue version
    TDateTime fecha;       // catalogue date
    const char* local;     // installed version found
    TDateTime fechaLocal;  // installed date found (-2: the file's own)
    bool necesita;
  } casos[] = {
      {"a.dll", "1.2", -1, "1.2", EncodeDateTime(2024, 4, 1, 10, 0, 0), false},
      {"b.dll", "1.3", -1, "1.2", -1, true},
      {"c.dat", "", EncodeDate(2024, 5, 1), "", EncodeDateTime(2024, 5, 2, 8, 30, 0), false},
      {"vacia.dat", "", EncodeDate(2024, 5, 1), "", EncodeDateTime(2024, 4, 30, 23, 59, 59), true},
      {"d.dat", "", EncodeDate(2024, 5, 1), "", -1, true},
      {"e.dll", "1.0", -1, "", -1, true},
      {"o'k\\x.dll", "1.0", -1, "1.0", -1, false},
      {"disco.dll", "1.1", -1, "1.0.0.0", -2, true},  // the file on disk wins
  };
  for (const auto& c : casos) {
    TArchivoActualizacion a;
    a.Programa = "PRUEBA";
    a.Version = 3;
    a.Archivo = c.archivo;
    a.VersionArchivo = c.catalogo;
    a.FechaActualizacion = c.fecha;
    a.Destino = t.Ruta();
    // NecesitaActualizar fills VersionLocal and FechaLocal as well as answering.
    EXPECT_EQ(NecesitaActualizar(Servicio(), con_.get(), a, {}), c.necesita) << c.archivo;
    EXPECT_EQ(a.VersionLocal, c.local) << c.archivo;
    // -2: the file was written during the test, so its date is only checked to be recent.
    if (c.fechaLocal == -2)
      EXPECT_GT(a.FechaLocal, EncodeDate(2025, 1, 1)) << c.archivo;
    else
      EXPECT_NEAR(a.FechaLocal, c.fechaLocal, 1e-8) << c.archivo;
  }

  // A register that cannot be read: nothing installed is known.
  const std::set<std::string> antes = ArchivosSqlError();
  EjecutaSQL(con_.get(), "DROP TABLE " + kTabla);
  TArchivoActualizacion a;
  a.Programa = "PRUEBA";
  a.Version = 3;
  a.Archivo = "a.dll";
  a.VersionArchivo = "1.2";
  a.Destino = t.Ruta();
  EXPECT_TRUE(NecesitaActualizar(Servicio(), con_.get(), a, {}));
  EXPECT_EQ(a.VersionLocal, "");
  EXPECT_EQ(a.FechaLocal, -1);
  EXPECT_EQ(ArchivosSqlError().size(), antes.size() + 1);  // the failed read left its file
  for (const std::string& f : ArchivosSqlError())
    if (antes.count(f) == 0) fs::remove(f);
}

TEST_F(RegistroDeArchivos, UnaInstalacionQuedaRegistrada) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  TDialogosGuion dialogos;
  const std::string d = t / "P";
  // 31 characters, one more than the varchar(30) Archivo column holds.
  const std::string largo(31, 'n');
  s.Publicar("x.dat", ConVersion("1.5", "x"));
  s.Publicar("y.dat", "y");
  s.Publicar(largo, "largo");
  // roto.7z holds ok.txt plus an entry that climbs out of the folder.
  Crear7z(s.RutaPublicada("roto.7z"), {{"ok.txt", "ok"}, {"../fuera.txt", "malo"}});
  s.Catalogo("PRUEBA", 3,
             Catalogo({Registro("x.dat", "1.5", s.Base() + "x.dat", d),
                       Registro("y.dat", "", s.Base() + "y.dat", d),
                       Registro("falta.dll", "1.0", s.Base() + "falta.dll", d),
                       Registro("ok.txt", "1.0", s.Base() + "roto.7z", d),
                       Registro(largo, "1.0", s.Base() + largo, d)}));
  const TDateTime antes = Ahora();
  TArchivosActualizacion salida;
  // Results come back one per catalogue entry, in catalogue order.
  InstalarActualizaciones(Servicio(&s), con_.get(), {}, "PRUEBA", 3, {}, salida);
  const TDateTime despues = Ahora();
  ASSERT_EQ(salida.size(), 5u);
  EXPECT_EQ(salida[0].Errores, "");
  EXPECT_EQ(salida[1].Errores, "");
  EXPECT_NE(salida[2].Errores.find("No se pudo descargar el archivo"), std::string::npos);
  EXPECT_EQ(salida[3].Errores, "");  // the extraction showed its box
  // Installed, but the register cannot hold its name: said, not hidden.
  EXPECT_EQ(LeerArchivo(d + "/" + largo), "largo");
  EXPECT_EQ(salida[4].Errores,
            FormateaError("No se pudo registrar el archivo \"" + largo + "\" en " + kTabla +
                          " (length_error: \"" + largo + "\" tiene más de 30 caracteres)"));

  // Only what was installed, read back.
  EXPECT_EQ(Filas(), (std::vector<std::string>{"PRUEBA|3|x.dat|1.5", "PRUEBA|3|y.dat|"}));
  // Only x.dat and y.dat were registered, y.dat's empty version stored as an empty string; each
  // registration time lies between the call's start and end, with one second (1/86400 of a day) of
  // slack.
  auto q = AbreQry(con_.get(), "SELECT FechaActualizacion FROM " + kTabla);
  for (q->First(); !q->Eof(); q->Next()) {
    EXPECT_GE(q->Fields(0).AsDateTime(), antes - 1.0 / 86400);
    EXPECT_LE(q->Fields(0).AsDateTime(), despues + 1.0 / 86400);
  }

  // Removed from disk, the register still knows them: only the failed ones are pending.
  fs::remove(d + "/x.dat");
  fs::remove(d + "/y.dat");
  TArchivosActualizacion pendientes;
  ObtenerActualizaciones(Servicio(&s), con_.get(), "PRUEBA", 3, pendientes);
  std::vector<std::string> nombres;
  for (const auto& a : pendientes) nombres.push_back(a.Archivo);
  // Pending files stay in catalogue order.
  EXPECT_EQ(nombres, (std::vector<std::string>{"falta.dll", "ok.txt", largo}));

  // A newer version updates its row, never adds a second one.
  s.Publicar("x2.dat", ConVersion("1.6", "x"));
  // The catalogue keeps the name x.dat but now points at x2.dat; the file lands as x2.dat and the
  // x.dat row moves to 1.6.
  s.Catalogo("PRUEBA", 3, Catalogo({Registro("x.dat", "1.6", s.Base() + "x2.dat", d)}));
  InstalarActualizaciones(Servicio(&s), con_.get(), {}, "PRUEBA", 3, {}, salida);
  // salida is refilled, not appended to: one entry for the one catalogue row.
  ASSERT_EQ(salida.size(), 1u);
  EXPECT_EQ(salida[0].Errores, "");
  EXPECT_EQ(LeerArchivo(d + "/x2.dat"), ConVersion("1.6", "x"));
  EXPECT_EQ(Filas(), (std::vector<std::string>{"PRUEBA|3|x.dat|1.6", "PRUEBA|3|y.dat|"}));
}
