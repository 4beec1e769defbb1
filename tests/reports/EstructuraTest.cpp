// Report tables made and brought up to date through the schema reviser.
#include <gtest/gtest.h>

#include <memory>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "db/NvoRevisaDB.h"
#include "db/ConexionSQL.h"
#include "reports/EstructuraBDOndaris.h"

namespace {

// A year no other test uses.
constexpr int kAnio = 2031;

// Runs each test twice: false uses the default test connection (port 0), and true uses the server
// on PuertoMinusculas(), which must be configured. The 2031 report database is dropped before and
// after each test, so every run starts without it.
class TablaDeReportes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    if (GetParam()) {
      ASSERT_GT(PuertoMinusculas(), 0) << "falta FID_TEST_MYSQL_LC_PORT";
    }
    con_.reset(ConexionPrueba(GetParam() ? PuertoMinusculas() : 0));
    DropBDReportes(con_.get(), kAnio);
  }
  void TearDown() override {
    if (con_) DropBDReportes(con_.get(), kAnio);
  }
  // Reads the column names of R03 in table order; the first field of each SHOW COLUMNS row is the
  // name.
  std::vector<std::string> Columnas() {
    std::vector<std::string> r;
    for (const auto& f : con_->Ejecutar("SHOW COLUMNS FROM REPORTES_ONDARIS_2031.R03").filas)
      r.push_back(std::get<TTexto>(f[0]).str());
    return r;
  }
  // Reads one MySQL global status counter. Tests take a value before a call and compare it after,
  // to count the CREATE or ALTER statements the call issued.
  long long Contador(const char* nombre) {
    const auto f = con_->Ejecutar(std::string("SHOW GLOBAL STATUS LIKE '") + nombre + "'").filas;
    return std::stoll(std::get<TTexto>(f.at(0).at(1)).str());
  }
  std::unique_ptr<TZConnection> con_;
  TDialogosGuion dialogos_;
};

// The expected column order of a freshly made report table.
const std::vector<std::string> kColumnas = {
    "ID",        "TS",         "Borrado", "Extra",    "Fecha",       "Tipo",
    "Clave",     "Interprete", "Titulo",  "Autor",    "FechaFin",    "Duracion",
    "TipoAudio", "Categoria",  "Archivo", "Contrato", "Fuente",      "Usuario",
    "Error",     "Siglas",     "Comando", "Cue",      "BassChannel", "VersionOndaris"};

}  // namespace

// Mode 1 creates the missing month table once. A second call on an up-to-date table issues no
// CREATE and no ALTER. It also leaves 7 indexes whose names start with "IDX" and shows no dialog.
TEST_P(TablaDeReportes, Modo1CreaLaTablaFaltanteYLuegoSoloPregunta) {
  const TDateTime marzo = EncodeDateTime(kAnio, 3, 15, 0, 0, 0, 0);
  const long long crear = Contador("Com_create_table");
  EXPECT_EQ(TablaReportes(con_.get(), 1, marzo), "REPORTES_ONDARIS_2031.R03");
  EXPECT_EQ(Columnas(), kColumnas);
  const long long alterar = Contador("Com_alter_table");
  EXPECT_EQ(TablaReportes(con_.get(), 1, marzo), "REPORTES_ONDARIS_2031.R03");
  EXPECT_EQ(Contador("Com_create_table") - crear, 1);
  EXPECT_EQ(Contador("Com_alter_table"), alterar);
  int indices = 0;
  for (const auto& f : con_->Ejecutar("SHOW INDEX FROM REPORTES_ONDARIS_2031.R03").filas)
    indices += std::get<TTexto>(f[2]).str().rfind("IDX", 0) == 0 ? 1 : 0;
  EXPECT_EQ(indices, 7);
  EXPECT_TRUE(dialogos_.mostrados.empty());
}

// After Titulo is dropped and Sobra added, mode 2 brings Titulo back at the end of the table and
// leaves Sobra out, as the expected list shows. It recreates Titulo's index once. A further call
// creates no table, index or database.
TEST_P(TablaDeReportes, Modo2DevuelveLaColumnaQueSeQuitoYNoCreaNadaDosVeces) {
  const TDateTime marzo = EncodeDateTime(kAnio, 3, 15, 0, 0, 0, 0);
  TablaReportes(con_.get(), 2, marzo);
  con_->Ejecutar("ALTER TABLE REPORTES_ONDARIS_2031.R03 DROP COLUMN Titulo, ADD COLUMN Sobra int");
  const long long crearTabla = Contador("Com_create_table");
  const long long crearIndice = Contador("Com_create_index");
  const long long crearBD = Contador("Com_create_db");
  TablaReportes(con_.get(), 2, marzo);
  auto esperadas = kColumnas;
  esperadas.erase(std::find(esperadas.begin(), esperadas.end(), "Titulo"));
  esperadas.push_back("Titulo");
  EXPECT_EQ(Columnas(), esperadas);
  // The index of the column returns with it.
  EXPECT_EQ(Contador("Com_create_index") - crearIndice, 1);
  TablaReportes(con_.get(), 2, marzo);
  EXPECT_EQ(Contador("Com_create_table"), crearTabla);
  EXPECT_EQ(Contador("Com_create_index") - crearIndice, 1);
  EXPECT_EQ(Contador("Com_create_db"), crearBD);
  EXPECT_TRUE(MostrarProgresoRevision());
  EXPECT_TRUE(dialogos_.mostrados.empty());
}

// Names the instances "Normal" and "Minusculas" after the parameter.
INSTANTIATE_TEST_SUITE_P(Servidores, TablaDeReportes, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Minusculas" : "Normal"; });
