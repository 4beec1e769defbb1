/*
 * Tests the station helpers against a Config.db built in a temporary folder: the order of the
 * station list, reading and writing a station's RutaGuardar, lookup by name or ID, the error for a
 * missing or non-database file, and the output folder each station gets in one run. The first two
 * tests build their own folder; the third works on names alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AppPrueba.h"
#include "app/FidentesEstaciones.h"
#include "db/NvoDBUtils.h"

TEST(Estaciones, LeeYGuardaRutasSinCambiarlas) {
  TCarpetaTemporal t;
  // Two stations whose names differ only in case, neither with a save folder.
  CrearConfigDb(t / "Config.db", {{"radio b", "h1", "/a", ""}, {"Radio B", "h2", "/b", ""}});
  std::unique_ptr<TZConnection> c(AbrirConfigDb(t / "Config.db"));
  std::unique_ptr<TNVOZQuery> lista(NuevoQry(c.get(), kSqlListaEstaciones, nullptr));
  ASSERT_EQ(lista->RecordCount(), 2);
  EXPECT_EQ(lista->FieldByName("Nombre").AsString(), "Radio B");  // upper case sorts first
  const int id = lista->FieldByName("ID").AsInteger();

  EXPECT_EQ(LeerCampoEstacion(c.get(), id, "RutaGuardar"), "");  // NULL reads empty
  // Backslashes, both quote kinds and non-ASCII letters must come back byte for byte.
  for (const std::string carpeta : {"C:\\Grabaciones\\", "/srv/it's \"here\"/", "/año/ñ\\x"}) {
    GuardarRutaGuardar(c.get(), id, carpeta);
    EXPECT_EQ(LeerCampoEstacion(c.get(), id, "RutaGuardar"), carpeta);
  }
  // An ID with no row reads as empty, and writing to it does not throw.
  EXPECT_EQ(LeerCampoEstacion(c.get(), 999, "CabinaIP"), "");
  EXPECT_NO_THROW(GuardarRutaGuardar(c.get(), 999, "/x"));

  std::string nombre;
  EXPECT_EQ(BuscarEstacion(c.get(), "Radio B", &nombre), id);
  // The ID given as text also finds the station and fills the stored name.
  EXPECT_EQ(BuscarEstacion(c.get(), std::to_string(id), &nombre), id);
  EXPECT_EQ(nombre, "Radio B");
  // A mere prefix matches nothing; the name pointer may be null.
  EXPECT_EQ(BuscarEstacion(c.get(), "radio", nullptr), -1);
}

TEST(Estaciones, ArchivoFaltanteOInvalidoSeNombra) {
  TCarpetaTemporal t;
  try {
    AbrirConfigDb(t / "Config.db");
    FAIL();
  } catch (const EZSQLException& e) {
    // The message must name the path, so the user knows which file failed.
    EXPECT_NE(std::string(e.what()).find(t / "Config.db"), std::string::npos) << e.what();
  }
  // A plain text file is not a database, so opening it throws as well.
  std::ofstream(t / "basura.db") << "esto no es una base de datos";
  EXPECT_THROW(AbrirConfigDb(t / "basura.db"), EZSQLException);
}

// The folders of one `generar --todas --salida CARPETA`, in the run's order: each station its
// own, without regard to case (CARPETA may be a Windows share), and none outside CARPETA.
TEST(Estaciones, CarpetasDistintasDentroDeLaSalida) {
  struct Caso {
    std::vector<TEstacionVigente> estaciones;
    std::vector<std::string> carpetas;
  } casos[] = {
      {{{1, "Radio-FM"}, {2, "Radio/FM"}}, {"Radio-FM", "Radio-FM (2)"}},
      {{{1, "Radio-FM"}, {2, "Radio-FM (2)"}, {3, "Radio/FM"}},
       {"Radio-FM", "Radio-FM (2)", "Radio-FM (3)"}},
      {{{1, "RADIO"}, {2, "radio"}, {3, " Radio "}}, {"RADIO", "radio (2)", "Radio (3)"}},
      {{{1, "Ñandú"}, {2, "ÑANDÚ"}}, {"Ñandú", "ÑANDÚ (2)"}},
      {{{7, ".."}, {8, " . "}, {9, "a/b/.."}, {3, "Estación 7"}},
       {"Estación 7", "Estación 8", "a-b-..", "Estación 7 (2)"}},
      {{{1, "../x"}, {2, "/"}}, {"..-x", "-"}},
  };
  for (const auto& c : casos) {
    // The first expected folder tells which case failed.
    EXPECT_EQ(CarpetasDeEstaciones(c.estaciones), c.carpetas) << c.carpetas.front();
  }
}
