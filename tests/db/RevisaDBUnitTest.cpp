// Building definitions, the network identity and the activity log on the local settings file;
// no server needed.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "TestSupport.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"

// IniciarTabla replaces whatever Lineas held, so the stray "sobra" line is gone. The last argument
// asks for a temporary table, and each flag appends its standard column line in a fixed order: ID,
// primary key, TS, Borrado, Extra.
TEST(DefinicionDeTabla, IniciarTablaTemporalSoloFueraDeModoDebug) {
  TDBObjectDefinition d;
  d.Add("sobra");
  IniciarTabla(d, "Tmp", ceID | ceLlavePrimaria | ceTS | ceBorrado | ceExtra, true);
  EXPECT_EQ(d.Lineas,
            (TStringList{"CREATE TEMPORARY TABLE Tmp (", "ID int(11) NOT NULL auto_increment,",
                         "PRIMARY KEY  (ID),",
                         "TS TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,",
                         "Borrado TINYINT(1) UNSIGNED DEFAULT 0,", "Extra BLOB NULL,"}));
  EXPECT_EQ(d.Nombre, "Tmp");
  // Debug mode is global state, so it is switched off again right after the call. While it is on,
  // the temporary request is dropped and a plain CREATE TABLE is written.
  PonerModoDebug(true);
  IniciarTabla(d, "Tmp", ceTS, true);
  PonerModoDebug(false);
  EXPECT_EQ(d.Lineas, (TStringList{"CREATE TABLE Tmp (",
                                   "TS TIMESTAMP NULL DEFAULT "
                                   "CURRENT_TIMESTAMP ON UPDATE "
                                   "CURRENT_TIMESTAMP,"}));
  // A standard line already there (any case, blanks around) is not added twice.
  d.Lineas = {"CREATE TABLE X (", "  id INT(11) NOT NULL AUTO_INCREMENT,  "};
  // The existing id line differs only in case and surrounding blanks, so just the PRIMARY KEY line
  // is added, leaving three lines.
  AgregarColumnasEstandar(d, ceID | ceLlavePrimaria);
  EXPECT_EQ(d.Lineas.size(), 3u);
}

// Each call appends the column line, adding the comma when it is missing, and then its index line,
// named after the column without backticks. It returns the position of that index line: 1, then 3.
// A bare name with no type gives -1 and adds nothing.
TEST(DefinicionDeTabla, AgregarColumnaConIndice) {
  TDBObjectDefinition d;
  EXPECT_EQ(AgregarColumnaConIndice(d, "`Fecha`", "datetime default NULL", tiNormal), 1);
  EXPECT_EQ(AgregarColumnaConIndice(d, "Titulo varchar(200) default NULL,", tiFullText), 3);
  EXPECT_EQ(AgregarColumnaConIndice(d, "Clave", tiUnico), -1);
  EXPECT_EQ(d.Lineas, (TStringList{"`Fecha` datetime default NULL,", "INDEX IDXFecha(Fecha),",
                                   "Titulo varchar(200) default NULL,",
                                   "FULLTEXT INDEX IDXTitulo(Titulo),"}));
}

// TerminarTabla leaves the last column without a comma and every earlier one with a comma. It
// places ")" right after the columns and appends only those of the COLLATE and ENGINE options not
// already written.
TEST(DefinicionDeTabla, TerminarTabla) {
  struct Caso {
    TStringList lineas, esperadas;
  } casos[] = {
      // Last column ending in "," and no closing line.
      {{"CREATE TABLE T (", "A int,", "B int,"},
       {"CREATE TABLE T (", "A int,", "B int", ")", "COLLATE='utf8_general_ci'", "ENGINE=MyISAM;"}},
      // Missing commas added; the closing goes before the options already written.
      {{"CREATE TABLE T (", "A int", "B int  ", "ENGINE=InnoDB;"},
       {"CREATE TABLE T (", "A int,", "B int", ")", "ENGINE=InnoDB;", "COLLATE='utf8_general_ci'"}},
      // Already closed.
      {{"CREATE TABLE T (", "A int,", ")", "COLLATE='utf8_general_ci'", "ENGINE=MyISAM;"},
       {"CREATE TABLE T (", "A int", ")", "COLLATE='utf8_general_ci'", "ENGINE=MyISAM;"}},
  };
  for (const auto& c : casos) {
    TDBObjectDefinition d;
    d.Lineas = c.lineas;
    TerminarTabla(d);
    // The joined input lines name the failing case.
    EXPECT_EQ(d.Lineas, c.esperadas) << JoinLines(c.lineas, " | ");
  }
}

// Both values depend on the machine, so either a well-formed result or the function's fallback is
// accepted: the error text for the IP, an empty string for the MAC.
TEST(IdentidadDeRed, FormasDeLaIPYLaMAC) {
  const std::string ip = IPDeLaPC();
  EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")) ||
              ip == "Error al obtener la IP de la PC")
      << ip;
  const std::string mac = MACDeLaPC();
  EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}")))
      << mac;
}

namespace {

// SetUp makes a local Config.db holding only an Estaciones table and sets it as the default
// connection. ActivityLog is not created here, so the rows Acciones reads come from a table the
// logging code makes. OlvidarActivityLog clears the remembered log state before and after each
// test.
class ActividadLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    CrearSqlite(dir_ / "Config.db", "CREATE TABLE Estaciones (ID INTEGER PRIMARY KEY)");
    con_.reset(ConexionSqlite(dir_ / "Config.db"));
    SetDefaultConnection(con_.get());
    OlvidarActivityLog();
  }
  // The default connection is cleared before con_ is destroyed, so no global pointer outlives the
  // connection.
  void TearDown() override {
    SetDefaultConnection(nullptr);
    OlvidarActivityLog();
  }
  // Returns the logged actions in insertion order; std::get throws if a value is not text.
  std::vector<std::string> Acciones() {
    std::vector<std::string> r;
    for (const auto& f : con_->Ejecutar("SELECT Accion FROM ActivityLog ORDER BY ID").filas)
      r.push_back(std::get<TTexto>(f[0]).str());
    return r;
  }
  // Declared before con_, so the connection is destroyed first, while the folder object still
  // exists.
  TCarpetaTemporal dir_;
  std::unique_ptr<TZConnection> con_;
};

}  // namespace

TEST_F(ActividadLocal, MuestraErroresDejaSuRenglonEnConfigDb) {
  TDialogosGuion dialogos;
  // The scripted answers are consumed in order across both calls.
  dialogos.respuestas = {mrNo, mrYes, mrOk};
  // The first call takes mrNo on the question, so its errors are logged as not viewed.
  EXPECT_EQ(MuestraErrores("- Falla 'uno'.", "¿Ver los errores?", "Errores", false, "Vea:"), 2);
  // The second call takes mrYes and then mrOk, and returns that mrOk; its errors are logged as
  // notified.
  EXPECT_EQ(MuestraErrores("- Falla dos.", "¿Ver los errores?", "Errores", false, "Vea:"), mrOk);
  // Each action joins its lead-in and the error text with \r\n and keeps the quotes in the text as
  // written.
  EXPECT_EQ(Acciones(), (std::vector<std::string>{
                            "El usuario eligió no ver los siguientes errores: \r\n- Falla 'uno'.",
                            "Se notificó al usuario de errores: \r\n- Falla dos."}));
  // A row carries the product name and the program version; Objeto is NULL when no object is
  // given.
  const auto f = con_->Ejecutar("SELECT Programa, Version, Objeto FROM ActivityLog").filas.at(0);
  EXPECT_EQ(std::get<TTexto>(f[0]).str(), NombreDelProducto());
  EXPECT_EQ(std::get<TTexto>(f[1]).str(), VersionDelPrograma());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(f[2]));
}

// With no default connection there is nowhere to write the row, yet MuestraErrores still returns
// mrOk. The empty question means there is no yes/no step, so the list of lines is the only dialog.
TEST_F(ActividadLocal, SinRegistroPosibleLosErroresSeMuestranIgualYQuedaEnElLog) {
  SetDefaultConnection(nullptr);
  TDialogosGuion dialogos;
  EXPECT_EQ(MuestraErrores("- Falla.", "", "Errores", false, "Vea:"), mrOk);
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.mostrados[0].tipo, "Lineas");
}
