/*
 * Checks how report listings are built and run. Month table names are derived from dates, and the
 * exact SQL text is built for a date range and filters. BuscaTramos finds announcement stretches
 * in the gaps between aired items. ListarReportes then runs against a MySQL server and fills a
 * memory table. The first four tests need no server. ListadoEnServidor drops the 2023–2025 report
 * databases before each test, and each test creates month tables and inserts rows before listing
 * into `mem_`. The last two tests check the program's listing against the statements run directly
 * and sorted by Fecha and ID.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "reports/EstructuraBDOndaris.h"
#include "reports/FidentesListado.h"

namespace {

TDateTime F(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(y, m, d, h, n, s, ms);
}

// By default only commercials are listed, with no announcements and no key filter.
TFiltrosListado Filtros(TDateTime desde, TDateTime hasta, bool com = true, bool otros = false,
                        bool loc = false, const std::string& clave = "") {
  TFiltrosListado f;
  f.desde = desde;
  f.hasta = hasta;
  f.comerciales = com;
  f.otros = otros;
  f.locuciones = loc;
  f.clave = clave;
  return f;
}

}  // namespace

// With mode 0 and no connection, only the name is derived from the year and month. Even 23:59:59
// on 31 December stays in R12.
TEST(NombresDeReportes, TablaDelDia) {
  EXPECT_EQ(TablaReportes(nullptr, 0, F(2024, 3, 31)), "REPORTES_ONDARIS_2024.R03");
  EXPECT_EQ(TablaReportes(nullptr, 0, F(2024, 4, 1)), "REPORTES_ONDARIS_2024.R04");
  EXPECT_EQ(TablaReportes(nullptr, 0, F(2023, 12, 31, 23, 59, 59)), "REPORTES_ONDARIS_2023.R12");
}

// The range always reaches the day after Hasta, so listing 31 March also reads R04, and 20 Dec–10
// Jan reads R12 of 2023 and R01 of 2024.
TEST(SentenciaDelListado, TablasDeLosDiasDelRango) {
  struct Caso {
    TDateTime desde, hasta;
    std::vector<std::string> tablas;
  } casos[] = {
      {F(2024, 3, 15), F(2024, 3, 15), {"REPORTES_ONDARIS_2024.R03"}},
      {F(2024, 3, 31), F(2024, 3, 31), {"REPORTES_ONDARIS_2024.R03", "REPORTES_ONDARIS_2024.R04"}},
      {F(2023, 12, 20), F(2024, 1, 10),
       {"REPORTES_ONDARIS_2023.R12", "REPORTES_ONDARIS_2024.R01"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(TablasDelRango(Filtros(c.desde, c.hasta)), c.tablas) << c.tablas.back();
}

TEST(SentenciaDelListado, TextoExacto) {
  // Desde carries 13:00, yet the statement starts at its date. The BETWEEN upper bound is the day
  // after Hasta. The quote and backslash in the key are escaped with backslashes.
  auto f = Filtros(F(2024, 3, 15, 13), F(2024, 3, 15), true, true, false, "O'B\\");
  EXPECT_EQ(SentenciaListado(f, TablasDelRango(f)),
            "(SELECT 1 as Seleccionado, Fecha, Clave, Titulo, Tipo, ID, TipoAudio, fechafin, "
            "Fuente, CASE tipo WHEN 1 THEN Interprete WHEN 4 THEN error WHEN 6 THEN Interprete "
            "ELSE comando END as Descripcion, "
            "IFNULL(TIMEDIFF(fechafin,fecha),SEC_TO_TIME(duracion)) as DurAire, Archivo\r\n"
            " FROM REPORTES_ONDARIS_2024.R03\r\n"
            " WHERE (Fecha BETWEEN '2024-03-15' AND '2024-03-16') AND \r\n"
            "       (Clave = 'O\\'B\\\\') AND \r\n"
            "       (Tipo = 1) AND \r\n"
            "       (TipoAudio IN (2,7,1,3,4,5,6,8)))\r\n"
            "ORDER BY Fecha, ID");
  // With only announcements, the report statement selects nothing through TipoAudio IN (-2). The
  // two month sub-selects are still joined by UNION ALL.
  f = Filtros(F(2024, 3, 31), F(2024, 3, 31), false, false, true);
  const std::string s = SentenciaListado(f, TablasDelRango(f));
  EXPECT_NE(s.find("(TipoAudio IN (-2)))"), std::string::npos);
  EXPECT_NE(s.find("R03\r\n WHERE"), std::string::npos);
  EXPECT_NE(s.find(") UNION ALL (SELECT"), std::string::npos);
  // The announcement query takes only start and end. It keeps rows whose Fuente is NULL and
  // excludes those from "BOTONES".
  EXPECT_EQ(SentenciaLocuciones(f, {"REPORTES_ONDARIS_2024.R03"}),
            "(SELECT ID, Fecha, fechafin\r\n FROM REPORTES_ONDARIS_2024.R03\r\n"
            " WHERE (Fecha BETWEEN '2024-03-31' AND '2024-04-01') AND \r\n"
            "       (Tipo = 1) AND \r\n       (TipoAudio <> 0) AND \r\n"
            "       (Fuente IS NULL OR Fuente <> \"BOTONES\")) ORDER BY Fecha, ID");
}

// Stretches run from midnight `d` to the first item, and from each item's end to the next start;
// gaps under 5 s are dropped. In case three, the item without end keeps the previous end of 10, so
// the gap runs 10–16. In case four, the 0–60 item covers the 10–20 one, and the 60–62 gap is only
// 2 s.
TEST(Locuciones, TramosEntreItems) {
  const TDateTime d = F(2024, 3, 15);
  // Converts seconds to a TDateTime day fraction.
  auto seg = [&](double s) { return d + s / 86400.0; };
  struct Caso {
    const char* nombre;
    std::vector<TItemAire> items;
    std::vector<std::pair<double, double>> tramos;  // seconds from midnight
  } casos[] = {
      {"4.9 segundos no cuentan", {{seg(4.9), true, seg(10)}, {seg(14.9), true, seg(20)}}, {}},
      {"5 segundos si", {{seg(5), true, seg(10)}, {seg(15), true, seg(20)}}, {{0, 5}, {10, 15}}},
      {"sin fin conserva el anterior", {{seg(0), true, seg(10)}, {seg(12), false, 0},
                                         {seg(16), true, seg(20)}}, {{10, 16}}},
      {"traslapes no hacen tramos", {{seg(0), true, seg(60)}, {seg(10), true, seg(20)},
                                      {seg(62), true, seg(70)}}, {}},
  };
  for (const auto& c : casos) {
    const auto r = BuscaTramos(d, c.items);
    ASSERT_EQ(r.size(), c.tramos.size()) << c.nombre;
    for (size_t i = 0; i < r.size(); ++i) {
      // Compares in seconds with a 1 ms tolerance.
      EXPECT_NEAR((r[i].inicio - d) * 86400, c.tramos[i].first, 1e-3) << c.nombre;
      EXPECT_NEAR((r[i].fin - d) * 86400, c.tramos[i].second, 1e-3) << c.nombre;
      EXPECT_LE(r[i].inicio, r[i].fin) << c.nombre;
    }
  }
}

class ListadoEnServidor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    con_.reset(ConexionPrueba());
    for (int y : {2023, 2024, 2025}) DropBDReportes(con_.get(), y);
    cuenta_.contrasena = "31ago64";
  }
  // Lists interactively, with the cabina supplied through a lambda, and writes the rows into
  // `mem_`.
  TResultadoListado Listar(const TFiltrosListado& f, const std::string& cabina = CabinaPrueba()) {
    return ListarReportes(f, true, [&] { return cabina; }, cuenta_, &mem_);
  }
  // Reduces each row of `mem_` to "day time title airtime", which makes the expectations readable.
  std::vector<std::string> Filas() {
    std::vector<std::string> r;
    for (mem_.First(); !mem_.Eof(); mem_.Next())
      r.push_back(FormatDateTime("dd hh:nn:ss", mem_.FieldByName("Fecha").AsDateTime()) + " " +
                  mem_.FieldByName("Titulo").AsString() + " " +
                  FormatDateTime("hh:nn:ss", mem_.FieldByName("DurAire").AsDateTime()));
    return r;
  }
  std::unique_ptr<TZConnection> con_;
  TCuentaReportes cuenta_;
  TMemTable mem_;
  TDialogosGuion dialogos_;
};

TEST_F(ListadoEnServidor, LimitesDeMesYAnio) {
  CrearTablaReportes(con_.get(), 2023, 12);
  CrearTablaReportes(con_.get(), 2024, 1);
  InsertarReportes(con_.get(), {{F(2023, 12, 31, 23, 59, 50), 30, 2, "A", "fin de año"},
                                {F(2024, 1, 1, 0, 0, 0), 30, 2, "B", "medianoche"},
                                {F(2024, 1, 2, 0, 0, 1), 30, 2, "C", "fuera"},
                                {F(2023, 12, 30, 23, 59, 59), 30, 2, "D", "antes"}});
  ASSERT_EQ(Listar(Filtros(F(2023, 12, 31), F(2024, 1, 1))), TResultadoListado::Listo)
      << dialogos_.Ultimo();
  // The day after Hasta starts exactly at its midnight: "fuera" at 00:00:01 is left out.
  EXPECT_EQ(Filas(), (std::vector<std::string>{"31 23:59:50 fin de año 00:00:30",
                                               "01 00:00:00 medianoche 00:00:30"}));
  // Listing the last day of December also reads January (both exist here).
  ASSERT_EQ(Listar(Filtros(F(2023, 12, 31), F(2023, 12, 31))), TResultadoListado::Listo);
  // The 31 December listing reads both tables and ends at 1 January 00:00:00 inclusive, giving
  // "fin de año" and "medianoche".
  EXPECT_EQ(Filas().size(), 2u);
}

TEST_F(ListadoEnServidor, ClaveConComillaYDiagonalExacta) {
  CrearTablaReportes(con_.get(), 2024, 3);
  InsertarReportes(con_.get(), {{F(2024, 3, 15, 10), 30, 2, "O'B\\1", "exacta"},
                                {F(2024, 3, 15, 11), 30, 2, "O'B1", "sin diagonal"},
                                {F(2024, 3, 15, 12), 30, 2, "O'B\\1x", "mas larga"},
                                {F(2024, 3, 15, 13), 30, 1, "O'B\\1", "cancion"}});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), true, false, false, "O'B\\1")),
            TResultadoListado::Listo);
  // The key is matched exactly, so the rows without the backslash or with an extra character are
  // left out. The type-1 row "cancion" appears only when `otros` is on.
  EXPECT_EQ(Filas(), (std::vector<std::string>{"15 10:00:00 exacta 00:00:30"}));
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), true, true, false, "O'B\\1")),
            TResultadoListado::Listo);
  EXPECT_EQ(Filas().size(), 2u);
}

TEST_F(ListadoEnServidor, SoloLocucionesYBotones) {
  CrearTablaReportes(con_.get(), 2024, 3);
  TFilaReporte boton{F(2024, 3, 15, 0, 0, 40), 10, 2, "BTN", "boton"};
  boton.fuente = "BOTONES";
  // A negative `segundos` leaves FechaFin empty. DurAire then comes from `duracion`, 20 s.
  TFilaReporte sinFin{F(2024, 3, 15, 0, 1, 30), -1, 1, "", "sin fin"};
  sinFin.duracion = 20;
  TFilaReporte tipo0{F(2024, 3, 15, 0, 0, 50), 5, 0, "", "tipo 0"};
  InsertarReportes(con_.get(), {{F(2024, 3, 15, 0, 0, 10), 20, 2, "A", "uno"},  // 00:10-00:30
                                boton, tipo0,
                                {F(2024, 3, 15, 0, 0, 34), 26, 1, "", "dos"},  // 4 s gap: none
                                {F(2024, 3, 15, 0, 1, 5), 20, 1, "", "tres"},  // 5 s gap: one
                                sinFin});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), false, false, true)),
            TResultadoListado::Listo);
  // 00:00-00:10 before the first item, 01:00-01:05, and 01:25-01:30 after "tres".
  EXPECT_EQ(Filas(), (std::vector<std::string>{"15 00:00:00 LOCUCIÓN 00:00:10",
                                               "15 00:01:00 LOCUCIÓN 00:00:05",
                                               "15 00:01:25 LOCUCIÓN 00:00:05"}));
  // Stretch rows carry ID and TipoAudio -1, Fuente "LOCUCIÓN" and a null Tipo.
  mem_.First();
  EXPECT_EQ(mem_.FieldByName("ID").AsInteger(), -1);
  EXPECT_EQ(mem_.FieldByName("TipoAudio").AsInteger(), -1);
  EXPECT_EQ(mem_.FieldByName("Fuente").AsString(), "LOCUCIÓN");
  EXPECT_TRUE(mem_.FieldByName("Tipo").IsNull());

  // With every kind: the button item and the item without end are listed among the stretches.
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), true, true, true)),
            TResultadoListado::Listo);
  // The type-0 row never appears. The button row is listed as a commercial even though it does not
  // end a stretch: 00:01:00–00:01:05 still follows "dos" ending at 01:00.
  const auto filas = Filas();
  EXPECT_EQ(filas, (std::vector<std::string>{
                       "15 00:00:00 LOCUCIÓN 00:00:10", "15 00:00:10 uno 00:00:20",
                       "15 00:00:34 dos 00:00:26", "15 00:00:40 boton 00:00:10",
                       "15 00:01:00 LOCUCIÓN 00:00:05", "15 00:01:05 tres 00:00:20",
                       "15 00:01:25 LOCUCIÓN 00:00:05", "15 00:01:30 sin fin 00:00:20"}));
}

// The aired file's path comes with each row as the automation wrote it, backslashes and all;
// announcement stretches have none.
TEST_F(ListadoEnServidor, ArchivoDelAnuncio) {
  CrearTablaReportes(con_.get(), 2024, 3);
  TFilaReporte spot{F(2024, 3, 15, 0, 0, 10), 20, 2, "A", "uno"};
  spot.archivo = "D:\\Audios\\Comerciales\\Spot 30 ñ.mp3";
  TFilaReporte unc{F(2024, 3, 15, 0, 0, 30), 20, 2, "B", "dos"};
  unc.archivo = "\\\\SRV\\Audios\\O'Brien.mp3";
  InsertarReportes(con_.get(), {spot, unc, {F(2024, 3, 15, 0, 0, 50), 10, 2, "C", "sin archivo"}});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), true, false, true)),
            TResultadoListado::Listo)
      << dialogos_.Ultimo();
  // A null Archivo is written as "NULL" so it can be told apart from an empty path.
  std::vector<std::string> archivos;
  for (mem_.First(); !mem_.Eof(); mem_.Next()) {
    TField& a = mem_.FieldByName("Archivo");
    archivos.push_back(mem_.FieldByName("Titulo").AsString() + ": " +
                       (a.IsNull() ? "NULL" : a.AsString()));
  }
  EXPECT_EQ(archivos, (std::vector<std::string>{
                          "LOCUCIÓN: NULL", "uno: D:\\Audios\\Comerciales\\Spot 30 ñ.mp3",
                          "dos: \\\\SRV\\Audios\\O'Brien.mp3", "sin archivo: NULL"}));
}

TEST_F(ListadoEnServidor, FuenteNulaCuentaEntreLosItems) {
  CrearTablaReportes(con_.get(), 2024, 3);
  // A NULL Fuente passes the "IS NULL" test in the announcement query, so this song fills
  // 00:30–02:00.
  TFilaReporte sinFuente{F(2024, 3, 15, 0, 0, 30), 90, 1, "", "sin fuente"};  // 00:30-02:00
  sinFuente.fuente = std::nullopt;
  InsertarReportes(con_.get(), {{F(2024, 3, 15, 0, 0, 10), 20, 2, "A", "uno"},  // 00:10-00:30
                                sinFuente,
                                {F(2024, 3, 15, 0, 2, 0), 20, 2, "B", "dos"}});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), true, false, true)),
            TResultadoListado::Listo)
      << dialogos_.Ultimo();
  // The song without origin fills 00:30-02:00: the only stretch is the one before "uno".
  EXPECT_EQ(Filas(),
            (std::vector<std::string>{"15 00:00:00 LOCUCIÓN 00:00:10", "15 00:00:10 uno 00:00:20",
                                      "15 00:02:00 dos 00:00:20"}));
}

TEST_F(ListadoEnServidor, ServidorConNombresEnMinusculas) {
  if (PuertoMinusculas() == 0)
    GTEST_SKIP() << "no hay servidor con lower_case_table_names=1 (FID_TEST_MYSQL_LC_PORT)";
  // On this server the database was created in lower case. The listing must still find March and
  // skip the missing April without a dialog.
  std::unique_ptr<TZConnection> lc(ConexionPrueba(PuertoMinusculas()));
  ASSERT_EQ(lc->Ejecutar("SELECT @@lower_case_table_names").filas[0][0], TValor(1LL));
  DropBDReportes(lc.get(), 2024);
  CrearTablaReportes(lc.get(), 2024, 3);
  InsertarReportes(lc.get(), {{F(2024, 3, 31, 12), 30, 2, "A", "ultimo dia"}});
  // March exists (stored as reportes_ondaris_2024.r03), April does not.
  const TResultadoListado r =
      Listar(Filtros(F(2024, 3, 31), F(2024, 3, 31)), CabinaPrueba(PuertoMinusculas()));
  // Dropped before the assertions, so a failing assertion does not leave the 2024 database behind.
  DropBDReportes(lc.get(), 2024);
  ASSERT_EQ(r, TResultadoListado::Listo) << dialogos_.Ultimo();
  EXPECT_EQ(Filas(), (std::vector<std::string>{"31 12:00:00 ultimo dia 00:00:30"}));
  EXPECT_TRUE(dialogos_.mostrados.empty()) << dialogos_.Ultimo();
}

// The mute server must be abandoned within the 2 s connection time, with 2 s of margin for the
// rest of the call.
TEST_F(ListadoEnServidor, ServidorMudoSeAbandonaEnElTiempoDeConexion) {
  TServidorMudo mudo;
  cuenta_.segundosConexion = 2;
  const std::string cabina = "127.0.0.1:" + std::to_string(mudo.Puerto());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15)), cabina),
            TResultadoListado::SinConexion);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2 + 2);
  EXPECT_EQ(dialogos_.Ultimo(), "No fué posible conectarse a " + cabina);
}

TEST_F(ListadoEnServidor, MesesSinTablaSeOmitenYSinNingunaSeAvisa) {
  CrearTablaReportes(con_.get(), 2024, 3);
  InsertarReportes(con_.get(), {{F(2024, 3, 31, 12), 30, 2, "A", "ultimo dia"}});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 31), F(2024, 3, 31))), TResultadoListado::Listo)
      << dialogos_.Ultimo();
  EXPECT_EQ(Filas().size(), 1u);
  EXPECT_TRUE(dialogos_.mostrados.empty());

  // Neither May table exists, so the result is SinReportes and `mem_` is left with no rows.
  EXPECT_EQ(Listar(Filtros(F(2024, 5, 1), F(2024, 5, 2))), TResultadoListado::SinReportes);
  EXPECT_EQ(mem_.RecordCount(), 0);
  EXPECT_EQ(dialogos_.Ultimo(), "No hay reportes para las fechas seleccionadas.");
}

TEST_F(ListadoEnServidor, ErrorDelServidorConservaLasFilas) {
  CrearTablaReportes(con_.get(), 2024, 3);
  InsertarReportes(con_.get(), {{F(2024, 3, 15, 12), 30, 2, "A", "uno"}});
  ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15))), TResultadoListado::Listo);
  // Dropping Interprete makes the listing statement fail on the server. The error dialog names the
  // column, and the rows from the previous listing stay in `mem_`.
  con_->Ejecutar("ALTER TABLE REPORTES_ONDARIS_2024.R03 DROP COLUMN Interprete");
  EXPECT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15))), TResultadoListado::ErrorServidor);
  EXPECT_NE(dialogos_.Ultimo().find("Interprete"), std::string::npos) << dialogos_.Ultimo();
  EXPECT_EQ(dialogos_.mostrados.back().tipo, "Error");
  EXPECT_EQ(Filas().size(), 1u);
}

TEST_F(ListadoEnServidor, MensajesDeConexionYTipo) {
  // With no kind chosen, nothing is queried. With `false` as the second argument and an empty
  // cabina, the user is asked for the computer name.
  EXPECT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), false, false, false)),
            TResultadoListado::SinTipo);
  EXPECT_EQ(dialogos_.Ultimo(), "No se ha seleccionado el tipo de audio a desplegar.");
  EXPECT_EQ(ListarReportes(Filtros(F(2024, 3, 15), F(2024, 3, 15)), false, [] { return ""; },
                           cuenta_, &mem_),
            TResultadoListado::SinConexion);
  EXPECT_EQ(dialogos_.Ultimo(), "Escriba el nombre de la computadora que tiene los reportes");
  // A closed port is reported as SinConexion within the 1 s connection time.
  cuenta_.segundosConexion = 1;
  const std::string cerrado = "127.0.0.1:" + std::to_string(PuertoCerrado());
  EXPECT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15)), cerrado),
            TResultadoListado::SinConexion);
  EXPECT_EQ(dialogos_.Ultimo(), "No fué posible conectarse a " + cerrado);
}

// The month sub-selects are joined with UNION ALL: across a year's end with a month missing the
// program lists exactly what the UNION statement lists, in its order, every field alike; with
// announcements, the report rows keep that order among them.
TEST_F(ListadoEnServidor, UnionAllListaLoMismoQueUnion) {
  // January 2024 has no table, so the range Nov–Feb spans three existing months across the year's
  // end.
  for (auto [y, m] : {std::pair{2023, 11}, {2023, 12}, {2024, 2}})
    CrearTablaReportes(con_.get(), y, m);
  std::vector<TFilaReporte> filas;
  int n = 0;
  for (TDateTime dia : {F(2023, 11, 15), F(2023, 11, 30), F(2023, 12, 31), F(2024, 2, 1),
                        F(2024, 2, 10)})
    for (int tipo : {1, 2, 4, 6, 7, 0}) {
      // Each row's time is spread over the day by n·97 mod 86000 seconds. 5 days by 6 kinds gives
      // 30 items, each inserted twice, so 60 rows. Leaving out kind 0 leaves the 50 expected.
      TFilaReporte f{dia + (n * 97 % 86000) / 86400.0, 30.5, tipo, "CLI" + std::to_string(n % 3),
                     "Titulo " + std::to_string(n % 4)};
      if (n % 5 == 0) f.archivo = "D:\\Audios\\spot " + std::to_string(n) + ".mp3";
      if (n % 4 == 0) {  // no FechaFin: DurAire from Duracion
        f.segundos = -1;
        f.duracion = 12;
      }
      filas.push_back(f);
      filas.push_back(f);  // the same item twice: two IDs, two rows
      ++n;
    }
  InsertarReportes(con_.get(), filas);
  const auto f = Filtros(F(2023, 11, 15), F(2024, 2, 10), true, true, false);
  // TablasExistentes drops the missing January table before the statement is built.
  std::string sql = SentenciaListado(f, TablasExistentes(con_.get(), TablasDelRango(f)));
  // Turns each " UNION ALL " (11 characters) into " UNION ". The duplicated items have different
  // IDs, so no row collapses.
  for (size_t p = sql.find(" UNION ALL "); p != std::string::npos; p = sql.find(" UNION ALL "))
    sql.replace(p, 11, " UNION ");
  std::unique_ptr<TNVOZQuery> antes(NuevoQry(con_.get(), sql, nullptr));
  auto texto = [](TDataSet& d) {
    std::string r;
    for (int i = 0; i < d.FieldCount(); ++i) r += d.Fields(i).AsString() + "|";
    return r;
  };
  std::vector<std::string> esperado;
  for (antes->First(); !antes->Eof(); antes->Next()) esperado.push_back(texto(*antes));
  ASSERT_EQ(esperado.size(), 50u);  // every kind but 0, twice each

  ASSERT_EQ(Listar(f), TResultadoListado::Listo) << dialogos_.Ultimo();
  std::vector<std::string> listado;
  for (mem_.First(); !mem_.Eof(); mem_.Next()) listado.push_back(texto(mem_));
  EXPECT_EQ(listado, esperado);

  // With announcements added, Fecha must never decrease. Removing the ID -1 rows must leave
  // exactly the UNION listing, in order.
  ASSERT_EQ(Listar(Filtros(F(2023, 11, 15), F(2024, 2, 10), true, true, true)),
            TResultadoListado::Listo);
  std::vector<std::string> sinLocuciones;
  int locuciones = 0;
  TDateTime anterior = 0;
  for (mem_.First(); !mem_.Eof(); mem_.Next()) {
    EXPECT_LE(anterior, mem_.FieldByName("Fecha").AsDateTime());
    anterior = mem_.FieldByName("Fecha").AsDateTime();
    if (mem_.FieldByName("ID").AsInteger() == -1)
      ++locuciones;
    else
      sinLocuciones.push_back(texto(mem_));
  }
  EXPECT_EQ(sinLocuciones, esperado);
  EXPECT_GT(locuciones, 5);
}

// The listing walked in one statement puts each stretch where sorting the listing and the
// stretches of the air's own statement by Fecha and ID puts it, on an irregular day: items
// overlapping, without end, at the same second, button and type-0 rows, for each filter.
TEST_F(ListadoEnServidor, UnaSentenciaOrdenaComoLasDos) {
  CrearTablaReportes(con_.get(), 2024, 3);
  std::vector<TFilaReporte> filas;
  unsigned semilla = 7;
  // A fixed linear congruential sequence seeded with 7, so the irregular day is the same on every
  // run.
  auto azar = [&semilla](unsigned n) {
    semilla = semilla * 1103515245u + 12345u;
    return (semilla >> 8) % n;
  };
  double t = 3;
  for (int i = 0; i < 400; ++i) {
    const int tipos[] = {1, 2, 2, 4, 6, 7, 0, 3};
    TFilaReporte f{F(2024, 3, 15) + t / 86400.0, 5.0 + azar(60), tipos[azar(8)],
                   "CLI" + std::to_string(azar(3)), "T" + std::to_string(i)};
    if (azar(6) == 0) f.segundos = -1;  // no FechaFin
    if (azar(7) == 0) f.fuente = "BOTONES";
    if (azar(9) == 0) f.fuente = std::nullopt;
    filas.push_back(f);
    // Next start: at the same second, inside this item, just after it or after a gap.
    const unsigned paso = azar(4);
    // `paso` picks the next start. 0 is the same second. 1 is 2 s later, inside the item, since
    // durations are at least 5 s. 2 is the item's end, and 3 is after a gap of 3–22 s. When
    // `segundos` is -1, these offsets use -1 as they stand.
    t += paso == 0 ? 0 : (paso == 1 ? 2 : (paso == 2 ? f.segundos : f.segundos + 3 + azar(20)));
  }
  InsertarReportes(con_.get(), filas);

  struct TCaso {
    bool com, otros;
    std::string clave;
  };
  // Five filter sets, the last with no report kind, so the listing holds announcements only.
  for (const TCaso& c : {TCaso{true, false, ""}, TCaso{false, true, ""}, TCaso{true, true, ""},
                         TCaso{true, true, "CLI1"}, TCaso{false, false, ""}}) {
    const auto f = Filtros(F(2024, 3, 15), F(2024, 3, 15), c.com, c.otros, true, c.clave);
    const auto tablas = TablasExistentes(con_.get(), TablasDelRango(f));
    struct TFila {
      double fecha;
      long long id;
      std::string texto;
    };
    auto texto = [](double fecha, long long id, const std::string& titulo, double dur) {
      return FormatDateTime("hh:nn:ss.zzz", fecha) + " " + std::to_string(id) + " " + titulo +
             " " + FormatDateTime("hh:nn:ss", dur);
    };
    // As the listing was made before: its statement, then the air's, then sorted.
    std::vector<TFila> esperado;
    // With no report kind there is no report statement to run, and the expected rows are only the
    // stretches.
    if (c.com || c.otros) {
      std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), SentenciaListado(f, tablas), nullptr));
      for (q->First(); !q->Eof(); q->Next())
        esperado.push_back({q->FieldByName("Fecha").AsFloat(), q->FieldByName("ID").AsLargeInt(),
                            texto(q->FieldByName("Fecha").AsFloat(),
                                  q->FieldByName("ID").AsLargeInt(),
                                  q->FieldByName("Titulo").AsString(),
                                  SoloHora(q->FieldByName("DurAire").AsFloat()))});
    }
    std::vector<TItemAire> items;
    con_->Recorrer(SentenciaLocuciones(f, tablas), [&](const std::vector<TValor>& v) {
      // v[1] is Fecha and v[2] is fechafin. A null end leaves `tieneFin` false and `fechaFin` at
      // 0.
      TItemAire it{std::get<double>(v[1]), std::holds_alternative<double>(v[2]), 0};
      if (it.tieneFin) it.fechaFin = std::get<double>(v[2]);
      items.push_back(it);
    });
    for (const TTramo& tr : BuscaTramos(F(2024, 3, 15), items))
      esperado.push_back({tr.inicio, -1, texto(tr.inicio, -1, "LOCUCIÓN", tr.fin - tr.inicio)});
    // Sorts stably by Fecha, then ID, so a stretch with ID -1 comes before a report row at the
    // same instant.
    std::stable_sort(esperado.begin(), esperado.end(), [](const TFila& a, const TFila& b) {
      return a.fecha != b.fecha ? a.fecha < b.fecha : a.id < b.id;
    });
    std::vector<std::string> textos;
    for (const auto& e : esperado) textos.push_back(e.texto);

    if (!c.com && !c.otros) {
      // Announcements alone: only the stretches.
      ASSERT_EQ(Listar(Filtros(F(2024, 3, 15), F(2024, 3, 15), false, false, true)),
                TResultadoListado::Listo);
    } else {
      ASSERT_EQ(Listar(f), TResultadoListado::Listo) << dialogos_.Ultimo();
    }
    std::vector<std::string> listado;
    for (mem_.First(); !mem_.Eof(); mem_.Next())
      listado.push_back(texto(mem_.FieldByName("Fecha").AsFloat(),
                              mem_.FieldByName("ID").AsLargeInt(),
                              mem_.FieldByName("Titulo").AsString(),
                              mem_.FieldByName("DurAire").AsFloat()));
    // Guards against a day so sparse that the order check would prove little.
    EXPECT_GT(textos.size(), 20u);
    EXPECT_EQ(listado, textos) << c.com << c.otros << c.clave;
  }
}
