// The schema reviser against the real test servers: what it sends is measured by the
// server's own statement counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "db/NvoRevisaDB.h"
#include "diag/NvoDebugUtils.h"

namespace {

// Reads a cell as text: a TTexto as it is, an integer in decimal, and any other kind of value as
// an empty string.
std::string Texto(const TValor& v) {
  if (std::holds_alternative<TTexto>(v)) return std::get<TTexto>(v).str();
  if (std::holds_alternative<long long>(v)) return std::to_string(std::get<long long>(v));
  return "";
}

// Every test works in this single database, which Conectar and TearDown drop so that no test sees
// another's objects.
const char kBD[] = "fid_revisa_db";

// The server's statement counters (every session) that a revision can move.
std::map<std::string, long long> Contadores(TZConnection* c) {
  std::map<std::string, long long> r;
  // GLOBAL counters cover every session on the server, so the tests compare readings taken before
  // and after a revision rather than absolute values.
  const auto res = c->Ejecutar(
      "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_alter_table', 'Com_create_table', "
      "'Com_create_index', 'Com_drop_index', 'Com_create_db', 'Com_drop_table', "
      "'Com_create_view', 'Com_drop_view')");
  // The counter values arrive as text and stoll turns them into numbers; a counter the server does
  // not report is simply missing from the map.
  for (const auto& f : res.filas) r[Texto(f[0])] = std::stoll(Texto(f[1]));
  return r;
}

// Each test starts with no fid_revisa_db on the default server and with progress display off.
// TearDown fails the test for any dialog left uncleared, then drops the database and turns
// progress display back on and debug mode off.
class Revisor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    PonerMostrarProgresoRevision(false);
    Conectar(0);
  }
  void TearDown() override {
    // A dialog still in dialogos_ means the reviser reported something the test did not expect.
    for (const auto& m : dialogos_.mostrados) ADD_FAILURE() << m.tipo << ": " << m.texto;
    if (con_) con_->Ejecutar(std::string("DROP DATABASE IF EXISTS ") + kBD);
    PonerMostrarProgresoRevision(true);
    PonerModoDebug(false);
  }
  // The database is dropped on the current server before switching and again on the new one, so
  // moving to another port leaves nothing behind on either server.
  void Conectar(int puerto) {
    if (con_) con_->Ejecutar(std::string("DROP DATABASE IF EXISTS ") + kBD);
    puerto_ = puerto;
    con_.reset(ConexionPrueba(puerto));
    con_->Ejecutar(std::string("DROP DATABASE IF EXISTS ") + kBD);
  }
  void CrearBD() { con_->Ejecutar(std::string("CREATE DATABASE ") + kBD); }
  void Sql(const std::string& s) { con_->Ejecutar(s); }

  // Revises and returns how each counter moved.
  std::map<std::string, long long> Revisar(TDBObjectDefinition& d, bool borrar = true) {
    // RevisarObjeto makes its own connection to the server at puerto_, while the counters are read
    // through con_ before and after. For example, a single CREATE TABLE moves Com_create_table
    // from n to n+1, which gives 1. `borrar` decides whether columns missing from the definition
    // are dropped.
    auto antes = Contadores(con_.get());
    RevisarObjeto(CabinaPrueba(puerto_), kBD, "norvo", "31ago64", d, borrar, true);
    auto despues = Contadores(con_.get());
    // antes[k] yields 0 for a counter that was missing before, so the difference is then the
    // counter's whole value.
    for (auto& [k, v] : despues) v -= antes[k];
    return despues;
  }

  std::vector<std::vector<std::string>> Filas(const std::string& sql) {
    std::vector<std::vector<std::string>> r;
    for (const auto& f : con_->Ejecutar(sql).filas) {
      std::vector<std::string> fila;
      for (const auto& v : f) fila.push_back(Texto(v));
      r.push_back(fila);
    }
    return r;
  }
  std::vector<std::string> Columnas(const std::string& tabla) {
    std::vector<std::string> r;
    for (const auto& f : Filas(std::string("SHOW COLUMNS FROM ") + kBD + "." + tabla))
      r.push_back(f[0]);
    return r;
  }

  // Builds Piezas with the ID and Borrado columns and the primary key that the ce flags ask for,
  // followed by the given lines placed between IniciarTabla and TerminarTabla.
  static TDBObjectDefinition Definicion(const std::vector<std::string>& columnas) {
    TDBObjectDefinition d;
    IniciarTabla(d, "Piezas", ceID | ceLlavePrimaria | ceBorrado, false);
    for (const auto& c : columnas) d.Add(c);
    TerminarTabla(d);
    return d;
  }

  // Piezas with a name and an indexed date.
  static TDBObjectDefinition PiezasConFecha() {
    TDBObjectDefinition d;
    IniciarTabla(d, "Piezas", ceID | ceLlavePrimaria | ceBorrado, false);
    d.Add("`Nombre` varchar(30) default NULL,");
    AgregarColumnaConIndice(d, "`Fecha`", "datetime default NULL", tiNormal);
    TerminarTabla(d);
    return d;
  }

  TDialogosGuion dialogos_;  // nothing is shown unless a test expects it
  std::unique_ptr<TZConnection> con_;
  int puerto_ = 0;
};

}  // namespace

// The index declared by AgregarColumnaConIndice goes into the CREATE TABLE statement itself, so
// IDXFecha exists even though neither CREATE INDEX nor ALTER was counted.
TEST_F(Revisor, TablaFaltanteSeCreaEnUnaInstruccionYNadaMas) {
  TDBObjectDefinition d = PiezasConFecha();
  auto cambios = Revisar(d);
  EXPECT_EQ(cambios["Com_create_table"], 1);
  EXPECT_EQ(cambios["Com_alter_table"], 0);
  EXPECT_EQ(cambios["Com_create_index"], 0);
  EXPECT_EQ(Columnas("Piezas"), (std::vector<std::string>{"ID", "Borrado", "Nombre", "Fecha"}));
  EXPECT_EQ(
      Filas(std::string("SHOW INDEX FROM ") + kBD + ".Piezas WHERE Key_name='IDXFecha'").size(),
      1u);
}

// The second revision adds PesoNeto with a single ALTER, keeping the name's case as written; the
// third finds nothing to change and moves no counter.
TEST_F(Revisor, ColumnaNuevaSeAgregaConSuNombreComoSeEscribioYLaSegundaVezNada) {
  TDBObjectDefinition d = Definicion({"`Nombre` varchar(30) default NULL,"});
  Revisar(d);
  d = Definicion({"`Nombre` varchar(30) default NULL,", "`PesoNeto` double default NULL,"});
  auto cambios = Revisar(d);
  EXPECT_EQ(cambios["Com_alter_table"], 1);
  EXPECT_EQ(cambios["Com_create_table"], 0);
  EXPECT_EQ(Columnas("Piezas"), (std::vector<std::string>{"ID", "Borrado", "Nombre", "PesoNeto"}));
  cambios = Revisar(d);
  for (const auto& [k, v] : cambios) EXPECT_EQ(v, 0) << k;
}

// The cases treat as equal a difference in case, INTEGER against int(11), a comment that differs
// only in case, and a time default of 0 against '00:00:00'. They treat as different a change in
// nullability, comment text, default value or length.
TEST_F(Revisor, ColumnaExistenteSeRedefineSoloCuandoDifiere) {
  struct Caso {
    const char* servidor;  // the column as it is on the server
    const char* linea;     // the definition's line
    int alteraciones;      // per revision, both times
  } casos[] = {
      {"Num int(11) NOT NULL", "Num INTEGER NOT NULL,", 0},
      {"Num int(11) NOT NULL", "Num integer(11) NOT NULL,", 1},
      {"Num int(11) NULL", "Num int(11) NOT NULL,", 1},
      {"Num int(11) NOT NULL COMMENT 'Hola'", "Num int(11) NOT NULL COMMENT 'Adios',", 1},
      {"Num int(11) NOT NULL COMMENT 'Hola'", "Num int(11) NOT NULL COMMENT 'HOLA',", 0},
      {"Num int(11) DEFAULT 5", "Num int(11) DEFAULT 7,", 1},
      {"Num varchar(10) DEFAULT 'ab'", "Num varchar(10) DEFAULT 'ab',", 0},
      {"Num time DEFAULT '00:00:00'", "Num time DEFAULT 0,", 0},
      {"Num varchar(10) DEFAULT NULL", "Num varchar(20) default NULL,", 1},
  };
  for (const auto& c : casos) {
    // Conectar drops the database, so each case starts on a server without it.
    Conectar(0);
    CrearBD();
    Sql(std::string("CREATE TABLE ") + kBD +
        ".Piezas (ID int(11) NOT NULL auto_increment, Borrado TINYINT(1) UNSIGNED DEFAULT 0, " +
        c.servidor + ", PRIMARY KEY (ID)) ENGINE=MyISAM");
    TDBObjectDefinition d = Definicion({c.linea});
    for (int vez = 0; vez < 2; ++vez) {
      const auto cambios = Revisar(d);
      // The integer(11) line is expected to alter the table on both revisions; every other line
      // alters it at most on the first.
      const int esperadas =
          vez == 0 || std::string(c.linea).find("integer(11)") != std::string::npos ? c.alteraciones
                                                                                    : 0;
      EXPECT_EQ(cambios.at("Com_alter_table"), esperadas) << c.linea << " vez " << vez;
    }
  }
}

TEST_F(Revisor, ColumnasSobrantesSeBorranSoloSiSePide) {
  TDBObjectDefinition d = Definicion({"`Nombre` varchar(30) default NULL,"});
  Revisar(d);
  Sql(std::string("ALTER TABLE ") + kBD + ".Piezas ADD COLUMN Sobra int");
  // With borrar false the extra column Sobra stays; with borrar true the next revision drops it.
  Revisar(d, false);
  EXPECT_EQ(Columnas("Piezas"), (std::vector<std::string>{"ID", "Borrado", "Nombre", "Sobra"}));
  Revisar(d, true);
  EXPECT_EQ(Columnas("Piezas"), (std::vector<std::string>{"ID", "Borrado", "Nombre"}));
}

// Index lines added to an existing table's definition are created with one CREATE INDEX each, two
// here, and a second pass then drops, creates and alters nothing.
TEST_F(Revisor, LineasDeIndiceNormalYFullText) {
  TDBObjectDefinition d =
      Definicion({"`Fecha` datetime default NULL,", "`Titulo` varchar(200) default NULL,"});
  Revisar(d);
  d = Definicion({"`Fecha` datetime default NULL,", "INDEX IDXFecha(Fecha),",
                  "`Titulo` varchar(200) default NULL,", "FULLTEXT INDEX IDXTitulo(Titulo),"});
  auto cambios = Revisar(d);
  EXPECT_EQ(cambios["Com_create_index"], 2);
  EXPECT_EQ(cambios["Com_drop_index"], 0);
  const auto indices = Filas(std::string("SHOW INDEX FROM ") + kBD + ".Piezas");
  std::map<std::string, std::string> tipos;
  // Columns 2 and 10 of SHOW INDEX are Key_name and Index_type; the lookups below use the names in
  // upper case, as the server reports them.
  for (const auto& f : indices) tipos[f[2]] = f[10];  // Key_name -> Index_type
  EXPECT_EQ(tipos["IDXFECHA"], "BTREE");
  EXPECT_EQ(tipos["IDXTITULO"], "FULLTEXT");
  cambios = Revisar(d);
  EXPECT_EQ(cambios["Com_create_index"], 0);
  EXPECT_EQ(cambios["Com_drop_index"], 0);
  EXPECT_EQ(cambios["Com_alter_table"], 0);
}

// A plain UNION is rejected, while UNION ALL and UNION DISTINCT are accepted. The rejection must
// come before any view is dropped or created, so the original one-row view survives.
TEST_F(Revisor, UnionSinCalificarSeRechazaAntesDeTocarNada) {
  CrearBD();
  Sql(std::string("CREATE VIEW ") + kBD + ".Vista AS SELECT 0 AS a");
  struct Caso {
    const char* union_;
    bool aceptada;
    size_t filas;
  } casos[] = {{"UNION", false, 1}, {"union all", true, 2}, {"UNION DISTINCT", true, 2}};
  for (const auto& c : casos) {
    TDBObjectDefinition d;
    d.Tipo = otVista;
    d.Nombre = "Vista";
    d.Add("CREATE VIEW Vista AS");
    d.Add(std::string("SELECT 1 AS a ") + c.union_ + " SELECT 2");
    const auto antes = Contadores(con_.get());
    if (c.aceptada) {
      RevisarObjeto(CabinaPrueba(), kBD, "norvo", "31ago64", d, false, true);
    } else {
      try {
        RevisarObjeto(CabinaPrueba(), kBD, "norvo", "31ago64", d, false, true);
        ADD_FAILURE() << "sin error";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "UNION sin validar en definición SQL: CREATE VIEW Vista AS");
      }
      const auto despues = Contadores(con_.get());
      EXPECT_EQ(despues.at("Com_drop_view"), antes.at("Com_drop_view"));
      EXPECT_EQ(despues.at("Com_create_view"), antes.at("Com_create_view"));
    }
    // The view's row count shows which definition is in place: 1 for the original view, 2 once it
    // has been replaced.
    EXPECT_EQ(Filas(std::string("SELECT a FROM ") + kBD + ".Vista").size(), c.filas) << c.union_;
  }
}

// With debug mode on, a table declared temporary (last IniciarTabla argument true) is created as a
// normal table, so SHOW COLUMNS on another connection can see it.
TEST_F(Revisor, TablaTemporalEnModoDebugEsUnaTablaReal) {
  PonerModoDebug(true);
  TDBObjectDefinition d;
  IniciarTabla(d, "Temporal", ceID | ceLlavePrimaria, true);
  d.Add("`Nombre` varchar(30) default NULL,");
  TerminarTabla(d);
  Revisar(d);
  EXPECT_EQ(Columnas("Temporal"), (std::vector<std::string>{"ID", "Nombre"}));
  // Debug mode keeps the statement that created the database.
  std::ifstream f(CarpetaDiagnosticoBD() + "CreateDatabase_" + kBD + ".sql");
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(),
            std::string("CREATE DATABASE IF NOT EXISTS ") + kBD + " COLLATE utf8_general_ci");
  // The file is removed so that a later run does not find it already there.
  std::remove((CarpetaDiagnosticoBD() + "CreateDatabase_" + kBD + ".sql").c_str());
}

// A column type the server rejects does not throw out of the revision. Instead one dialog names
// the table and the exception class, and a file in the diagnostics folder holds the definition
// text, a blank line and the exception.
TEST_F(Revisor, TablaQueNoSePuedeCrearSeAvisaYDejaSuArchivo) {
  TDBObjectDefinition d = Definicion({"`Nombre` varchar(30) default NULL,", "`Mala` nadatipo,"});
  auto& dialogos = dialogos_;
  EXPECT_NO_THROW(Revisar(d));
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.Ultimo().rfind("No fué posiblñe crear la tabla: Piezas\r\nError: "
                                    "EZSQLException\r\n",
                                    0),
            0u)
      << dialogos.Ultimo();
  const std::string archivo = CarpetaDiagnosticoBD() + "CreateTable_Piezas.sql";
  std::ifstream f(archivo);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str().rfind(d.Texto() + "\r\n\r\nEZSQLException: ", 0), 0u);
  f.close();
  std::remove(archivo.c_str());
  // Clearing the expected dialog keeps TearDown from failing the test.
  dialogos.mostrados.clear();
}

// Runs against a second server, whose port comes from FID_TEST_MYSQL_LC_PORT and which stores
// names in lower case. The reviser must still recognise the database and piezas as existing, so
// the second pass moves no counter.
TEST_F(Revisor, ServidorDeNombresEnMinusculasNoCreaNadaDosVeces) {
  ASSERT_GT(PuertoMinusculas(), 0) << "falta FID_TEST_MYSQL_LC_PORT";
  Conectar(PuertoMinusculas());
  TDBObjectDefinition d = PiezasConFecha();
  auto cambios = Revisar(d);
  EXPECT_EQ(cambios["Com_create_table"], 1);
  EXPECT_EQ(cambios["Com_create_db"], 1);
  cambios = Revisar(d);
  for (const auto& [k, v] : cambios) EXPECT_EQ(v, 0) << k;
  EXPECT_EQ(Filas("SHOW TABLES FROM " + std::string(kBD)).at(0).at(0), "piezas");
}

// A function whose body line ends with '|' is revised twice and still works, giving Doble(21) =
// 42. An existing InnoDB table is changed to MyISAM, and an index object revised twice exists only
// once.
TEST_F(Revisor, FuncionIndiceYMotor) {
  CrearBD();
  TDBObjectDefinition f;
  f.Tipo = otFuncion;
  f.Nombre = "Doble";
  f.Add("CREATE FUNCTION Doble(x INT) RETURNS INT DETERMINISTIC");
  f.Add("RETURN x * 2|");
  for (int vez = 0; vez < 2; ++vez)
    RevisarObjeto(CabinaPrueba(), kBD, "norvo", "31ago64", f, false, true);
  EXPECT_EQ(Filas(std::string("SELECT ") + kBD + ".Doble(21)").at(0).at(0), "42");

  Sql(std::string("CREATE TABLE ") + kBD +
      ".Piezas (ID int(11) NOT NULL auto_increment, Borrado TINYINT(1) UNSIGNED DEFAULT 0, "
      "Nombre varchar(30) DEFAULT NULL, PRIMARY KEY (ID)) ENGINE=InnoDB");
  TDBObjectDefinition d = Definicion({"`Nombre` varchar(30) default NULL,"});
  Revisar(d);
  EXPECT_NE(
      Filas(std::string("SHOW CREATE TABLE ") + kBD + ".Piezas").at(0).at(1).find("ENGINE=MyISAM"),
      std::string::npos);

  TDBObjectDefinition i;
  i.Tipo = otIndice;
  i.Nombre = "IDXNombre";
  i.Tabla = "Piezas";
  i.Add("CREATE INDEX IDXNombre ON Piezas (Nombre)");
  for (int vez = 0; vez < 2; ++vez)
    RevisarObjeto(CabinaPrueba(), kBD, "norvo", "31ago64", i, false, true);
  EXPECT_EQ(
      Filas(std::string("SHOW INDEX FROM ") + kBD + ".Piezas WHERE Key_name='IDXNombre'").size(),
      1u);
}
