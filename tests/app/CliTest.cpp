#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "app/FidentesCli.h"
#include "app/FidentesConfig.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

TEST(LineaDeComandos, ListarComoLaVentana) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  // The aired file comes with the row, but the listing's columns stay as scripts know them.
  TFilaReporte coca{EncodeDateTime(2024, 3, 15, 0, 0, 10), 5, 2, "COCA", "Spot"};
  coca.archivo = "D:\\Audios\\Coca.mp3";
  InsertarReportes(con.get(), {coca, {EncodeDateTime(2024, 3, 15, 0, 0, 15), 5, 1, "", "Cancion"}});
  con->Ejecutar(
      "INSERT INTO REPORTES_ONDARIS_2024.R03 (Fecha, Tipo, Clave, Titulo, TipoAudio, "
      "Fuente) VALUES ('2024-03-15 00:00:40', 1, 'NUL', NULL, 2, 'PAUTA')");
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio 98.5 FM", CabinaPrueba(), "/logger", ""}});
  const std::string base = "listar --config " + Citar(t / "Config.db") +
                           " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15";

  TSalidaCli r = Fidentes(base + " --comerciales --locuciones");
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(r.salida,
            "Seleccionado\tFecha\tClave\tDuracion\tDescripcion\tTitulo\tFuente\tTipoAudio\tID\n"
            "1\t15/03/2024 00:00:00\t\t00:00:10\tLOCUCIÓN\tLOCUCIÓN\tLOCUCIÓN\t-1\t-1\n"
            "1\t15/03/2024 00:00:10\tCOCA\t00:00:05\tInterprete\tSpot\tPAUTA\t2\t1\n"
            "1\t15/03/2024 00:00:20\t\t00:00:20\tLOCUCIÓN\tLOCUCIÓN\tLOCUCIÓN\t-1\t-1\n"
            "1\t15/03/2024 00:00:40\tNUL\t\t\t\tPAUTA\t2\t3\n");

  r = Fidentes(base + " --otros --clave ''");
  EXPECT_EQ(r.estado, 0);
  EXPECT_NE(r.salida.find("\tCancion\t"), std::string::npos);

  r = Fidentes(base);
  EXPECT_EQ(r.estado, 2);
  EXPECT_EQ(r.errores, "No se ha seleccionado el tipo de audio a desplegar.\n");
  EXPECT_EQ(r.salida, "");

  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  CrearConfigDb(t / "Otra.db", {{"Caida", caida, "/logger", ""}});
  r = Fidentes("listar --config " + Citar(t / "Otra.db") +
               " --estacion Caida --desde 2024-03-15 --hasta 2024-03-15 --comerciales");
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.errores.find("No fué posible conectarse a " + caida), std::string::npos);

  r = Fidentes("listar --config " + Citar(t / "Config.db") +
               " --estacion Nadie --desde 2024-03-15 --hasta 2024-03-15 --comerciales");
  EXPECT_EQ(r.estado, 2);
  EXPECT_EQ(Fidentes("--version").salida, "fidentes " FID_TEST_VERSION "\n");
  EXPECT_EQ(Fidentes("--help").estado, 0);
  EXPECT_EQ(Fidentes("listar --desde").estado, 2);
}

TEST(LineaDeComandos, ListarPorLocalhostYPorPuerto) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{EncodeDateTime(2024, 3, 15, 9, 0, 0), 5, 2, "COCA", "Spot"}});
  TCarpetaTemporal t;
  const std::string puerto = std::to_string(MysqlPort());
  // "localhost" goes over TCP to 127.0.0.1, so the port counts (a socket file would not).
  CrearConfigDb(t / "Config.db", {{"Local", "localhost:" + puerto, "/logger", ""},
                                  {"Por IP", "127.0.0.1:" + puerto, "/logger", ""}});
  for (const std::string estacion : {"Local", "'Por IP'"}) {
    const TSalidaCli r =
        Fidentes("listar --config " + Citar(t / "Config.db") + " --estacion " + estacion +
                 " --desde 2024-03-15 --hasta 2024-03-15 --comerciales");
    EXPECT_EQ(r.estado, 0) << estacion << ": " << r.errores;
    EXPECT_NE(r.salida.find("1\t15/03/2024 09:00:00\tCOCA\t00:00:05\t"), std::string::npos)
        << estacion << ": " << r.salida;
  }
  DropBDReportes(con.get(), 2024);
}

// Days a scheduled command can name without date arithmetic.
TEST(Argumentos, DiasRelativos) {
  const TDateTime hoy = EncodeDateTime(2024, 3, 1, 13, 45, 0);
  struct Caso {
    std::string texto;
    bool valido;
    TDateTime dia;
  } casos[] = {
      {"hoy", true, EncodeDate(2024, 3, 1)},
      {"ayer", true, EncodeDate(2024, 2, 29)},
      {"-0", true, EncodeDate(2024, 3, 1)},
      {"-1", true, EncodeDate(2024, 2, 29)},
      {"-366", true, EncodeDate(2023, 3, 1)},
      {"2024-02-29", true, EncodeDate(2024, 2, 29)},
      {"-36501", false, 0},
      {"-99999999999", false, 0},
      {"-", false, 0},
      {"-1d", false, 0},
      {"+1", false, 0},
      {"Hoy", false, 0},
      {"2024-02-30", false, 0},
      {"", false, 0},
  };
  for (const auto& c : casos) {
    TDateTime dia = -1;
    EXPECT_EQ(LeerDia(c.texto, hoy, dia), c.valido) << c.texto;
    if (c.valido) {
      EXPECT_EQ(dia, c.dia) << c.texto;
    }
  }
}

// What the command line decides before reaching any server.
TEST(Argumentos, AyudaDebugYFechas) {
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio", "127.0.0.1", "/logger", ""}});
  const std::string config = " --config " + Citar(t / "Config.db");

  for (const std::string comando : {"listar", "generar", "actualizar"}) {
    SCOPED_TRACE(comando);
    const TSalidaCli r = Fidentes(comando + " --help");
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(r.salida.rfind("Uso:\n  fidentes " + comando + " ", 0), 0u) << r.salida;
    EXPECT_EQ(r.errores, "");
  }

  // DEBUG anywhere: the command still runs, and the debug log is written.
  const std::string logs = CarpetaDelPrograma() + "LOGS";
  std::filesystem::remove_all(logs);
  struct Caso {
    std::string args;
    int estado;
    std::string errores;
  } casos[] = {
      {"DEBUG --version", 0, ""},
      {"--version -debug", 0, ""},
      {"listar" + config + " --estacion Nadie --desde 2024-03-15 --hasta 2024-03-15 DEBUG", 2,
       "No existe la estación Nadie.\n"},
      {"/Debug listar" + config + " --estacion Nadie --desde 2024-03-15 --hasta 2024-03-15", 2,
       "No existe la estación Nadie.\n"},
      {"listar" + config + " --estacion Radio --desde 2024-03-16 --hasta 2024-03-15 --comerciales",
       2, "La fecha de --desde (2024-03-16) es posterior a la de --hasta (2024-03-15).\n"},
      {"listar" + config + " --estacion Radio --desde hoy --hasta ayer --comerciales", 2,
       "La fecha de --desde (hoy) es posterior a la de --hasta (ayer).\n"},
      {"listar" + config + " --estacion Radio --desde mañana --hasta hoy --comerciales", 2,
       "Las fechas se escriben AAAA-MM-DD, hoy, ayer o -N (N días antes de hoy).\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args);
    const TSalidaCli r = Fidentes(c.args);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(r.errores, c.errores);
    if (c.estado == 0) {
      EXPECT_EQ(r.salida, "fidentes " FID_TEST_VERSION "\n");
    }
  }
  EXPECT_TRUE(std::filesystem::exists(logs));
  std::filesystem::remove_all(logs);
}

// A report server that freezes in the middle of a listing (SIGSTOP) is given up after
// [REPORTES] SegundosLectura, with the usual message; limits of 0 or below mean the defaults.
TEST(LineaDeComandos, UnServidorCongeladoNoDetieneElListado) {
  TServidorPropio servidor;
  std::unique_ptr<TZConnection> con(ConexionPrueba(servidor.Puerto()));
  CrearTablaReportes(con.get(), 2024, 3);
  std::vector<TFilaReporte> filas;
  for (int i = 0; i < 100; ++i)
    filas.push_back(
        {EncodeDateTime(2024, 3, 15, 9, 0, 0) + i * 60 / 86400.0, 5, 2, "COCA", "Spot"});
  InsertarReportes(con.get(), filas);
  // Each row takes a moment, so the listing is still running when the server freezes.
  con->Ejecutar("RENAME TABLE REPORTES_ONDARIS_2024.R03 TO REPORTES_ONDARIS_2024.R03_datos");
  con->Ejecutar(
      "CREATE VIEW REPORTES_ONDARIS_2024.R03 AS SELECT * FROM REPORTES_ONDARIS_2024.R03_datos "
      "WHERE SLEEP(0.05) = 0");
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio", CabinaPrueba(servidor.Puerto()), "/logger", ""}});
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  TIniFile(ini).WriteString("REPORTES", "SegundosLectura", "2");

  auto listado = std::async(std::launch::async, [&] {
    const auto inicio = std::chrono::steady_clock::now();
    TSalidaCli r =
        Fidentes("listar --config " + Citar(t / "Config.db") +
                 " --estacion Radio --desde 2024-03-15 --hasta 2024-03-15" + " --comerciales");
    return std::make_pair(r, std::chrono::steady_clock::now() - inicio);
  });
  // Frozen as soon as the listing's statement runs.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool corriendo = false;
  while (!corriendo && std::chrono::steady_clock::now() < limite) {
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(con.get(),
                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                 "WHERE INFO LIKE '%R03%' AND INFO NOT LIKE '%PROCESSLIST%' "
                 "AND INFO NOT LIKE '%information_schema.TABLES%'",
                 nullptr));
    corriendo = q->Fields(0).AsInteger() > 0;
    if (!corriendo) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(corriendo);
  servidor.Congelar();
  ASSERT_EQ(listado.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto [r, tardo] = listado.get();
  servidor.Reanudar();
  TIniFile(ini).WriteString("REPORTES", "SegundosLectura", "");
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.errores, "");
  EXPECT_EQ(r.salida, "");
  EXPECT_GE(tardo, std::chrono::seconds(2));
  EXPECT_LT(tardo, std::chrono::seconds(30));
}

TEST(Argumentos, LimitesDelServidorDeReportes) {
  const std::string ini = RutaIniDelPrograma();
  struct Caso {
    std::string conexion, lectura;
    int segundosConexion, segundosLectura;
  } casos[] = {{"", "", 5, 300}, {"0", "0", 5, 300}, {"-3", "-1", 5, 300}, {"12", "900", 12, 900}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.conexion + "/" + c.lectura);
    TIniFile(ini).WriteString("REPORTES", "SegundosConexion", c.conexion);
    TIniFile(ini).WriteString("REPORTES", "SegundosLectura", c.lectura);
    const TCuentaReportes cuenta = LeerCuentaReportes();
    EXPECT_EQ(cuenta.segundosConexion, c.segundosConexion);
    EXPECT_EQ(cuenta.segundosLectura, c.segundosLectura);
  }
  std::filesystem::remove(ini);
}

// The audio check's options and setting are refused before any server is reached; the search
// is read only when the check is asked for.
TEST(Argumentos, ComprobarYCorregirReloj) {
  TCarpetaTemporal t;
  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  CrearConfigDb(t / "Config.db", {{"Radio", caida, "/logger", ""}});
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  const std::string base = "generar --config " + Citar(t / "Config.db") +
                           " --estacion Radio --desde 2024-03-15 --hasta 2024-03-15 "
                           "--comerciales --salida " +
                           Citar(t / "salida");
  const std::string soloConComprobar =
      "--corregir-reloj se usa junto con --comprobar: el reloj se mide al comprobar el audio.\n";
  auto busquedaMala = [&](const std::string& valor) {
    return "El valor de Busqueda (sección [COMPROBACION] de " + ini +
           ") debe ser un número entero de 1 a 3600; dice \"" + valor + "\".\n";
  };
  struct Caso {
    std::string busqueda, opciones;
    int estado;
    std::string errores;  // exact with status 2; else what they hold
  } casos[] = {
      {"", " --corregir-reloj", 2, soloConComprobar},
      {"60", " --corregir-reloj --constancia", 2, soloConComprobar},
      {"0", " --comprobar", 2, busquedaMala("0")},
      {"3601", " --corregir-reloj --comprobar", 2, busquedaMala("3601")},
      {"2.5", " --comprobar", 2, busquedaMala("2.5")},
      {"mucho", " --comprobar --corregir-reloj", 2, busquedaMala("mucho")},
      // Past the arguments: the server is down.
      {"mucho", "", 1, "No fué posible conectarse a " + caida},
      {"3600", " --comprobar --corregir-reloj", 1, "No fué posible conectarse a " + caida},
      {"", " --comprobar", 1, "No fué posible conectarse a " + caida},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.busqueda + c.opciones);
    TIniFile(ini).WriteString("COMPROBACION", "Busqueda", c.busqueda);
    const TSalidaCli r = Fidentes(base + c.opciones);
    EXPECT_EQ(r.estado, c.estado);
    if (c.estado == 2)
      EXPECT_EQ(r.errores, c.errores);
    else
      EXPECT_NE(r.errores.find(c.errores), std::string::npos) << r.errores;
    EXPECT_EQ(r.salida, "");
    EXPECT_FALSE(std::filesystem::exists(t / "salida"));
  }
  std::filesystem::remove(ini);

  const TSalidaCli ayuda = Fidentes("generar --help");
  EXPECT_NE(ayuda.salida.find("[--constancia] [--comprobar [--corregir-reloj]]"), std::string::npos)
      << ayuda.salida;
  EXPECT_NE(ayuda.salida.find("[COMPROBACION] Busqueda"), std::string::npos);
}
