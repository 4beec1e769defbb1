#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "TsaPrueba.h"
#include "app/BloqueoDeCarpeta.h"
#include "app/FidentesCli.h"
#include "app/FidentesConfig.h"
#include "common/AlSalir.h"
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

// A station whose report server is down, and the `generar` of one day of it: what a setting
// refuses ends before the server is asked, what it accepts ends there.
struct TServidorCaido {
  TCarpetaTemporal t;
  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  const std::string base = "generar --config " + Citar(t / "Config.db") +
                           " --estacion Radio --desde 2024-03-15 --hasta 2024-03-15 "
                           "--comerciales --salida " +
                           Citar(t / "salida");
  TServidorCaido() { CrearConfigDb(t / "Config.db", {{"Radio", caida, "/logger", ""}}); }
};

// The audio check's options and setting are refused before any server is reached; the search
// is read only when the check is asked for.
TEST(Argumentos, ComprobarYCorregirReloj) {
  TServidorCaido s;
  const TCarpetaTemporal& t = s.t;
  const std::string &caida = s.caida, &ini = s.ini, &base = s.base;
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
  // The share of a spot that must air: a percent, for generar --comprobar and for comprobar.
  TIniFile(ini).WriteString("COMPROBACION", "Busqueda", "");
  for (const char* valor : {"0", "101", "noventa"}) {
    TIniFile(ini).WriteString("COMPROBACION", "MinimoAlAire", valor);
    const std::string error = "El valor de MinimoAlAire (sección [COMPROBACION] de " + ini +
                              ") debe ser un número entero de 1 a 100; dice \"" + valor + "\".\n";
    for (const std::string& orden :
         {base + " --comprobar", "comprobar " + Citar(t / "aire.m4a") + " " + Citar(t / "x.wav")}) {
      const TSalidaCli r = Fidentes(orden);
      EXPECT_EQ(r.estado, 2) << orden;
      EXPECT_EQ(r.errores, error);
    }
  }
  std::filesystem::remove(ini);

  const TSalidaCli ayuda = Fidentes("generar --help");
  EXPECT_NE(ayuda.salida.find("[--constancia] [--comprobar [--corregir-reloj]]"), std::string::npos)
      << ayuda.salida;
  EXPECT_NE(ayuda.salida.find("[COMPROBACION] Busqueda"), std::string::npos);
}

// Only nothing (or the debug switch alone) opens the window: any other first word is a command,
// and one that is not gets the list of commands, also on a computer without a display.
TEST(Argumentos, ComandoDesconocido) {
  EXPECT_FALSE(EsLineaDeComandos({}));
  for (const std::string debug : {"DEBUG", "\\debug", "/Debug", "-DEBUG"}) {
    EXPECT_FALSE(EsLineaDeComandos({debug})) << debug;
    EXPECT_TRUE(EsLineaDeComandos({debug, "lsitar"})) << debug;
  }
  const std::string uso = Fidentes("--help").salida;
  ASSERT_EQ(uso.rfind("Uso:\n", 0), 0u);
  for (const std::string& args :
       {std::string("lsitar --estacion X --desde hoy --hasta hoy"), std::string("Generar"),
        std::string("DEBUG lsitar"), std::string("-platform offscreen")}) {
    SCOPED_TRACE(args);
    std::string salida;
    TCarpetaTemporal t;
    const int estado = Ejecutar("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                    CarpetaBin() + "/fidentes " + args + " 2>" + (t / "err"),
                                &salida);
    const std::string primera = args.substr(args.rfind("DEBUG ", 0) == 0 ? 6 : 0);
    EXPECT_EQ(estado, 2);
    EXPECT_EQ(salida, "");
    EXPECT_EQ(LeerArchivo(t / "err"),
              "Comando desconocido: " + primera.substr(0, primera.find(' ')) + "\n\n" + uso);
  }
}

// [CONFIG] EsperaBloqueo is whole seconds from 0 to a day, refused like Segundos before any
// server is reached; empty means the default.
TEST(Argumentos, EsperaBloqueoInvalidoSeRechaza) {
  TServidorCaido s;
  const TCarpetaTemporal& t = s.t;
  const std::string &caida = s.caida, &ini = s.ini, &base = s.base;
  for (const std::string valor : {"mucho", "-1", "86401", "2.5", "", "0", "86400"}) {
    SCOPED_TRACE(valor);
    TIniFile(ini).WriteString("CONFIG", "EsperaBloqueo", valor);
    const TSalidaCli r = Fidentes(base);
    if (valor == "" || valor == "0" || valor == "86400") {
      EXPECT_EQ(r.estado, 1);
      EXPECT_NE(r.errores.find("No fué posible conectarse a " + caida), std::string::npos)
          << r.errores;
    } else {
      EXPECT_EQ(r.estado, 2);
      EXPECT_EQ(r.errores, "El valor de EsperaBloqueo (sección [CONFIG] de " + ini +
                               ") debe ser un número entero de 0 a 86400; dice \"" + valor +
                               "\".\n");
    }
    EXPECT_EQ(r.salida, "");
    EXPECT_FALSE(std::filesystem::exists(t / "salida"));
  }
  std::filesystem::remove(ini);
}

namespace {

// The command run from `carpeta`, to see what it leaves in the current folder.
TSalidaCli FidentesDesde(const std::string& carpeta, const std::string& args) {
  TCarpetaTemporal t;
  TSalidaCli r;
  r.estado = Ejecutar("cd " + Citar(carpeta) + " && " + CarpetaBin() + "/fidentes " + args + " 2>" +
                          Citar(t / "err"),
                      &r.salida);
  r.errores = LeerArchivo(t / "err");
  return r;
}

}  // namespace

// Without --salida a station's batch goes to its own output folder, as with --todas and in the
// window; only a station without one needs --salida.
TEST(Argumentos, SinSalidaLaCarpetaDeLaEstacion) {
  TCarpetaTemporal t;
  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  CrearConfigDb(t / "Config.db", {{"Con carpeta", caida, "/logger/", t / "propia/"},
                                  {"Sin carpeta", caida, "/logger/", ""}});
  const std::string base = "generar --config " + Citar(t / "Config.db") +
                           " --desde 2024-03-15 --hasta 2024-03-15 --comerciales --estacion ";
  TSalidaCli r = Fidentes(base + "'Con carpeta'");
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.errores.find("No fué posible conectarse a " + caida), std::string::npos) << r.errores;
  r = Fidentes(base + "'Sin carpeta'");
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.errores,
            "La estación Sin carpeta no tiene carpeta de salida (RutaGuardar en Config.db); use "
            "--salida.\n");
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(Fidentes("generar --help").salida.find("obligatoria con --estacion"),
            std::string::npos);
}

// A station's folder that is a Windows path no [RUTAS] line maps is refused, naming it, before
// any server is asked: with --estacion (exit 1) and with --todas (reported, the others go on).
// Nothing is made in the current folder; once mapped, the folders are used.
TEST(Argumentos, CarpetasDeWindowsSinSuLineaEnRutas) {
  TCarpetaTemporal t;
  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  CrearConfigDb(t / "Config.db", {{"Grabador", caida, "D:\\Grabaciones\\", t / "salida/"},
                                  {"Salida", caida, "/logger/", "D:\\Fidentes\\Win\\"},
                                  {"Recurso", caida, "\\\\SRV\\Grabaciones", ""},
                                  {"Diagonal", caida, "/logger/", "d:/Fidentes/"}});
  ASSERT_TRUE(CrearCarpetas(t / "trabajo"));
  const std::string base = "generar --config " + Citar(t / "Config.db") +
                           " --desde 2024-03-15 --hasta 2024-03-15 --comerciales";
  auto grabaciones = [](const std::string& carpeta) {
    return "La carpeta de grabaciones \"" + carpeta +
           "\" de la estación es de Windows: agregue su línea en [RUTAS].\n";
  };
  auto salida = [](const std::string& carpeta) {
    return "La carpeta de salida \"" + carpeta +
           "\" de la estación es de Windows: agregue su línea en [RUTAS].\n";
  };
  const std::string conectarse = "No fué posible conectarse a " + caida;
  struct Caso {
    std::string opciones;
    std::string errores;  // exact, or what they hold when the server is reached
  } casos[] = {
      {" --estacion Grabador", grabaciones("D:\\Grabaciones\\")},
      {" --estacion Salida", salida("D:\\Fidentes\\Win\\")},
      {" --estacion Recurso --salida " + Citar(t / "x"), grabaciones("\\\\SRV\\Grabaciones")},
      {" --estacion Diagonal", salida("d:/Fidentes/")},
      // A folder of its own for the run: the stored one does not matter.
      {" --estacion Salida --salida " + Citar(t / "x"), conectarse},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.opciones);
    const TSalidaCli r = FidentesDesde(t / "trabajo", base + c.opciones);
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.salida, "");
    if (c.errores == conectarse)
      EXPECT_NE(r.errores.find(conectarse), std::string::npos) << r.errores;
    else
      EXPECT_EQ(r.errores, c.errores);
  }
  TSalidaCli r = FidentesDesde(t / "trabajo", base + " --todas");
  EXPECT_EQ(r.estado, 1);
  EXPECT_TRUE(
      r.salida.ends_with("Resumen:\n"
                         "  Diagonal: no se generó: su carpeta de salida es de Windows\n"
                         "  Grabador: no se generó: su carpeta de grabaciones es de Windows\n"
                         "  Recurso: no se generó: su carpeta de grabaciones es de Windows\n"
                         "  Salida: no se generó: su carpeta de salida es de Windows\n"))
      << r.salida;
  EXPECT_EQ(r.errores, salida("d:/Fidentes/") + grabaciones("D:\\Grabaciones\\") +
                           grabaciones("\\\\SRV\\Grabaciones") + salida("D:\\Fidentes\\Win\\"));
  EXPECT_EQ(Contenido(t / "trabajo"), std::vector<std::string>{});

  // Mapped, the same stations reach their server.
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  EscribirArchivo(ini, "[RUTAS]\nD:\\=" + t / "d/" + "\n\\\\srv\\grabaciones=" + t / "g/" + "\n");
  for (const std::string& estacion :
       {std::string("Grabador"), std::string("Salida"), std::string("Diagonal"),
        "Recurso --salida " + Citar(t / "x")}) {
    r = FidentesDesde(t / "trabajo", base + " --estacion " + estacion);
    EXPECT_EQ(r.estado, 1) << estacion;
    EXPECT_NE(r.errores.find(conectarse), std::string::npos) << estacion << ": " << r.errores;
  }
  std::filesystem::remove(ini);
  EXPECT_EQ(Contenido(t / "trabajo"), std::vector<std::string>{});
}

// --parte K/N splits --todas by the stations' names: three shares over seven stations cover
// each once, the same whichever order Config.db holds them in; generar, auditar and vigilar
// agree. The stations' Windows folders end each one before any server is asked.
TEST(Argumentos, PartesDeTodas) {
  TCarpetaTemporal t;
  const std::vector<std::string> nombres = {"Alfa", "Beta", "Gama",    "Delta",
                                            "Épsilon", "Zeta FM", "Eta/Norte"};
  std::vector<TEstacionPrueba> estaciones;
  for (const auto& n : nombres) estaciones.push_back({n, "", "D:\\Grabaciones\\", "D:\\Salida\\"});
  CrearConfigDb(t / "a.db", estaciones);
  std::reverse(estaciones.begin(), estaciones.end());
  CrearConfigDb(t / "b.db", estaciones);
  ASSERT_TRUE(CrearCarpetas(t / "trabajo"));
  // The stations a run went through: generar's summary lines, auditar's refusals.
  auto cubiertas = [&](const std::string& comando, const std::string& db, const std::string& parte) {
    const std::string fechas = comando == "vigilar" ? "" : " --desde 2024-03-15 --hasta 2024-03-15";
    const TSalidaCli r = FidentesDesde(t / "trabajo", comando + " --todas --config " + Citar(t / db) +
                                                           fechas + (parte.empty() ? "" : " --parte " + parte));
    EXPECT_EQ(r.estado, 1) << comando << " " << parte << ": " << r.errores;
    std::multiset<std::string> vistas;
    std::istringstream lineas(comando == "auditar" ? r.errores : r.salida);
    const std::string marca = comando == "generar"   ? ": no se generó"
                              : comando == "auditar" ? ": La carpeta de grabaciones"
                                                     : "\tcarpeta\t";
    for (std::string l; std::getline(lineas, l);)
      if (const size_t fin = l.find(marca); fin != std::string::npos)
        vistas.insert(Trim(l.substr(0, fin)));
    return vistas;
  };
  const std::multiset<std::string> todas(nombres.begin(), nombres.end());
  EXPECT_EQ(cubiertas("generar", "a.db", ""), todas);
  std::multiset<std::string> juntas;
  std::vector<size_t> tamanos;
  for (const std::string db : {"a.db", "b.db"}) {
    juntas.clear();
    tamanos.clear();
    for (int k = 1; k <= 3; ++k) {
      const auto parte = cubiertas("generar", db, std::to_string(k) + "/3");
      juntas.insert(parte.begin(), parte.end());
      tamanos.push_back(parte.size());
      EXPECT_EQ(cubiertas("auditar", db, std::to_string(k) + "/3"), parte) << k;
      EXPECT_EQ(cubiertas("vigilar", db, std::to_string(k) + "/3"), parte) << k;
    }
    EXPECT_EQ(juntas, todas) << db;
  }
  // Each share took something for this set of names (else the test would show little).
  EXPECT_EQ(std::count(tamanos.begin(), tamanos.end(), 0u), 0) << "parts of 7: " << tamanos[0] << tamanos[1] << tamanos[2];
  EXPECT_EQ(cubiertas("generar", "a.db", "1/1"), todas);

  struct Caso {
    std::string opciones, error;
  } casos[] = {
      {" --todas --parte 0/3", "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"0/3\"."},
      {" --todas --parte 4/3", "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"4/3\"."},
      {" --todas --parte x/y", "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"x/y\"."},
      {" --todas --parte 1/0", "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"1/0\"."},
      {" --todas --parte 2", "--parte se escribe K/N, con K de 1 a N (por ejemplo 2/3), no \"2\"."},
      {" --estacion Alfa --parte 1/2",
       "--parte se usa con --todas: reparte las estaciones entre varios procesos."},
  };
  for (const std::string comando : {"generar", "auditar", "vigilar"})
    for (const auto& c : casos) {
      SCOPED_TRACE(comando + c.opciones);
      const std::string fechas = comando == "vigilar" ? "" : " --desde 2024-03-15 --hasta 2024-03-15";
      const TSalidaCli r = FidentesDesde(t / "trabajo", comando + " --config " + Citar(t / "a.db") +
                                                             fechas + c.opciones);
      EXPECT_EQ(r.estado, 2);
      EXPECT_EQ(r.errores.rfind(c.error + "\n\nUso:", 0), 0u) << r.errores;
      EXPECT_EQ(r.salida, "");
    }
  EXPECT_EQ(Contenido(t / "trabajo"), std::vector<std::string>{});
}

namespace {

// The names right inside `carpeta`, sorted, but the lock file.
std::vector<std::string> Nombres(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(carpeta, ec))
    if (e.path().filename() != kArchivoDeBloqueo) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// One spot aired at 10:00:30 on 15/03/2024 and the logger's hour that holds it, under
// t/logger/.
void UnSpotGrabado(const TCarpetaTemporal& t) {
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{EncodeDateTime(2024, 3, 15, 10, 0, 30), 5, 2, "COCA", "Spot"}});
  EXPECT_TRUE(CrearCarpetas(t / "logger/2024 03"));
  CrearAudio(t / "logger/2024 03/20240315_100000.m4a", 60);
}

}  // namespace

// generar --todas --salida CARPETA gives each station a folder of its own inside CARPETA: two
// names that make one folder ("Radio/FM" and "Radio-FM", or names that differ only in case, one
// folder on a Windows share) get " (2)", " (3)", and a name of an old Config.db that names a
// folder above never leaves CARPETA; every certificate still verifies. Without --salida a
// station's proofs go to its own folder, and a --salida that cannot be made says why.
TEST(LineaDeComandos, CarpetasDeLasEstaciones) {
  ASSERT_TRUE(MysqlDisponible());
  TCarpetaTemporal t;
  UnSpotGrabado(t);
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  TIniFile(ini).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  const std::string logger = t / "logger/";
  CrearConfigDb(t / "Config.db", {{"Radio/FM", CabinaPrueba(), logger, t / "propia/"},
                                  {"Radio-FM", CabinaPrueba(), logger, ""},
                                  {"RADIO-FM", CabinaPrueba(), logger, ""},
                                  {"..", CabinaPrueba(), logger, ""}});
  const std::string base = "generar --config " + Citar(t / "Config.db") +
                           " --desde 2024-03-15 --hasta 2024-03-15 --comerciales --segundos 1";
  const std::string todas = t / "arriba/todas/";

  TSalidaCli r = Fidentes(base + " --todas --constancia --salida " + Citar(todas));
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Nombres(t / "arriba"), std::vector<std::string>{"todas"});
  const std::vector<std::string> carpetas = {"Estación 4", "RADIO-FM", "Radio-FM (2)",
                                             "Radio-FM (3)"};
  ASSERT_EQ(Nombres(todas), carpetas);
  for (const auto& c : carpetas) {
    SCOPED_TRACE(c);
    std::string csv, fidente;
    const std::vector<std::string> hechos = Nombres(todas + c);
    EXPECT_EQ(hechos.size(), 3u);  // the proof and the certificate's two files
    for (const auto& h : hechos) {
      if (h.ends_with(".csv")) csv = h;
      if (h.ends_with(".m4a")) fidente = h;
    }
    const TSalidaCli v = Fidentes("verificar " + Citar(todas + c + "/" + csv));
    EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
    EXPECT_EQ(v.salida, "OK\t" + fidente + "\n");
  }

  // A station's own output folder without --salida.
  r = Fidentes(base + " --estacion Radio/FM");
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(r.salida, "Los archivos fueron generados en la carpeta:\n" + t / "propia/\n");
  EXPECT_EQ(Nombres(t / "propia").size(), 1u);

  // A folder that cannot be made: the reason, and nothing written.
  EscribirArchivo(t / "archivo", "x");
  struct Caso {
    std::string carpeta, motivo;
  };
  const std::string enElCamino = " (" + t / "archivo" + " es un archivo, no una carpeta)";
  std::vector<Caso> casos = {{t / "archivo/sub", enElCamino}, {t / "archivo", enElCamino}};
  // The superuser may write anywhere.
  if (geteuid() != 0) {
    ASSERT_TRUE(CrearCarpetas(t / "cerrada"));
    std::filesystem::permissions(
        t / "cerrada", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    casos.push_back({t / "cerrada/sub", " (sin permiso para escribir en la carpeta)"});
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.carpeta);
    r = Fidentes(base + " --estacion Radio/FM --salida " + Citar(c.carpeta));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.salida, "Ocurrieron los siguientes errores:\n\n- No se pudo crear la carpeta " +
                            c.carpeta + c.motivo + ".\n");
  }
  EXPECT_EQ(LeerArchivo(t / "archivo"), "x");
  if (geteuid() != 0)
    std::filesystem::permissions(t / "cerrada", std::filesystem::perms::owner_all);
  std::filesystem::remove(ini);
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
}

// 9999-12-31, the last day a report can hold, lists like any other day.
TEST(LineaDeComandos, ElUltimoDiaDelCalendario) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 9999);
  CrearTablaReportes(con.get(), 9999, 12);
  InsertarReportes(con.get(), {{EncodeDateTime(9999, 12, 30, 23, 0, 0), 5, 2, "PENULTIMO", "Spot"},
                               {EncodeDateTime(9999, 12, 31, 23, 59, 50), 5, 2, "ULTIMO", "Spot"}});
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio", CabinaPrueba(), "/logger", ""}});
  struct Caso {
    std::string desde, hasta;
    std::vector<std::string> claves;
  } casos[] = {
      {"9999-12-31", "9999-12-31", {"ULTIMO"}},
      {"9999-12-30", "9999-12-31", {"PENULTIMO", "ULTIMO"}},
      {"9999-12-30", "9999-12-30", {"PENULTIMO"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.desde + " " + c.hasta);
    const TSalidaCli r =
        Fidentes("listar --config " + Citar(t / "Config.db") +
                 " --estacion Radio --comerciales --desde " + c.desde + " --hasta " + c.hasta);
    EXPECT_EQ(r.estado, 0) << r.errores;
    std::vector<std::string> claves;
    std::istringstream lineas(r.salida);
    std::string linea;
    std::getline(lineas, linea);  // the header
    while (std::getline(lineas, linea)) {
      const size_t a = linea.find('\t', linea.find('\t') + 1);
      claves.push_back(linea.substr(a + 1, linea.find('\t', a + 1) - a - 1));
    }
    EXPECT_EQ(claves, c.claves) << r.salida;
  }
  DropBDReportes(con.get(), 9999);
}

// The daily run with the group's key: each certificate signed; with the authority down it says
// so and the run's status is what it would have been; the next run stamps what was left.
TEST(LineaDeComandos, FirmaYSellosEnLaCorridaDiaria) {
  ASSERT_TRUE(MysqlDisponible());
  TCarpetaTemporal t;
  UnSpotGrabado(t);
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  // The key and the settings are the program folder's: gone for the tests that follow.
  const fid::common::TAlSalir limpiar([&] {
    std::filesystem::remove(ini);
    for (const char* n : {"firma.key", "firma.pub"}) std::filesystem::remove(CarpetaDelPrograma() + n);
  });
  TIniFile(ini).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  ASSERT_EQ(Fidentes("firma crear").estado, 0);
  TCertificadosTsa certificados;
  auto tsa = std::make_unique<TTsaPrueba>(certificados);
  const std::string url = tsa->Url("/bien");
  tsa.reset();  // down
  TIniFile(ini).WriteString("FIRMA", "ServidorSello", url);
  TIniFile(ini).WriteString("FIRMA", "CertificadosSello", certificados.CA());
  CrearConfigDb(t / "Config.db", {{"Radio", CabinaPrueba(), t / "logger/", ""}});
  const std::string generar = "generar --config " + Citar(t / "Config.db") +
                              " --desde 2024-03-15 --hasta 2024-03-15 --comerciales" +
                              " --segundos 1 --todas --constancia --salida " + Citar(t / "salida");

  TSalidaCli r = Fidentes(generar);
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_NE(r.salida.find("\nFirmada con la clave SHA256:"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("\nSin sello de tiempo: la autoridad de sellado " + url +
                          " no responde: "),
            std::string::npos)
      << r.salida;
  std::vector<std::string> antes = Nombres(t / "salida/Radio");
  ASSERT_EQ(antes.size(), 4u);  // the proof, the CSV, its signature and the PDF
  const std::string primera = t / "salida/Radio/" + antes[0];
  ASSERT_TRUE(primera.ends_with(".csv")) << primera;

  tsa = std::make_unique<TTsaPrueba>(certificados);
  TIniFile(ini).WriteString("FIRMA", "ServidorSello", tsa->Url("/bien"));
  r = Fidentes(generar);
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_NE(r.salida.find("\nSello de tiempo: 20"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("Sellos de tiempo pendientes:\n  Sellada: " + primera + ", 20"),
            std::string::npos)
      << r.salida;
  const TSalidaCli v = Fidentes("verificar " + Citar(primera));
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
  EXPECT_NE(v.salida.find("Sello de tiempo: válido, 20"), std::string::npos) << v.salida;
}
