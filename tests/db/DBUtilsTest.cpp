/*
 * Exercises the database helpers against a live MySQL test server and temporary SQLite files:
 * parsing server addresses, connection retries written to the day's log, what statement execution
 * returns, the error files left by failed SQL, copying result sets into memory tables, editing
 * through queries, escaping SQL literals and formatting error messages. Log and error-file checks
 * look only at what was written after a recorded starting point, because the log keeps growing and
 * other test programs write into the same error folder. Each fixture test starts from a freshly
 * recreated fid_prueba_db holding one table T.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"

namespace fs = std::filesystem;

namespace {

// Returns the file's bytes from offset `desde` to the end, so that with a size taken before an
// action only the lines written since are read.
std::string LeerDesde(const std::string& ruta, std::uintmax_t desde) {
  std::ifstream f(ruta, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(desde));
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Gives 0 when the size cannot be read, for example before the day's log exists, so that reading
// from this offset later covers the whole file once it is created.
std::uintmax_t Tamano(const std::string& ruta) {
  std::error_code ec;
  const auto n = fs::file_size(ruta, ec);
  return ec ? 0 : n;
}

// SQL error files written since `antes` whose text holds `texto` (other test programs write
// theirs into the same folder meanwhile).
std::vector<std::string> NuevosSqlError(const std::set<std::string>& antes,
                                        const std::string& texto) {
  std::vector<std::string> r;
  // Files already listed in `antes` are skipped, so only files created during the test are opened
  // and searched.
  for (const auto& a : ArchivosSqlError()) {
    if (antes.count(a)) continue;
    std::ifstream f(a);
    std::stringstream s;
    s << f.rdbuf();
    if (s.str().find(texto) != std::string::npos) r.push_back(a);
  }
  return r;
}

// Each test gets a connection to the shared test server and an empty table T with an
// auto-increment key and one column of each type the tests read back; SetUp stops the test when
// the server does not answer.
class ServidorMySQL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible()) << "el servidor de pruebas no responde en " << MysqlHost();
    con_.reset(NuevaConeccion(CabinaPrueba(), "", "norvo", "31ago64"));
    ASSERT_NE(con_, nullptr);
    // Dropping and recreating the database makes the keys in T start again at 1, which the
    // assertions on returned keys depend on.
    EjecutaSQL(con_.get(), "DROP DATABASE IF EXISTS fid_prueba_db");
    EjecutaSQL(con_.get(), "CREATE DATABASE fid_prueba_db");
    EjecutaSQL(con_.get(), "USE fid_prueba_db");
    EjecutaSQL(con_.get(),
               "CREATE TABLE T (ID INT AUTO_INCREMENT PRIMARY KEY, Nombre VARCHAR(50), "
               "Fecha DATETIME, Hora TIME, Dia DATE, Monto DECIMAL(10,2), Notas TEXT)");
  }
  // Owns the connection for the whole test and releases it when the fixture is destroyed.
  std::unique_ptr<TZConnection> con_;
};

// Collects the connection-failure lines logged after offset `desde`, one per attempt, in the order
// they were written.
std::vector<std::string> IntentosEnElLog(std::uintmax_t desde) {
  std::vector<std::string> intentos;
  for (const auto& l : SplitLines(LeerDesde(ArchivoLogPorDefecto(Ahora()), desde)))
    if (l.find("NvoDBUtils.NuevaConeccion: Error al conectarse(") != std::string::npos)
      intentos.push_back(l);
  return intentos;
}

}  // namespace

TEST(DireccionServidor, HostYPuerto) {
  struct Caso {
    const char* direccion;
    const char* host;
    int puerto;
    bool valida;
  } casos[] = {
      {"cabina", "cabina", 3306, true},
      {"192.168.1.20", "192.168.1.20", 3306, true},
      {"192.168.1.20:3307", "192.168.1.20", 3307, true},
      {" cabina : 3310 ", "cabina", 3310, true},
      {"localhost", "127.0.0.1", 3306, true},
      {"LocalHost:33071", "127.0.0.1", 33071, true},
      {"", "127.0.0.1", 3306, true},
      {"   ", "127.0.0.1", 3306, true},
      {":3307", "127.0.0.1", 3307, true},
      {"[::1]:3307", "::1", 3307, true},
      {"[fe80::1]", "fe80::1", 3306, true},
      {"fe80::1", "fe80::1", 3306, true},
      {"cabina:", "", 0, false},
      {"cabina:abc", "", 0, false},
      {"cabina:0", "", 0, false},
      {"cabina:65536", "", 0, false},
      {"[::1]x", "", 0, false},
      {"[::1", "", 0, false},
  };
  for (const auto& c : casos) {
    const TDireccionServidor d = DireccionServidor(c.direccion);
    EXPECT_EQ(d.valida, c.valida) << "'" << c.direccion << "'";
    // Host and port are compared only for valid addresses, because their values are left unchecked
    // for invalid ones.
    if (!c.valida) continue;
    EXPECT_EQ(d.host, c.host) << "'" << c.direccion << "'";
    EXPECT_EQ(d.puerto, c.puerto) << "'" << c.direccion << "'";
  }
}

TEST(NuevaConeccion, RechazadaIntentaOnceVecesYRegistraCadaIntento) {
  // The log size before the call marks where this test's attempt lines begin.
  const auto antes = Tamano(ArchivoLogPorDefecto(Ahora()));
  // Refused connections are retried at once, also under a time bound.
  std::unique_ptr<TZConnection> c(
      NuevaConeccion("127.0.0.1:" + std::to_string(PuertoCerrado()), "", "norvo", "31ago64", 5));
  // Once every attempt has failed, NuevaConeccion returns null instead of throwing.
  EXPECT_EQ(c, nullptr);
  const auto intentos = IntentosEnElLog(antes);
  // Eleven lines are expected, with attempt numbers 0 to 10 in order and each naming the
  // EZSQLException class.
  ASSERT_EQ(intentos.size(), 11u);
  for (int i = 0; i <= 10; ++i)
    EXPECT_NE(intentos[i].find("Error al conectarse(" + std::to_string(i) + ") -> EZSQLException: "),
              std::string::npos)
        << intentos[i];
}

// TServidorMudo accepts connections but never answers, so every attempt waits until the time bound
// given as the last argument (2 seconds here) runs out.
TEST(NuevaConeccion, ServidorMudoAgotaElTiempoDeTodosLosIntentos) {
  TServidorMudo mudo;
  const auto antes = Tamano(ArchivoLogPorDefecto(Ahora()));
  // The calling (main) thread keeps running its events while it waits.
  int latidos = 0;
  // A 50 ms timer counts its ticks, and at least 10 ticks during the wait show that the calling
  // thread's event loop keeps running.
  QTimer latido;
  QObject::connect(&latido, &QTimer::timeout, [&] { ++latidos; });
  latido.start(50);
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<TZConnection> c(
      NuevaConeccion("127.0.0.1:" + std::to_string(mudo.Puerto()), "", "norvo", "31ago64", 2));
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(c, nullptr);
  // The total stays between 1.5 s and 4 s, so the two-second bound covers all attempts together
  // rather than each one.
  EXPECT_GE(segundos, 1.5);
  EXPECT_LT(segundos, 2 + 2);
  EXPECT_GE(mudo.Aceptadas(), 1);
  EXPECT_GE(latidos, 10);
  EXPECT_GE(IntentosEnElLog(antes).size(), 1u);
}

TEST(NuevaConeccion, LocalhostYPuertoLleganPorTCP) {
  ASSERT_TRUE(MysqlDisponible());
  for (const std::string& d :
       {"localhost:" + std::to_string(MysqlPort()), "127.0.0.1:" + std::to_string(MysqlPort())}) {
    std::unique_ptr<TZConnection> c(NuevaConeccion(d, "mysql", "norvo", "31ago64", 5));
    ASSERT_NE(c, nullptr) << d;
    TZConnection::TResultado r = c->Ejecutar("SELECT @@port");
    ASSERT_EQ(r.filas.size(), 1u);
    // The port comes back as a long long TValor, so the expected value is cast before the
    // comparison.
    EXPECT_EQ(r.filas[0][0], TValor(static_cast<long long>(MysqlPort()))) << d;
  }
}

// EjecutaSQL returns the new key for an INSERT, even in lower case or after leading spaces, the
// number of affected rows for UPDATE and DELETE, and -1 for anything else. For example, once 'a',
// 'b' and 'c' have keys 1 to 3, the update with ID >= 2 touches rows 2 and 3 and returns 2.
TEST_F(ServidorMySQL, EjecutaSQLDevuelveLlaveYRenglonesAfectados) {
  EXPECT_EQ(EjecutaSQL(con_.get(), "INSERT INTO T (Nombre) VALUES ('a')"), 1);
  EXPECT_EQ(EjecutaSQL(con_.get(), "  insert into T (Nombre) VALUES ('b')"), 2);
  EjecutaSQL(con_.get(), "INSERT INTO T (Nombre) VALUES ('c')");
  EXPECT_EQ(EjecutaSQL(con_.get(), "update T set Nombre = 'x' where ID >= 2"), 2);
  EXPECT_EQ(EjecutaSQL(con_.get(), "delete from T where ID = 1"), 1);
  EXPECT_EQ(EjecutaSQL(con_.get(), "SET @a = 1"), -1);
}

// When a file is named in the third argument, it receives the statement text, whose first line
// must equal the statement.
TEST_F(ServidorMySQL, EjecutaSQLGuardaLaSentenciaEnElArchivoPedido) {
  TCarpetaTemporal t;
  EjecutaSQL(con_.get(), "INSERT INTO T (Nombre) VALUES ('a')", t / "s.sql");
  std::ifstream f(t / "s.sql");
  std::string s;
  std::getline(f, s);
  EXPECT_EQ(s, "INSERT INTO T (Nombre) VALUES ('a')");
}

// A failing statement throws EZSQLException carrying the server's message and leaves exactly one
// new error file: the statement with its own newline kept as written, a blank line, then the
// exception class and message on CRLF lines.
TEST_F(ServidorMySQL, SentenciaFallidaDejaUnArchivoYElErrorDelServidorLlega) {
  const auto antes = ArchivosSqlError();
  std::string mensaje;
  try {
    // NuevoQry runs the query at once, so the failure surfaces here and the FAIL line is only
    // reached if no exception is thrown.
    std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), "SELECT * FROM NoExiste\nWHERE 1", nullptr));
    FAIL() << "debió fallar";
  } catch (const EZSQLException& e) {
    mensaje = e.what();
  }
  EXPECT_NE(mensaje.find("NoExiste"), std::string::npos);
  const auto nuevos = NuevosSqlError(antes, "NoExiste");
  ASSERT_EQ(nuevos.size(), 1u);
  std::ifstream f(nuevos[0]);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "SELECT * FROM NoExiste\nWHERE 1\r\n\r\nExceptionClass: EZSQLException\r\n"
                     "ExceptionMessage: " + mensaje + "\r\n");
  // The same for a statement that returns no rows.
  EXPECT_THROW(EjecutaSQL(con_.get(), "UPDATE NoExiste SET a = 1"), EZSQLException);
  // Counted from the same `antes`, the failed UPDATE through EjecutaSQL adds a second file that
  // mentions NoExiste.
  EXPECT_EQ(NuevosSqlError(antes, "NoExiste").size(), 2u);
}

// The second row is all NULLs, to check that every column after ID comes back null rather than as
// zero or an empty value.
TEST_F(ServidorMySQL, LlenaTablaCopiaFilasTiposYNulos) {
  EjecutaSQL(con_.get(),
             "INSERT INTO T (Nombre, Fecha, Hora, Dia, Monto, Notas) VALUES "
             "('Año ñandú', '2024-05-17 14:03:07', '00:00:31', '2024-05-17', 12.5, 'n'),"
             "(NULL, NULL, NULL, NULL, NULL, NULL)");
  TMemTable mem;
  LlenaTabla(&mem, con_.get(), "SELECT * FROM T ORDER BY ID", "", false, true, true);
  ASSERT_EQ(mem.RecordCount(), 2);
  // Field lookup ignores case, so 'nombre' finds the Nombre column.
  EXPECT_EQ(mem.FieldByName("nombre").DataType(), TFieldType::ftString);
  EXPECT_EQ(mem.FieldByName("Hora").DataType(), TFieldType::ftTime);
  EXPECT_EQ(mem.FieldByName("Fecha").DataType(), TFieldType::ftDateTime);
  EXPECT_EQ(mem.FieldByName("Nombre").AsString(), "Año ñandú");  // bytes unchanged
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", mem.FieldByName("Fecha").AsDateTime()),
            "17/05/2024 14:03:07");
  // A TIME value is stored as a fraction of a day, so 31 seconds gives 31/86400, about 0.000359.
  EXPECT_NEAR(mem.FieldByName("Hora").AsFloat(), 31.0 / 86400.0, 1e-12);
  EXPECT_EQ(FormatDateTime("hh:nn:ss", mem.FieldByName("Hora").AsDateTime()), "00:00:31");
  EXPECT_DOUBLE_EQ(mem.FieldByName("Monto").AsFloat(), 12.5);
  mem.Next();
  for (int i = 1; i < mem.FieldCount(); ++i) EXPECT_TRUE(mem.Fields(i).IsNull()) << i;
  // Without defining fields again the rows are added after the existing ones.
  LlenaTabla(&mem, con_.get(), "SELECT ID, Nombre FROM T", "", false, false, false);
  // The two rows already in the table plus the two returned by the second query give 4.
  EXPECT_EQ(mem.RecordCount(), 4);
}

// Appending, editing and deleting through an open query write to the server, and a second query on
// the same table checks the outcome. The quote and the backslash in the name must survive the trip
// unchanged.
TEST_F(ServidorMySQL, QueryEditaAgregaYBorraUnaFila) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), "SELECT * FROM T", nullptr));
  q->Append();
  q->FieldByName("Nombre").SetString("O'Brien \\ x");
  q->FieldByName("Dia").SetDateTime(EncodeDate(2024, 1, 31));
  q->Post();
  // After Post, the new auto-increment key is read back into the current row; it is 1 because the
  // table is fresh.
  EXPECT_EQ(q->FieldByName("ID").AsInteger(), 1);
  q->Append();
  q->FieldByName("Nombre").SetString("otro");
  q->Post();
  q->First();
  q->Edit();
  q->FieldByName("Monto").SetFloat(3.25);
  q->Post();
  // Last is the row appended second ('otro'), so only the first row remains, with its Monto of
  // 3.25.
  q->Last();
  q->Delete();
  std::unique_ptr<TNVOZQuery> r(NuevoQry(con_.get(), "SELECT * FROM T", nullptr));
  ASSERT_EQ(r->RecordCount(), 1);
  EXPECT_EQ(r->FieldByName("Nombre").AsString(), "O'Brien \\ x");
  EXPECT_DOUBLE_EQ(r->FieldByName("Monto").AsFloat(), 3.25);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", r->FieldByName("Dia").AsDateTime()), "2024-01-31");
}

// Refresh runs the query again and returns to the same record even when its position changes: the
// inserted '0' sorts before 'a', so 'b' moves from record 2 to record 3.
TEST_F(ServidorMySQL, RefreshConservaElRegistroActual) {
  EjecutaSQL(con_.get(), "INSERT INTO T (Nombre) VALUES ('a'), ('b'), ('c')");
  std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), "SELECT * FROM T ORDER BY Nombre", nullptr));
  ASSERT_TRUE(q->Locate("Nombre", {std::string("b")}));
  EjecutaSQL(con_.get(), "INSERT INTO T (Nombre) VALUES ('0')");
  q->Refresh();
  EXPECT_EQ(q->RecordCount(), 4);
  EXPECT_EQ(q->FieldByName("Nombre").AsString(), "b");
  EXPECT_EQ(q->RecNo(), 3);
}

// On SQLite, UPDATE and DELETE return -1 instead of a count of affected rows.
TEST(EjecutaSQLEnSQLite, NoPideLaCuentaDeRenglones) {
  TCarpetaTemporal t;
  const std::string archivo = t / "c.db";
  CrearSqlite(archivo, "CREATE TABLE E (ID INTEGER PRIMARY KEY, Nombre TEXT)");
  std::unique_ptr<TZConnection> conexion(ConexionSqlite(archivo));
  TZConnection& c = *conexion;
  const auto antes = ArchivosSqlError();
  EjecutaSQL(&c, "CREATE TEMP TABLE X (a)");
  EXPECT_EQ(EjecutaSQL(&c, "update E set Nombre = 'x'"), -1);
  EXPECT_EQ(EjecutaSQL(&c, "DELETE FROM E"), -1);
  // No failing count query behind the -1.
  EXPECT_TRUE(NuevosSqlError(antes, "ROW_COUNT").empty());
  EXPECT_TRUE(NuevosSqlError(antes, "update E").empty());
}

// New keys continue after the highest existing ID, so the preset row 41 makes the next inserts 42
// and 43; the empty error-file check shows that no statement failed while the key was fetched.
TEST(EjecutaSQLEnSQLite, InsertDevuelveLaLlaveNueva) {
  TCarpetaTemporal t;
  const std::string archivo = t / "c.db";
  CrearSqlite(archivo,
              "CREATE TABLE E (ID INTEGER PRIMARY KEY AUTOINCREMENT, Nombre TEXT);"
              "INSERT INTO E (ID, Nombre) VALUES (41, 'previa')");
  std::unique_ptr<TZConnection> c(ConexionSqlite(archivo));
  const auto antes = ArchivosSqlError();
  EXPECT_EQ(EjecutaSQL(c.get(), "INSERT INTO E (Nombre) VALUES ('a')"), 42);
  EXPECT_EQ(EjecutaSQL(c.get(), "  insert into E (Nombre) VALUES ('b')"), 43);
  // A count of 3 confirms that each INSERT ran only once.
  EXPECT_EQ(c->Ejecutar("SELECT COUNT(*) FROM E").filas[0][0], TValor(3LL));
  EXPECT_TRUE(NuevosSqlError(antes, "insert").empty());
}

// CadenaSQL quotes its text and escapes it with backslashes. A length limit cuts the text and
// marks the cut with '..', so 'abcdefghij' with 5 becomes 'abc..' (three characters plus two
// dots). EscapaSQL escapes % and _ only when its flag is true.
TEST(LiteralesSQL, EscapaYRecorta) {
  EXPECT_EQ(CadenaSQL("O'Brien"), "'O\\'Brien'");
  EXPECT_EQ(CadenaSQL("abcdefghij", 5), "'abc..'");
  EXPECT_EQ(CadenaSQL("a\\b\"c\n\r\t"), "'a\\\\b\\\"c\\n\\r\\t'");
  EXPECT_EQ(EscapaSQL("50%_x", true), "50\\%\\_x");
  EXPECT_EQ(EscapaSQL("50%_x", false), "50%_x");
  // The string is built with an explicit length of 4 so that the embedded NUL byte is kept, then
  // checked to come out as \0, with the 0x1A byte as \Z.
  EXPECT_EQ(EscapaSQL(std::string("a\0b\x1a", 4), false), "a\\0b\\Z");
  const TDateTime f = EncodeDateTime(2024, 5, 17, 14, 3, 7);
  EXPECT_EQ(FechaHoraSQL(f), "'2024-05-17 14:03:07'");
  EXPECT_EQ(FechaSQL(f), "'2024-05-17'");
}

// FormateaError trims the text, puts '- ' in front, capitalises only the first letter and puts a
// period at the end. Following lines are joined with CRLF and indented by two spaces. Text that
// already starts with '- ' is left as it is, and blank text gives an empty string.
TEST(Mensajes, FormateaErrorYListas) {
  EXPECT_EQ(FormateaError("No se encontró:\r\n  C:\\X\\Y.M4A", false),
            "- No se encontró:\r\n  C:\\X\\Y.M4A.");
  // Only the first letter changes: a path keeps its case, or it names another file.
  EXPECT_EQ(FormateaError("  ERROR en C:\\X\\Y.M4A  ", false), "- ERROR en C:\\X\\Y.M4A.");
  EXPECT_EQ(FormateaError("no se encuentra /srv/Auralog/2024 03/X.m4a", false),
            "- No se encuentra /srv/Auralog/2024 03/X.m4a.");
  EXPECT_EQ(FormateaError("- Ya formateado.", false), "- Ya formateado.");
  EXPECT_EQ(FormateaError("   ", false), "");
  EXPECT_EQ(FormateaError("uno\nDOS", false), "- Uno.\r\n  DOS.");

  // AgregaError skips a message whose formatted form is already in the list, so 'falla uno' and
  // 'Falla uno' yield a single entry.
  TStringList lista;
  AgregaError(lista, "falla uno");
  AgregaError(lista, "Falla uno");
  AgregaError(lista, "falla dos");
  EXPECT_EQ(lista, (TStringList{"- Falla uno.", "- Falla dos."}));

  std::string texto;
  // AgregaLinea formats the line and joins it with CRLF; when the third argument is true, the line
  // goes before the existing text instead of after it.
  AgregaLinea("segunda", texto);
  AgregaLinea("primera", texto, true);
  EXPECT_EQ(texto, "- Primera.\r\n- Segunda.");
  std::string unidas;
  // A line that starts with \* is copied without the marker and without formatting.
  UneLineas({"\\*tal cual", "formatear"}, unidas);
  EXPECT_EQ(unidas, "tal cual\r\n- Formatear.");
}

// TDialogosGuion answers the dialogs from `respuestas` in order and records each one shown. Blank
// text or an empty list shows nothing and returns 0; answering No returns 2 here; answering Yes
// then shows the list, with the last argument on its own first line, and returns that dialog's
// result.
TEST(Mensajes, MuestraErroresPreguntaYMuestra) {
  TDialogosGuion d;
  EXPECT_EQ(MuestraErrores("  ", "¿Ver?", "T", false, "P"), 0);
  EXPECT_TRUE(d.mostrados.empty());
  d.respuestas = {mrNo};
  EXPECT_EQ(MuestraErrores("- Error.", "¿Ver?", "T", false, "P"), 2);
  d.respuestas = {mrYes, mrOk};
  EXPECT_EQ(MuestraListaErrores({"- A.", "- B."}, "¿Ver?", "T", true, "P"), mrOk);
  ASSERT_EQ(d.mostrados.size(), 3u);
  EXPECT_EQ(d.mostrados[2].tipo, "Lineas");
  EXPECT_EQ(d.mostrados[2].texto, "P\n- A.\r\n- B.");
  EXPECT_EQ(MuestraListaErrores({}, "¿Ver?", "T", true, "P"), 0);
}
