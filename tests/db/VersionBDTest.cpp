// The program-version guard and the activity log on the test server.
#include <gtest/gtest.h>

#include <memory>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"

namespace {

// Scratch databases on the test server, dropped before and after each test so that no test sees
// another's tables or records.
const char kA[] = "fid_version_a";
const char kB[] = "fid_version_b";

// Every test needs the MySQL server. SetUp connects with no default database, clears the
// remembered versions and log state, and installs a close hook that only counts requests in
// cierres_, so a conflict can be checked without ending the run.
class Guardia : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    // The revision progress display is turned off here and turned back on in TearDown.
    PonerMostrarProgresoRevision(false);
    con_.reset(NuevaConeccion(CabinaPrueba(), "", "norvo", "31ago64"));
    ASSERT_NE(con_, nullptr);
    for (const char* bd : {kA, kB})
      EjecutaSQL(con_.get(), std::string("DROP DATABASE IF EXISTS ") + bd);
    OlvidarVersionBD();
    OlvidarActivityLog();
    FijarCierreDelPrograma([this] { ++cierres_; });
  }
  // TearDown drops both databases and reverses every global setting that SetUp or a test changed,
  // including the version set with PonerVersionParaBD and the close hook.
  void TearDown() override {
    for (const char* bd : {kA, kB})
      EjecutaSQL(con_.get(), std::string("DROP DATABASE IF EXISTS ") + bd);
    OlvidarVersionBD();
    OlvidarActivityLog();
    PonerVersionParaBD("");
    FijarCierreDelPrograma({});
    PonerMostrarProgresoRevision(true);
  }

  // The database with this program's record (none: without VersionesProgramas).
  void Registrar(const std::string& bd, const char* version) {
    EjecutaSQL(con_.get(), "CREATE DATABASE IF NOT EXISTS " + bd);
    // With nullptr only the empty database exists, with no VersionesProgramas table at all.
    if (version == nullptr) return;
    EjecutaSQL(con_.get(), "CREATE TABLE IF NOT EXISTS " + bd +
                               ".VersionesProgramas (ID int(10) unsigned NOT NULL "
                               "auto_increment, Programa varchar(100), Version varchar(20), "
                               "PRIMARY KEY (ID)) ENGINE=MyISAM");
    // Clearing the table first leaves exactly one record for this program, which Registrada
    // expects.
    EjecutaSQL(con_.get(), "DELETE FROM " + bd + ".VersionesProgramas");
    EjecutaSQL(con_.get(), "INSERT INTO " + bd +
                               ".VersionesProgramas (Programa, Version) VALUES ('" +
                               NombreDelProducto() + "', '" + version + "')");
  }
  // Returns the version, "NULL" for a null value, or the row count when there is not exactly one
  // row, so a failed comparison shows what the table held.
  std::string Registrada(const std::string& bd) {
    std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(),
                                           "SELECT Version FROM " + bd +
                                               ".VersionesProgramas WHERE Programa = '" +
                                               NombreDelProducto() + "'",
                                           nullptr));
    if (q->RecordCount() != 1) return "filas: " + std::to_string(q->RecordCount());
    return q->Fields(0).IsNull() ? "NULL" : q->Fields(0).AsString();
  }
  // A small table of the database, revised through the guard.
  void RevisarTabla(const std::string& bd, const std::string& tabla) {
    TDBObjectDefinition d;
    // A plain, non-temporary table with an ID column and a primary key.
    IniciarTabla(d, tabla, ceID | ceLlavePrimaria, false);
    d.Add("`Nombre` varchar(30) default NULL,");
    TerminarTabla(d);
    // RevisarObjeto reports integers through the callback; they are collected in notificaciones_.
    RevisarObjeto(CabinaPrueba(), bd, "norvo", "31ago64", d, true, false,
                  [this](int v) { notificaciones_.push_back(v); });
  }
  bool Existe(const std::string& bd, const std::string& tabla) {
    return TablaExisteEnBD(con_.get(), bd, tabla);
  }

  std::unique_ptr<TZConnection> con_;
  int cierres_ = 0;
  std::vector<int> notificaciones_;
};

// Builds the whole conflict prompt, with its \r\n breaks, so tests can compare the shown or
// printed text exactly.
std::string Conflicto(const std::string& bd, const std::string& registrada,
                      const std::string& programa) {
  return "La base de datos '" + bd + "' en '" + CabinaPrueba() +
         "' ya fue accesada por un programa con la version " + registrada +
         ", que es mas reciente que la que se está usando actualmente (" + programa + ")." +
         "\r\nPara evitar dañar la base de datos, el programa debe cerrarse.\r\n\r\n"
         "Presione Aceptar para cerrar el programa, Ignorar para revertir la base de datos a "
         "esta version del programa (Requiere contraseña).";
}

}  // namespace

// In each case both tables exist only when a revision happened, the record then holds the
// program's version, and no dialog or close request occurs. A program differing from the record
// only in the last two parts neither revises nor updates it. A higher second part, or a database
// without VersionesProgramas, is revised and recorded.
TEST_F(Guardia, RevisaSoloCuandoElProgramaEsMasNuevo) {
  struct Caso {
    const char* registrada;  // nullptr: no VersionesProgramas
    const char* programa;
    bool revisa;
    const char* despues;
  } casos[] = {
      {"1.5.2.10", "1.5.7.36", false, "1.5.2.10"},
      {"1.5.7.36", "1.6.0.1", true, "1.6.0.1"},
      {nullptr, "1.5.7.36", true, "1.5.7.36"},
  };
  for (const auto& c : casos) {
    // The database is dropped per case so that tables made by an earlier case do not count.
    EjecutaSQL(con_.get(), std::string("DROP DATABASE IF EXISTS ") + kA);
    Registrar(kA, c.registrada);
    // The guard remembers a database's version, so the remembered value must be cleared before
    // each case.
    OlvidarVersionBD();
    PonerVersionParaBD(c.programa);
    TDialogosGuion dialogos;
    RevisarTabla(kA, "Uno");
    RevisarTabla(kA, "Dos");
    EXPECT_EQ(Existe(kA, "Uno"), c.revisa) << c.programa;
    EXPECT_EQ(Existe(kA, "Dos"), c.revisa) << c.programa;
    EXPECT_EQ(Registrada(kA), c.despues);
    EXPECT_TRUE(dialogos.mostrados.empty());
    EXPECT_EQ(cierres_, 0);
  }
}

TEST_F(Guardia, BaseMasNuevaSeRevierteConElCodigo) {
  // The connection's own database has a record of its own, which the revert leaves alone.
  Registrar(kB, "7.7");
  // Both the server session and the connection's Database field point at kB, showing that the
  // revert writes only to the database passed in.
  EjecutaSQL(con_.get(), std::string("USE ") + kB);
  con_->Database = kB;
  Registrar(kA, "1.6.0.1");
  PonerVersionParaBD("1.5.7.36");
  TDialogosGuion dialogos;
  dialogos.respuestas = {mrIgnore};
  // The scripted text answers the password prompt.
  dialogos.textos = {"31ago64"};
  EXPECT_TRUE(RevisarVersionBD(con_.get(), kA, false));
  ASSERT_EQ(dialogos.mostrados.size(), 2u);
  EXPECT_EQ(dialogos.mostrados[0].texto, Conflicto(kA, "1.6.0.1", "1.5.7.36"));
  EXPECT_EQ(dialogos.mostrados[1].titulo, "Contraseña");
  EXPECT_EQ(dialogos.mostrados[1].texto, "Ingrese la contraseña");
  EXPECT_EQ(Registrada(kA), "0");
  EXPECT_EQ(Registrada(kB), "7.7");
  EXPECT_EQ(cierres_, 0);
  // The next look records this program's version again.
  EXPECT_EQ(VersionDeBaseDeDatos(con_.get(), kA), "0");
  EXPECT_EQ(Registrada(kA), "1.5.7.36");
}

// After Ignore, a code differing only in case, or a cancelled prompt, shows the conflict, then the
// prompt, then a "Contraseña equivocada" error; Ok shows just the conflict. In every case the
// table is not made, the record stays, the callback gets a single 0, and one close is requested.
TEST_F(Guardia, CodigoEquivocadoOAceptarCierranElPrograma) {
  struct Caso {
    int boton;
    std::vector<std::string> codigo;  // empty: the prompt is cancelled
    std::vector<std::string> vistos;
  } casos[] = {
      {mrIgnore, {"31AGO64"}, {"Error", "Texto", "Error"}},
      {mrIgnore, {}, {"Error", "Texto", "Error"}},
      {mrOk, {}, {"Error"}},
  };
  for (const auto& c : casos) {
    Registrar(kA, "1.6.0.1");
    OlvidarVersionBD();
    // The hook and counters are reset so that each case counts only its own close request.
    FijarCierreDelPrograma([this] { ++cierres_; });
    cierres_ = 0;
    notificaciones_.clear();
    PonerVersionParaBD("1.5.7.36");
    TDialogosGuion dialogos;
    dialogos.respuestas = {c.boton};
    // An empty list makes the password prompt act as cancelled.
    dialogos.textos = {c.codigo.begin(), c.codigo.end()};
    RevisarTabla(kA, "Uno");
    std::vector<std::string> vistos;
    for (const auto& m : dialogos.mostrados) vistos.push_back(m.tipo);
    EXPECT_EQ(vistos, c.vistos);
    // Three dialogs mean the password path was taken.
    if (c.vistos.size() == 3) {
      EXPECT_EQ(dialogos.Ultimo(), "Contraseña equivocada");
    }
    EXPECT_FALSE(Existe(kA, "Uno"));
    EXPECT_EQ(Registrada(kA), "1.6.0.1");
    EXPECT_EQ(notificaciones_, std::vector<int>{0});
    EXPECT_EQ(cierres_, 1);
    EXPECT_TRUE(CierrePedido());
  }
}

// The guard reads a database's version once and reuses it while checks stay on that database.
// Checking another database in between makes the next check read it again.
TEST_F(Guardia, UnaBaseSeLeeUnaVezHastaQueSeMiraOtra) {
  Registrar(kA, "1.5.7.36");
  Registrar(kB, "1.5.7.36");
  PonerVersionParaBD("1.6.0.1");
  TDialogosGuion dialogos;
  RevisarTabla(kA, "Uno");
  // Another program records a newer version meanwhile; the guard does not read it again.
  EjecutaSQL(con_.get(), std::string("UPDATE ") + kA + ".VersionesProgramas SET Version = '9.9'");
  RevisarTabla(kA, "Dos");
  EXPECT_TRUE(Existe(kA, "Dos"));
  EXPECT_TRUE(dialogos.mostrados.empty());
  // Looking at another database in between makes it read the first one afresh.
  RevisarTabla(kB, "Uno");
  RevisarTabla(kA, "Tres");
  // Now 9.9 is read, the conflict blocks Tres, and its prompt is the only dialog.
  EXPECT_FALSE(Existe(kA, "Tres"));
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.mostrados[0].texto, Conflicto(kA, "9.9", "1.6.0.1"));
}

// Registrar with nullptr makes kA without a version table. This connection opens kA directly;
// RegistrarActividad writes there and returns increasing IDs.
TEST_F(Guardia, RegistroDeActividad) {
  Registrar(kA, nullptr);
  std::unique_ptr<TZConnection> c(NuevaConeccion(CabinaPrueba(), kA, "norvo", "31ago64"));
  ASSERT_NE(c, nullptr);
  // The quote, backslash and percent sign must come back unchanged.
  const std::string accion = "Borró la pieza 'Uno' \\ (50%)";
  const long long id1 = RegistrarActividad(c.get(), accion);
  const std::string objeto = "Piezas";
  // The object's name is passed by pointer and its ID as 7.
  const long long id2 = RegistrarActividad(c.get(), "Editar", nullptr, 7, &objeto);
  EXPECT_GT(id2, id1);
  std::unique_ptr<TNVOZQuery> q(NuevoQry(c.get(),
                                         "SELECT Accion, Objeto, IDObjeto, Programa, Version, IP, "
                                         "MAC, Usuario FROM ActivityLog ORDER BY ID",
                                         nullptr));
  ASSERT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(q->FieldByName("Accion").AsString(), accion);
  // Fields not passed are stored as NULL, IP and MAC match the helpers, and Usuario is empty.
  EXPECT_TRUE(q->FieldByName("Objeto").IsNull());
  EXPECT_TRUE(q->FieldByName("IDObjeto").IsNull());
  EXPECT_EQ(q->FieldByName("Programa").AsString(), NombreDelProducto());
  EXPECT_EQ(q->FieldByName("Version").AsString(), VersionDelPrograma());
  EXPECT_EQ(q->FieldByName("IP").AsString(), IPDeLaPC());
  EXPECT_EQ(q->FieldByName("MAC").AsString(), MACDeLaPC());
  EXPECT_EQ(q->FieldByName("Usuario").AsString(), "");
  q->Next();
  EXPECT_EQ(q->FieldByName("Objeto").AsString(), "Piezas");
  EXPECT_EQ(q->FieldByName("IDObjeto").AsInteger(), 7);
}

// Reading the version purges ActivityLog rows older than two months: the row three months old
// goes, and the one a day short of two months stays.
TEST_F(Guardia, LaLecturaDeLaVersionPurgaLaActividadDeMasDeDosMeses) {
  Registrar(kA, "1.5.7.36");
  std::unique_ptr<TZConnection> c(NuevaConeccion(CabinaPrueba(), kA, "norvo", "31ago64"));
  ASSERT_NE(c, nullptr);
  RegistrarActividad(c.get(), "reciente");
  RegistrarActividad(c.get(), "vieja");
  RegistrarActividad(c.get(), "casi");
  EjecutaSQL(c.get(),
             "UPDATE ActivityLog SET TS = NOW() - INTERVAL 3 MONTH WHERE Accion = 'vieja'");
  EjecutaSQL(c.get(),
             "UPDATE ActivityLog SET TS = NOW() - INTERVAL 2 MONTH + INTERVAL 1 DAY "
             "WHERE Accion = 'casi'");
  PonerVersionParaBD("1.5.7.36");
  // The read goes through con_, which has no default database, naming kA explicitly.
  VersionDeBaseDeDatos(con_.get(), kA);
  std::unique_ptr<TNVOZQuery> q(
      NuevoQry(c.get(), "SELECT Accion FROM ActivityLog ORDER BY ID", nullptr));
  std::vector<std::string> quedan;
  for (q->First(); !q->Eof(); q->Next()) quedan.push_back(q->Fields(0).AsString());
  EXPECT_EQ(quedan, (std::vector<std::string>{"reciente", "casi"}));
}

// With console dialogs the conflict prompt is written to standard error instead of being shown.
// The table is still not made and one close is requested.
TEST_F(Guardia, SinVentanaElConflictoVaAErroresYElProgramaSeCierra) {
  Registrar(kA, "1.6.0.1");
  PonerVersionParaBD("1.5.7.36");
  TDialogosConsola consola;
  FijarDialogos(&consola);
  testing::internal::CaptureStderr();
  RevisarTabla(kA, "Uno");
  const std::string errores = testing::internal::GetCapturedStderr();
  // Capture ends before the dialogs are reset, so only the check's own output is examined.
  FijarDialogos(nullptr);
  EXPECT_NE(errores.find(Conflicto(kA, "1.6.0.1", "1.5.7.36")), std::string::npos) << errores;
  EXPECT_FALSE(Existe(kA, "Uno"));
  EXPECT_EQ(cierres_, 1);
}
