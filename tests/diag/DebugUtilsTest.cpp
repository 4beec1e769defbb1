/*
 * Checks the diagnostic helpers: the debug switch read from command-line arguments, the per-day
 * log path under the program's folder, the layout of log lines, keeping a line while its log
 * cannot be opened, and saving SQL errors to separate files. Log tests write into a temporary
 * folder and read the file back with LeerArchivo and SplitLines. Debug mode is global state, so it
 * is set explicitly wherever a result depends on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

namespace fs = std::filesystem;

// Only "debug", in any case, either bare or after a single "/", "-" or "\", turns debug on.
// "--debug", a longer word, or no argument at all does not.
TEST(DebugUtils, InterruptorPorArgumentos) {
  struct Caso {
    std::vector<std::string> args;
    bool debug;
  } casos[] = {
      {{"prog", "/debug"}, true},   {{"prog", "DEBUG"}, true},      {{"prog", "-Debug"}, true},
      {{"prog", "\\DEBUG"}, true},  {{"prog", "debug.txt"}, false}, {{"prog", "--debug"}, false},
      {{"prog"}, false},
  };
  // The loop variable is non-const because argv needs writable char pointers from each string's
  // data().
  for (auto& c : casos) {
    std::vector<char*> argv;
    for (auto& a : c.args) argv.push_back(a.data());
    EXPECT_EQ(DecidirModoDebug(static_cast<int>(argv.size()), argv.data()), c.debug)
        << c.args.back();
  }
}

TEST(DebugUtils, ArchivoPorDiaBajoLaCarpetaDelPrograma) {
  // The last millisecond of a day still names that day's file, inside that month's folder:
  // LOGS/yyyy/mm/<executable>_yyyymmdd.log.
  const std::string antes = ArchivoLogPorDefecto(EncodeDateTime(2024, 5, 31, 23, 59, 59, 999));
  const std::string despues = ArchivoLogPorDefecto(EncodeDateTime(2024, 6, 1, 0, 0, 0));
  EXPECT_EQ(antes, CarpetaDelPrograma() + "LOGS/2024/05/" + NombreDelEjecutable() + "_20240531.log");
  EXPECT_EQ(despues, CarpetaDelPrograma() + "LOGS/2024/06/" + NombreDelEjecutable() + "_20240601.log");
}

// Six lines are expected because "solo debug" is skipped while debug mode is off. Entry and exit
// lines carry a timestamp prefix and an arrow, the line between them is indented three spaces, and
// an exit back at level 0 has no indent.
TEST(DebugUtils, LineasConSangriaMarcaDeHiloYSoloDebug) {
  TCarpetaTemporal t;
  const std::string log = t / "prueba.log";
  PonerModoDebug(false);
  LogEntrada("entra", false, log);
  EscribirLog("dentro", -1, false, false, log);
  EscribirLog("solo debug", -1, false, true, log);
  LogSalida("sale", false, log);
  LogSalida("de mas", false, log);  // never drives the level below 0
  EscribirLog("despues", -1, false, false, t / "PRUEBA.LOG");  // same record, any case
  // The thread is joined before the file is read; its line, coming from another thread, ends with
  // a thread ID marker.
  std::thread([&] { EscribirLog("hilo", -1, false, false, log); }).join();

  const auto lineas = SplitLines(LeerArchivo(log));
  ASSERT_EQ(lineas.size(), 6u) << LeerArchivo(log);
  EXPECT_NE(lineas[0].find(": --> entra"), std::string::npos);
  EXPECT_EQ(lineas[0].substr(4, 1), "/");
  EXPECT_EQ(lineas[0].substr(10, 3), " - ");
  EXPECT_EQ(lineas[1], "   dentro");
  EXPECT_NE(lineas[2].find(": <-- sale"), std::string::npos);
  EXPECT_EQ(lineas[2].find("   <--"), std::string::npos);
  EXPECT_NE(lineas[3].find(": <-- de mas"), std::string::npos);
  EXPECT_EQ(lineas[4], "despues");
  EXPECT_EQ(lineas[5].rfind("hilo (ThreadID: ", 0), 0u);
  EXPECT_EQ(lineas[5].back(), ')');
  EXPECT_NE(LeerArchivo(log).find("despues\r\n"), std::string::npos);  // CR LF line ends
}

// Writing where the log cannot be opened must not throw. The line is kept and then written, ahead
// of the next line, once the folder exists.
TEST(DebugUtils, ArchivoInaccesibleNoFallaYLaLineaSeEscribeDespues) {
  TCarpetaTemporal t;
  // A regular file where the log's folder should be: the log cannot be opened.
  { std::ofstream(t / "bloqueo") << "x"; }
  const std::string log = t / "bloqueo/app.log";
  EXPECT_NO_THROW(EscribirLog("pendiente", -1, false, false, log));
  EXPECT_FALSE(fs::exists(log));
  fs::remove(t / "bloqueo");
  fs::create_directory(t / "bloqueo");
  EscribirLog("siguiente", -1, false, false, log);
  EXPECT_EQ(LeerArchivo(log), "pendiente\r\nsiguiente\r\n");
}

// Each call saves to a new SQLERROR_ file in the program's DEBUG folder and returns its path. The
// file holds the SQL unchanged, a blank line, and then the exception class and the message, each
// ending in CR LF.
TEST(DebugUtils, ErrorSQLEnArchivosDistintos) {
  const std::string a = GuardarErrorSQL("EZSQLException", "tabla no existe", "SELECT *\nFROM x");
  const std::string b = GuardarErrorSQL("EZSQLException", "otro", "SELECT 2");
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtraeCarpeta(a), CarpetaDelPrograma() + "DEBUG/");
  EXPECT_EQ(ExtraeNombre(a).rfind("SQLERROR_", 0), 0u);
  EXPECT_EQ(LeerArchivo(a),
            "SELECT *\nFROM x\r\n\r\nExceptionClass: EZSQLException\r\n"
            "ExceptionMessage: tabla no existe\r\n");
  EXPECT_NE(LeerArchivo(b).find("ExceptionMessage: otro"), std::string::npos);
}
