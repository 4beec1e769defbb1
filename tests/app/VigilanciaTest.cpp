// The logger watch through the real program: logger folders made at test time (short .m4a
// standing for hours), the present moment set with FIDENTES_AHORA, a local SMTP server, the
// metrics read by Prometheus' own parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include <QDateTime>

#include "AppPrueba.h"
#include "ServidorPython.h"
#include "app/Vigilancia.h"
#include "common/AlSalir.h"
#include "common/NvoIni.h"
#include "common/NvoPrograma.h"
#include "common/NvoRutas.h"
#include "common/NvoTexto.h"

namespace {

namespace fs = std::filesystem;

// The program's INI as the command line reads it (this process has another name).
std::string IniDeFidentes() { return CarpetaDelPrograma() + "fidentes.ini"; }

// A 440 Hz tone of `segundos`, silent over [silencioDesde, silencioHasta).
void Grabacion(const std::string& ruta, double segundos, double silencioDesde = -1,
               double silencioHasta = -1) {
  std::string filtro = "volume=0.5";
  if (silencioDesde >= 0)
    filtro += ",volume=enable='between(t," + std::to_string(silencioDesde) + "," +
              std::to_string(silencioHasta) + ")':volume=0";
  // The whole command is one shell string, so both the filter and the output path go through
  // Citar. With a window the filter gains a second volume stage that is zero over [silencioDesde,
  // silencioHasta). For example, 120 s with 15 and 105 gives 90 s of zero gain inside a
  // half-volume tone. The output is mono AAC at 48 kbit/s.
  CorrerOSalir("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(segundos) +
               " -af " + Citar(filtro) + " -ac 1 -c:a aac -b:a 48k " + Citar(ruta));
}

// Empty lines are dropped, so a trailing newline is not counted. The tests count a pass's lines
// with this.
std::vector<std::string> Lineas(const std::string& s) {
  std::vector<std::string> r;
  for (const auto& l : SplitLines(s))
    if (!l.empty()) r.push_back(l);
  return r;
}

// Starts with one empty cell and opens a new one at each tab. A line with no tab gives one cell,
// and adjacent tabs give an empty cell between them.
std::vector<std::string> Celdas(const std::string& linea) {
  std::vector<std::string> r(1);
  for (char c : linea) {
    if (c == '\t') r.emplace_back();
    else r.back() += c;
  }
  return r;
}

// Keeps only the journal lines, those starting "Alarma: " or "Resuelta: ". The tab-separated
// status lines are dropped, so a pass with only ongoing alarms gives an empty vector.
std::vector<std::string> Avisos(const std::string& salida) {
  std::vector<std::string> r;
  for (const auto& l : Lineas(salida))
    if (l.starts_with("Alarma: ") || l.starts_with("Resuelta: ")) r.push_back(l);
  return r;
}

class Vigilancia : public ::testing::Test {
 public:
  // The three sources are built once per suite because each costs an ffmpeg run; each test copies
  // them into place per hour. With SegundosPorHora=20, the 25 s file is long enough, the 10 s one
  // is short, and the 120 s one holds 90 s of zero gain between 15 s and 105 s.
  static void SetUpTestSuite() {
    fuentes_ = new TCarpetaTemporal;
    Grabacion(*fuentes_ / "bien.m4a", 25);
    Grabacion(*fuentes_ / "corta.m4a", 10);
    Grabacion(*fuentes_ / "silencio.m4a", 120, 15, 105);  // 90 s of dead air
  }
  static void TearDownTestSuite() { delete fuentes_; }

  // Each test gets its own t_. The logger folder "2024 03" is filled with good recordings for
  // hours 07 to 10, the database names one station, and the INI gets only the base keys.
  void SetUp() override {
    logger_ = t_ / "logger";
    CrearCarpetas(logger_ + "/2024 03");
    CrearCarpetas(t_ / "salida");
    for (const char* h : {"07", "08", "09", "10"}) Poner(h, "bien.m4a");
    Estacion("Radio Uno", logger_, t_ / "salida");
    Ini("");
  }
  void TearDown() override {
    // The watch state, the INI beside the program and FIDENTES_AHORA all live outside t_. They
    // must be cleared here, or one test's alarms and settings would carry into the next test. They
    // would also carry into the next case of CadaFallaUnaAlarmaUnaVez, which calls TearDown and
    // SetUp by hand.
    fs::remove_all(ExtraeCarpeta(fid::app::RutaEstadoDeVigilancia(1)));
    fs::remove(IniDeFidentes());
    unsetenv("FIDENTES_AHORA");
  }

  std::string Hora(const std::string& hh) const {
    // For example, "08" gives <logger>/2024 03/20240305_080000.m4a, the name pattern the watch is
    // expected to look for.
    return logger_ + "/2024 03/20240305_" + hh + "0000.m4a";
  }
  void Poner(const std::string& hh, const std::string& fuente) {
    fs::copy_file(*fuentes_ / fuente, Hora(hh), fs::copy_options::overwrite_existing);
  }
  void Estacion(const std::string& nombre, const std::string& auralog, const std::string& salida) {
    // The old database is removed first, so each call starts from a database that holds just this
    // one station.
    fs::remove(t_ / "Config.db");
    CrearConfigDb(t_ / "Config.db", {{nombre, "", auralog, salida}});
  }
  // Three finished hours, 20 s standing for an hour; `mas` adds lines to [VIGILANCIA].
  void Ini(const std::string& mas) {
    // EspacioMinimoMB=1 is the threshold that the full-disk case expects in its message ("at least
    // 1 MB").
    EscribirArchivo(IniDeFidentes(), "[VIGILANCIA]\nHoras=3\nSegundosPorHora=20\nEspacioMinimoMB=1\n" + mas);
  }
  // A pass at `ahora` ("2024-03-05T10:20:00"); a logger at work first adds to the hour's
  // recording.
  TSalidaCli Pasada(const std::string& ahora, const std::string& cuales = "--todas") {
    // Characters 11 and 12 of the ISO moment are the hour, so "2024-03-05T10:20:00" selects file
    // 10. A shorter value such as "ayer" gives an empty path, which never exists, so nothing
    // grows.
    const std::string actual = ahora.size() >= 13 ? Hora(ahora.substr(11, 2)) : "";
    // Appending one byte changes the current hour's size on each pass, so it looks like a
    // recording still in progress. Setting crecer_ to false stops this, which is how the "no
    // crece" case is made.
    if (crecer_ && fs::exists(actual)) EscribirArchivo(actual, LeerArchivo(actual) + "+");
    setenv("FIDENTES_AHORA", ahora.c_str(), 1);
    // The program reads the present moment from FIDENTES_AHORA, set just above with overwrite, and
    // takes the station database from t_.
    return Fidentes("vigilar " + cuales + " --config " + Citar(t_ / "Config.db"));
  }

  static TCarpetaTemporal* fuentes_;
  TCarpetaTemporal t_;
  std::string logger_;
  // Read only by Pasada; the "no crece" case clears it and its mending sets it again.
  bool crecer_ = true;
};
// Out-of-class definition of the static pointer; SetUpTestSuite fills it before any test runs.
TCarpetaTemporal* Vigilancia::fuentes_ = nullptr;

// With every watched hour present and long enough, a pass prints nothing, exits 0 and records the
// state Bien for station 1.
TEST_F(Vigilancia, SinProblemasNadaQueAvisar) {
  const TSalidaCli r = Pasada("2024-03-05T10:20:00");
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(fid::app::LeerEstadoDeVigilancia(1).situacion, fid::app::TSituacionVigilancia::Bien);
}

// Each fault gives its line and exit 1, a second pass sends nothing new, and (where the test can
// mend it) the pass after the mending sends "Resuelta" once and ends with 0.
TEST_F(Vigilancia, CadaFallaUnaAlarmaUnaVez) {
  struct TCaso {
    std::string nombre, clase, hora, detalle;  // detalle: a regex the line's detail must match
    std::function<bool(Vigilancia&, std::string& omitir)> preparar;
    std::function<void(Vigilancia&)> arreglar;
    std::string antes;  // a pass before the one that finds it
  };
  // Declared outside the table so the disk case's two lambdas share it by reference. The small
  // disk stays mounted over all the passes of that case until the reset at the end of the loop.
  std::unique_ptr<TDiscoPequeno> disco;
  const std::vector<TCaso> casos = {
      {"falta", "falta", "2024-03-05 08:00",
       "^Falta la grabación de las 08:00 del 05/03/2024 de Radio Uno\\.$",
       [](Vigilancia& v, std::string&) { return fs::remove(v.Hora("08")); },
       [](Vigilancia& v) { v.Poner("08", "bien.m4a"); }, ""},
      {"corta", "corta", "2024-03-05 09:00",
       "^La grabación de las 09:00 del 05/03/2024 de Radio Uno dura 10 s; debe durar al menos 20 s\\.$",
       [](Vigilancia& v, std::string&) { v.Poner("09", "corta.m4a"); return true; },
       [](Vigilancia& v) { v.Poner("09", "bien.m4a"); }, ""},
      {"silencio", "silencio", "2024-03-05 07:00",
       "^La grabación de las 07:00 del 05/03/2024 de Radio Uno tiene 9[01] s de silencio seguidos "
       "desde las 07:00:1[45] \\(más de 60 s bajo -50 dBFS\\)\\.$",
       [](Vigilancia& v, std::string&) { v.Poner("07", "silencio.m4a"); return true; },
       [](Vigilancia& v) { v.Poner("07", "bien.m4a"); }, ""},
      {"ilegible", "ilegible", "2024-03-05 08:00",
       "^No se puede leer la grabación de las 08:00 del 05/03/2024 de Radio Uno, "
       "20240305_080000\\.m4a: .+\\.$",
       [](Vigilancia& v, std::string&) {
         // 5000 bytes that are not audio, so the file exists and has size but cannot be decoded.
         EscribirArchivo(v.Hora("08"), std::string(5000, 'x'));
         return true;
       },
       [](Vigilancia& v) { v.Poner("08", "bien.m4a"); }, ""},
      {"no crece", "grabando", "2024-03-05 10:00",
       "^La grabación de las 10:00 de Radio Uno no crece desde hace 5 min\\.$",
       [](Vigilancia& v, std::string&) {
         // With antes at 10:15 and no growth up to 10:20, the file has not grown for 5 minutes,
         // which the expected detail states.
         v.crecer_ = false;
         return true;
       },
       [](Vigilancia& v) { v.crecer_ = true; },
       "2024-03-05T10:15:00"},
      {"carpeta", "carpeta", "",
       "^No se puede leer la carpeta del grabador .*/no-existe de Radio Uno \\(.+\\)\\.$",
       [](Vigilancia& v, std::string&) {
         // Points the station at a folder that does not exist under t_, so listing the logger
         // folder fails.
         v.Estacion("Radio Uno", v.t_ / "no-existe", v.t_ / "salida");
         return true;
       },
       [](Vigilancia& v) { v.Estacion("Radio Uno", v.logger_, v.t_ / "salida"); }, ""},
      {"disco lleno", "espacio", "",
       "^La carpeta de salida .+ de Radio Uno tiene 0 MB libres; se necesitan al menos 1 MB\\.$",
       [&disco](Vigilancia& v, std::string& omitir) {
         // A 4 MiB disk (4 << 20). Where it cannot be mounted, the reason is handed back and the
         // case is skipped rather than failed.
         disco = std::make_unique<TDiscoPequeno>(4 << 20);
         if (!disco->Montado()) {
           omitir = disco->Motivo();
           return false;
         }
         // Filling the disk leaves 0 MB for the output folder. The mending step removes the
         // ".relleno" file to give the space back.
         disco->Llenar();
         v.Estacion("Radio Uno", v.logger_, disco->Ruta() + "fidentes");
         return true;
       },
       [&disco](Vigilancia&) { fs::remove(disco->Ruta() + ".relleno"); }, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // TearDown then SetUp by hand gives each case a clean state file, INI, database and set of
    // hours inside the same t_.
    TearDown();
    SetUp();
    // Reset here as well as in the mending, since a case that stops at an ASSERT never reaches its
    // arreglar.
    crecer_ = true;
    std::string omitir;
    if (!c.preparar(*this, omitir)) {
      std::cout << "[ OMITIDO ] " << c.nombre << ": " << omitir << "\n";
      continue;
    }
    // Only "no crece" has an earlier pass. It records the size at 10:15 that the 10:20 pass
    // compares against, and finding nothing wrong then, it must exit 0.
    if (!c.antes.empty()) {
      const TSalidaCli r0 = Pasada(c.antes);
      EXPECT_EQ(r0.estado, 0) << r0.salida << r0.errores;
    }
    // The pass that finds the fault must exit 1 and print exactly two lines: the tab-separated
    // status line and the "Alarma: " journal line.
    const TSalidaCli r = Pasada("2024-03-05T10:20:00");
    EXPECT_EQ(r.estado, 1) << r.salida << r.errores;
    const std::vector<std::string> lineas = Lineas(r.salida);
    ASSERT_EQ(lineas.size(), 2u) << r.salida << r.errores;
    // Four cells: station, fault class, hour ("2024-03-05 08:00", or empty for folder and disk
    // faults), and the detail text.
    const std::vector<std::string> celdas = Celdas(lineas[0]);
    ASSERT_EQ(celdas.size(), 4u) << lineas[0];
    EXPECT_EQ(celdas[0], "Radio Uno");
    EXPECT_EQ(celdas[1], c.clase);
    EXPECT_EQ(celdas[2], c.hora);
    EXPECT_TRUE(std::regex_match(celdas[3], std::regex(c.detalle))) << celdas[3];
    EXPECT_EQ(lineas[1], "Alarma: " + celdas[3]);
    // The stored state for station 1 carries the same detail text as the line just printed.
    const fid::app::TEstadoVigilancia e = fid::app::LeerEstadoDeVigilancia(1);
    EXPECT_EQ(e.situacion, fid::app::TSituacionVigilancia::Alarma);
    EXPECT_EQ(e.texto, celdas[3]);

    // Still there five minutes on: the same line (its minutes counted on), nothing sent.
    const TSalidaCli r2 = Pasada("2024-03-05T10:25:00");
    EXPECT_EQ(r2.estado, 1) << r2.errores;
    ASSERT_EQ(Lineas(r2.salida).size(), 1u) << r2.salida;
    EXPECT_EQ(Avisos(r2.salida), std::vector<std::string>{}) << r2.salida;
    EXPECT_TRUE(Lineas(r2.salida)[0].starts_with("Radio Uno\t" + c.clase + "\t" + c.hora + "\t"));

    // After mending, the single "Resuelta" repeats the detail from when the alarm was raised
    // (celdas[3]), not any later wording.
    c.arreglar(*this);
    const TSalidaCli r3 = Pasada("2024-03-05T10:30:00");
    EXPECT_EQ(r3.estado, 0) << r3.salida << r3.errores;
    EXPECT_EQ(Avisos(r3.salida), std::vector<std::string>{"Resuelta: " + celdas[3]}) << r3.salida;
    EXPECT_EQ(fid::app::LeerEstadoDeVigilancia(1).situacion, fid::app::TSituacionVigilancia::Bien);
    // A further pass prints nothing, so the resolution is announced once.
    const TSalidaCli r4 = Pasada("2024-03-05T10:35:00");
    EXPECT_EQ(r4.estado, 0) << r4.salida << r4.errores;
    EXPECT_EQ(r4.salida, "");
    // Unmounts the small disk before the next case; for the other cases disco is null and this
    // does nothing.
    disco.reset();
  }
}

// An hour that leaves the watched hours leaves its alarm quietly (no "Resuelta"); a pass within
// the hour's first two minutes does not yet judge the hour just ended, nor drop its alarm.
TEST_F(Vigilancia, LasHorasQueSalenNoSeResuelven) {
  // With hour 07 gone, the 10:20 pass raises one alarm. At 11:01 hour 07 is no longer among the
  // three watched hours, so the pass exits 0 with no "Resuelta".
  fs::remove(Hora("07"));
  EXPECT_EQ(Avisos(Pasada("2024-03-05T10:20:00").salida).size(), 1u);
  // Hour 11 is put in place so the recording for the current hour exists at 11:01.
  Poner("11", "bien.m4a");
  const TSalidaCli r = Pasada("2024-03-05T11:01:00");
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Avisos(r.salida), std::vector<std::string>{});
  // Hour 10 is removed after 11:00. At 11:01:30 it is still inside the first two minutes and no
  // alarm is raised; by 11:05 hour 10 is judged and reported missing.
  fs::remove(Hora("10"));
  EXPECT_EQ(Avisos(Pasada("2024-03-05T11:01:30").salida), std::vector<std::string>{});
  const TSalidaCli r2 = Pasada("2024-03-05T11:05:00");
  EXPECT_EQ(Avisos(r2.salida),
            std::vector<std::string>{"Alarma: Falta la grabación de las 10:00 del 05/03/2024 de Radio Uno."})
      << r2.salida;
}

TEST_F(Vigilancia, ArgumentosYAjustes) {
  // Each call must exit 2: no station chosen, both --todas and --estacion given, an unknown
  // option, and an unknown station name.
  EXPECT_EQ(Fidentes("vigilar").estado, 2);
  EXPECT_EQ(Fidentes("vigilar --todas --estacion 1").estado, 2);
  EXPECT_EQ(Fidentes("vigilar --todas --otra").estado, 2);
  EXPECT_EQ(Fidentes("vigilar --estacion Nadie --config " + Citar(t_ / "Config.db")).estado, 2);
  // A non-numeric setting, an http mail server and an unreadable FIDENTES_AHORA each exit 2. Each
  // error message must name what was wrong.
  Ini("SilencioMaximo=cero\n");
  TSalidaCli r = Pasada("2024-03-05T10:20:00");
  EXPECT_EQ(r.estado, 2);
  EXPECT_NE(r.errores.find("El valor de SilencioMaximo (sección [VIGILANCIA] de"), std::string::npos)
      << r.errores;
  Ini("ServidorCorreo=http://correo.example.org\nDe=a@example.org\nPara=b@example.org\n");
  r = Pasada("2024-03-05T10:20:00");
  EXPECT_EQ(r.estado, 2);
  EXPECT_NE(r.errores.find("smtp://servidor:puerto"), std::string::npos) << r.errores;
  Ini("");
  r = Pasada("ayer");
  EXPECT_EQ(r.estado, 2);
  EXPECT_NE(r.errores.find("FIDENTES_AHORA"), std::string::npos) << r.errores;
  // Choosing the station by its name, quoted for the shell, runs a normal pass.
  r = Pasada("2024-03-05T10:20:00", "--estacion 'Radio Uno'");
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
}

// The mail, the command and the metrics of one incident, with a station name that tries to add
// a header and a server that is down for a while.
TEST_F(Vigilancia, CorreoComandoYMetricas) {
  // The name carries quotes, non-ASCII letters and a CR LF followed by a header line. Per limpio,
  // the CR LF must come out as two spaces and never start a header in the mail.
  const std::string nombre = "Ñandú \"FM\"\r\nBcc: intruso@example.org";
  Estacion(nombre, logger_, t_ / "salida");
  CrearCarpetas(t_ / "correo");
  // The SMTP test server stores each mail under t_/correo and checks the user and password given
  // here; Puerto() is the port it listens on.
  auto servidor = std::make_unique<TServidorPython>(
      QString(FID_FUENTES "/tests/app/smtp_prueba.py"),
      QStringList{QString::fromStdString(t_ / "correo"), "vigia", "s3creta-Clave"}, "SMTP");
  const std::string script = t_ / "comando.sh";
  // The command appends one pipe-separated line of the FIDENTES_* variables to the file named by
  // its first argument. That file name holds spaces, so the Comando quoting is exercised too.
  EscribirArchivo(script,
                  "printf '%s|%s|%s|%s|%s\\n' \"$FIDENTES_ESTACION\" \"$FIDENTES_ALARMA\" "
                  "\"$FIDENTES_ESTADO\" \"$FIDENTES_HORA\" \"$FIDENTES_DETALLE\" >> \"$1\"\n");
  // Rewrites the whole INI for a given port. It is called again after the server is replaced,
  // since each server gets its own port.
  auto ini = [&](int puerto) {
    Ini("ServidorCorreo=smtp://127.0.0.1:" + std::to_string(puerto) +
        "\nUsuario=vigia\nContrasena=s3creta-Clave\nDe=fidentes@radio.example.org\n"
        "Para=jefe@radio.example.org, tecnico@radio.example.org\n"
        "Comando=/bin/sh \"" + script + "\" \"" + (t_ / "avisos del comando.txt") + "\"" +
        "\nMetricas=" + (t_ / "prom/fidentes.prom") + "\n");
  };
  ini(servidor->Puerto());
  fs::remove(Hora("08"));
  const std::string limpio = "Ñandú \"FM\"  Bcc: intruso@example.org";
  const std::string detalle = "Falta la grabación de las 08:00 del 05/03/2024 de " + limpio + ".";

  // Lists only the .eml files, each prefixed with its folder, in the form leer expects.
  auto correos = [&](const std::string& carpeta = "correo") {
    std::vector<std::string> r;
    for (const auto& f : Contenido(t_ / carpeta))
      if (f.ends_with(".eml")) r.push_back(carpeta + "/" + f);
    return r;
  };
  // The server's own parser reads each mail: subject decoded, its headers, its body.
  auto leer = [&](const std::string& eml) {  // "correo/001.eml"
    // Parses the mail with Python's email package under the default policy. It prints the sorted
    // header names, the decoded Subject, the To header and the body, in that order.
    std::string s;
    Ejecutar("/usr/bin/python3 -c " +
                 Citar("import email,email.policy,sys\n"
                       "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
                       "print(sorted(k for k in m.keys()))\n"
                       "print(m['Subject'])\n"
                       "print(m['To'])\n"
                       "print(m.get_content())") +
                 " " + Citar(t_ / eml),
             &s);
    return s;
  };

  TSalidaCli r = Pasada("2024-03-05T10:20:00");
  EXPECT_EQ(r.estado, 1) << r.salida << r.errores;
  EXPECT_EQ(Avisos(r.salida), std::vector<std::string>{"Alarma: " + detalle}) << r.salida;
  // The SMTP password must not appear in the program's output or errors.
  EXPECT_EQ(r.salida.find("s3creta"), std::string::npos);
  EXPECT_EQ(r.errores.find("s3creta"), std::string::npos);
  ASSERT_EQ(correos(), std::vector<std::string>{"correo/001.eml"}) << r.errores;
  // The two addresses in Para, separated by comma and space, reach the server as two separate
  // recipients.
  EXPECT_EQ(LeerArchivo(t_ / "correo/001.rcpt"), "jefe@radio.example.org\ntecnico@radio.example.org");
  const std::string m = leer("correo/001.eml");
  // The exact header list shows that no Bcc header came out of the station name.
  EXPECT_TRUE(m.starts_with("['Content-Transfer-Encoding', 'Content-Type', 'Date', 'From', "
                            "'MIME-Version', 'Message-ID', 'Subject', 'To']\n"))
      << m;
  EXPECT_NE(m.find("[Fidentes] Alarma en Ñandú \"FM\"  Bcc: intruso@example.org: falta 2024-03-05 08:00\n"
                   "jefe@radio.example.org, tecnico@radio.example.org\n"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find(detalle), std::string::npos) << m;

  // Nothing new, nothing sent; the metrics as Prometheus reads them.
  r = Pasada("2024-03-05T10:25:00");
  EXPECT_EQ(Avisos(r.salida), std::vector<std::string>{});
  // The second pass at 10:25 sends no new mail.
  EXPECT_EQ(correos().size(), 1u);
  std::string metricas;
  // ASSERT because an exit other than 0 means Prometheus' parser rejected the file. Each sample is
  // printed as type, name, labels and integer value.
  ASSERT_EQ(Ejecutar("/usr/bin/python3 -c " +
                         Citar("import sys\n"
                               "from prometheus_client.parser import text_string_to_metric_families\n"
                               "for f in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
                               "  for s in f.samples:\n"
                               "    print(f.type, s.name, dict(s.labels), int(s.value))\n") +
                         " " + Citar(t_ / "prom/fidentes.prom"),
                     &metricas),
            0)
      << LeerArchivo(t_ / "prom/fidentes.prom");
  // The label carries the cleaned name, without the CR LF.
  const std::string etiqueta = "{'estacion': '" + limpio + "'}";
  // One missing hour and one active alarm for the station. The last-pass gauge has no labels and
  // holds 10:25 on 5 March 2024 as local time, the way a QDateTime built from a date and a time
  // takes it.
  EXPECT_EQ(metricas,
            "gauge fidentes_grabacion_edad_segundos " + etiqueta + " 0\n"
            "gauge fidentes_horas_faltantes " + etiqueta + " 1\n"
            "gauge fidentes_silencio_maximo_segundos " + etiqueta + " 0\n"
            "gauge fidentes_alarmas_activas " + etiqueta + " 1\n"
            "gauge fidentes_vigilancia_ultima_pasada_segundos {} " +
                std::to_string(QDateTime(QDate(2024, 3, 5), QTime(10, 25)).toSecsSinceEpoch()) +
                "\n")
      << LeerArchivo(t_ / "prom/fidentes.prom");

  // The server down: the journal's line and the command still happen, the mail waits.
  const int puertoCaido = servidor->Puerto();
  servidor.reset();
  ini(puertoCaido);
  Poner("08", "bien.m4a");
  r = Pasada("2024-03-05T10:30:00");
  // Even with the mail failing, the journal line is printed, and the error reports one mail
  // waiting without revealing the password.
  EXPECT_EQ(Avisos(r.salida), std::vector<std::string>{"Resuelta: " + detalle}) << r.salida;
  EXPECT_NE(r.errores.find("No se pudo enviar el correo de la vigilancia (1 en espera"),
            std::string::npos)
      << r.errores;
  EXPECT_EQ(r.errores.find("s3creta"), std::string::npos);
  // The command ran once for the alarm and once for the resolution. Both lines carry the cleaned
  // name, the class, the state, the hour and the detail.
  EXPECT_EQ(LeerArchivo(t_ / "avisos del comando.txt"),
            limpio + "|falta|alarma|2024-03-05 08:00|" + detalle + "\n" + limpio +
                "|falta|resuelta|2024-03-05 08:00|" + detalle + "\n");

  // Back up (on another port): the waiting mail goes, once.
  CrearCarpetas(t_ / "correo2");
  // A new server on another port, storing into correo2.
  servidor = std::make_unique<TServidorPython>(
      QString(FID_FUENTES "/tests/app/smtp_prueba.py"),
      QStringList{QString::fromStdString(t_ / "correo2"), "vigia", "s3creta-Clave"}, "SMTP");
  ini(servidor->Puerto());
  // The waiting "Resuelta" mail is delivered to the new server; the old folder gets nothing more,
  // and this pass reports no error.
  r = Pasada("2024-03-05T10:35:00");
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(r.errores, "");
  EXPECT_EQ(correos().size(), 1u);
  ASSERT_EQ(correos("correo2"), std::vector<std::string>{"correo2/001.eml"});
  EXPECT_NE(leer("correo2/001.eml").find("[Fidentes] Resuelta en " + limpio + ": falta 2024-03-05 08:00\n"),
            std::string::npos)
      << leer("correo2/001.eml");
  // A later pass does not resend it.
  r = Pasada("2024-03-05T10:40:00");
  EXPECT_EQ(correos("correo2").size(), 1u);
}

}  // namespace
