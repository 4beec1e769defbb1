/*
 * Exercises the HTTP transfer layer against a local TServidorPrueba: joining and encoding
 * addresses, reading with nvoWSGet, downloading with DescargarArchivo, posting with PeticionHttp,
 * and running jobs on their own thread with TTareaHttp. Besides the returned error strings, which
 * begin with the curl code's name, the tests check the server's request log and the folder
 * contents. Tests that wait on a service that never answers keep a QTimer counting ticks, to show
 * the main loop kept turning. They also compare the process's thread count before and after, to
 * show the worker thread ended.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "ServidorPrueba.h"
#include "common/NvoProgreso.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "update/NvoHttp.h"
#include "update/NvoInternetUtils.h"
#include "update/NvoRESTws.h"

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// Counts the lines containing texto in the default log file for the current time. Tests compare
// the count before and after a call, so earlier lines in the same file do not matter.
int LineasDeLog(const std::string& texto) {
  int n = 0;
  for (const std::string& l : SplitLines(LeerArchivo(ArchivoLogPorDefecto(Ahora()))))
    if (l.find(texto) != std::string::npos) ++n;
  return n;
}

// Compares only the path before the tab; a line without a tab is compared whole.
bool Recibida(const TServidorPrueba& s, const std::string& ruta) {
  for (const std::string& p : s.Peticiones())
    if (p.substr(0, p.find('\t')) == ruta) return true;
  return false;
}

}  // namespace

// The cases show that UnirDireccion adds a slash only when neither side has one and never removes
// one, so two slashes give "//". CodificarURL encodes the space and the UTF-8 bytes of the ñ, but
// leaves the existing %20 as it is.
TEST(Transferencias, UnirYCodificarDirecciones) {
  struct {
    const char *base, *ruta, *url;
  } casos[] = {{"https://h/x", "api/a.php", "https://h/x/api/a.php"},
               {"https://h/x/", "api/a.php", "https://h/x/api/a.php"},
               {"https://h/x", "/api/a.php", "https://h/x/api/a.php"},
               {"https://h/x/", "/api/a.php", "https://h/x//api/a.php"}};
  for (const auto& c : casos) EXPECT_EQ(UnirDireccion(c.base, c.ruta), c.url) << c.ruta;
  EXPECT_EQ(CodificarURL("https://h/a b.php?p=Año&v=1%20x"),
            "https://h/a%20b.php?p=A%C3%B1o&v=1%20x");
}

// The BOM in front of the first JSON is stripped from the answer. nvoWSGet follows the redirect,
// so the log holds three requests. The first shows its space encoded and the fixed browser
// User-Agent; the other two are the redirect and its target.
TEST(Transferencias, LecturaConBomRedireccionYBlancos) {
  TServidorPrueba s;
  s.Publicar("con bom.json", "\xEF\xBB\xBF{\"a\":1}");
  s.Publicar("sin.json", "{\"a\":2}");
  std::string error, respuesta;
  nvoWSGet(s.Base(), "con bom.json", error, respuesta, s.Opciones());
  EXPECT_EQ(error, "");
  EXPECT_EQ(respuesta, "{\"a\":1}");
  nvoWSGet(s.Base(), "/redirige/sin.json", error, respuesta, s.Opciones());
  EXPECT_EQ(error, "");
  EXPECT_EQ(respuesta, "{\"a\":2}");
  const auto p = s.Peticiones();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0],
            "/con%20bom.json\tMozilla/5.0 (Windows NT 10.0; WOW64; rv:42.0) Gecko/20100101 "
            "Firefox/42.0");
  EXPECT_EQ(p[1].substr(0, p[1].find('\t')), "/redirige/sin.json");
  EXPECT_EQ(p[2].substr(0, p[2].find('\t')), "/sin.json");
}

// The log must gain exactly one line with the address and the error for the 404. Each failure
// clears respuesta, even though it held "previo" before.
TEST(Transferencias, ErroresDeLecturaConSuLineaDeLog) {
  ASSERT_FALSE(ModoDebug());
  TServidorPrueba s;
  std::string error, respuesta = "previo";
  const std::string url = s.Base() + "no/existe.json";
  const int antes = LineasDeLog("nvoRESTws.nvoWSGet(" + url + ") ");
  nvoWSGet(s.Base(), "no/existe.json", error, respuesta, s.Opciones());
  EXPECT_EQ(error, "CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 404 File not found");
  EXPECT_EQ(respuesta, "");
  EXPECT_EQ(LineasDeLog("nvoRESTws.nvoWSGet(" + url + ") " + error), antes + 1);

  // A zero-length answer is an error for nvoWSGet, unlike DescargarArchivo, which writes an empty
  // file for it.
  nvoWSGet(s.Base(), "vacio", error, respuesta, s.Opciones());
  EXPECT_EQ(error, "Stream vacio");
  EXPECT_EQ(respuesta, "");

  // Nothing listens on the port PuertoCerrado gives, so the connection is refused at once.
  const std::string cerrado = "https://127.0.0.1:" + std::to_string(PuertoCerrado()) + "/";
  nvoWSGet(cerrado, "x", error, respuesta, s.Opciones());
  EXPECT_TRUE(StartsText("CURLE_COULDNT_CONNECT: ", error)) << error;
}

TEST(Transferencias, CertificadosVerificados) {
  TServidorPrueba s;
  s.Publicar("a.txt", "hola");
  TOpcionesHttp otra;
  otra.archivoCA = s.OtraCA();
  const TOpcionesHttp sistema;  // the system's authorities do not know the test's one
  std::string error, respuesta;
  // An authority that signed nothing and the default options both reject the server's certificate,
  // and no data reaches respuesta.
  for (const TOpcionesHttp& o : {otra, sistema}) {
    nvoWSGet(s.Base(), "a.txt", error, respuesta, o);
    EXPECT_TRUE(StartsText("CURLE_PEER_FAILED_VERIFICATION: ", error)) << error;
    EXPECT_EQ(respuesta, "");
  }
  // The right authority but another host name than the certificate's.
  const std::string localhost = "https://localhost:" + std::to_string(s.Puerto()) + "/";
  nvoWSGet(localhost, "a.txt", error, respuesta, s.Opciones());
  EXPECT_TRUE(StartsText("CURLE_PEER_FAILED_VERIFICATION: ", error)) << error;

  // A failed verification leaves the download folder empty: no partial or temporary file stays
  // behind.
  TCarpetaTemporal t;
  EXPECT_FALSE(DescargarArchivo(s.Base() + "a.txt", t / "a.txt", error, false, {}, otra));
  EXPECT_TRUE(StartsText("CURLE_PEER_FAILED_VERIFICATION: ", error)) << error;
  EXPECT_TRUE(Contenido(t.Ruta()).empty());
  EXPECT_TRUE(DescargarArchivo(s.Base() + "a.txt", t / "a.txt", error, false, {}, s.Opciones()));
  EXPECT_EQ(LeerArchivo(t / "a.txt"), "hola");
}

TEST(Transferencias, DescargasCompletasONada) {
  TServidorPrueba s;
  s.Publicar("bin/nuevo.dll", std::string(300000, 'n'));
  TCarpetaTemporal t;
  std::string error;
  std::vector<int64_t> trabajo;
  // The progress callback receives running byte counts, and its last value equals the file's size.
  EXPECT_TRUE(DescargarArchivo(
      s.Base() + "bin/nuevo.dll", t / "nuevo.dll", error, false,
      [&](int64_t n) { trabajo.push_back(n); }, s.Opciones()));
  EXPECT_EQ(error, "");
  EXPECT_EQ(LeerArchivo(t / "nuevo.dll"), std::string(300000, 'n'));
  ASSERT_FALSE(trabajo.empty());
  EXPECT_EQ(trabajo.back(), 300000);

  // A redirect is an answer, not the file.
  EscribirArchivo(t / "previo.dll", "previo");
  // Unlike nvoWSGet, DescargarArchivo does not follow the redirect: the 302 comes back as the
  // error, and the existing file keeps its content.
  EXPECT_FALSE(DescargarArchivo(s.Base() + "redirige/bin/nuevo.dll", t / "previo.dll", error, false,
                                {}, s.Opciones()));
  EXPECT_EQ(error, "CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 302 Found");
  EXPECT_EQ(LeerArchivo(t / "previo.dll"), "previo");

  // A cut transfer and a 404 leave the target as it was and nothing beside it.
  EXPECT_FALSE(
      DescargarArchivo(s.Base() + "cortado/x", t / "previo.dll", error, false, {}, s.Opciones()));
  EXPECT_TRUE(StartsText("CURLE_PARTIAL_FILE: ", error)) << error;
  EXPECT_FALSE(
      DescargarArchivo(s.Base() + "falta.dll", t / "falta.dll", error, false, {}, s.Opciones()));
  EXPECT_EQ(error, "CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 404 File not found");
  EXPECT_EQ(LeerArchivo(t / "previo.dll"), "previo");
  // Exactly these two names remain, so neither failure left a file beside them.
  EXPECT_EQ(Contenido(t.Ruta()), (std::vector<std::string>{"nuevo.dll", "previo.dll"}));

  // A zero-length resource gives an empty file.
  EXPECT_TRUE(
      DescargarArchivo(s.Base() + "vacio", t / "vacio.dat", error, false, {}, s.Opciones()));
  EXPECT_TRUE(fs::exists(t / "vacio.dat"));
  EXPECT_EQ(fs::file_size(t / "vacio.dat"), 0u);

  // Only HTTP and HTTPS, whatever a catalogue names.
  EXPECT_FALSE(DescargarArchivo("file:///etc/hostname", t / "h", error, false, {}, s.Opciones()));
  EXPECT_TRUE(StartsText("CURLE_UNSUPPORTED_PROTOCOL: ", error)) << error;
}

// A transfer that stalls gives up after its silence limit; one that trickles forever, after its
// overall limit.
TEST(Transferencias, UnaTransferenciaDetenidaSeAbandona) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  const struct {
    const char* ruta;
    long sinDatos, totales;
  } casos[] = {{"lento/x", 1, 0}, {"goteo/x", 20, 2}};
  for (const auto& c : casos) {
    TOpcionesHttp o = s.Opciones();
    o.segundosSinDatos = c.sinDatos;
    o.segundosTotales = c.totales;
    std::string error;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(DescargarArchivo(s.Base() + c.ruta, t / "x", error, false, {}, o));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(15)) << c.ruta;
    EXPECT_TRUE(StartsText("CURLE_OPERATION_TIMEDOUT: ", error)) << error;
    EXPECT_TRUE(Contenido(t.Ruta()).empty());
  }
}

// A request with a body is a POST of exactly those bytes with its Content-Type, over the same
// verified TLS as every GET.
TEST(Transferencias, PeticionConCuerpo) {
  TServidorPrueba s;
  // The body holds a NUL and a 0xff byte, so any text handling of it would change what the server
  // echoes back.
  const std::string cuerpo = std::string("\x30\x00", 2) + "binario" + "\xff";
  for (const bool confiable : {true, false}) {
    TPeticionHttp p;
    p.url = s.Base() + "eco";
    p.cuerpo = cuerpo;
    p.tipoContenido = "application/timestamp-query";
    if (confiable)
      p.opciones = s.Opciones();
    else
      p.opciones.archivoCA = s.OtraCA();
    std::string respuesta;
    // Returning true keeps the transfer going. The echo endpoint answers with the Content-Type, a
    // newline, and then the body.
    p.alRecibir = [&](const char* d, size_t n) {
      respuesta.append(d, n);
      return true;
    };
    const std::string error = PeticionHttp(p);
    if (confiable) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(respuesta, "application/timestamp-query\n" + cuerpo);
    } else {
      EXPECT_TRUE(StartsText("CURLE_PEER_FAILED_VERIFICATION: ", error)) << error;
    }
  }
  // The trusted case runs first, and a failed handshake sends no request, so the first logged line
  // is that POST, with its method before the path.
  const auto peticiones = s.Peticiones();
  ASSERT_FALSE(peticiones.empty());
  EXPECT_EQ(peticiones[0].substr(0, peticiones[0].find('\t')), "POST /eco");
}

TEST(Transferencias, BarraDeProgresoDeLaDescarga) {
  TServidorPrueba s;
  s.Publicar("setup.7z", std::string(100000, 'z'));
  TCarpetaTemporal t;
  // The second file is missing, so the window must appear and close the same way on a 404, and
  // only setup.7z is written.
  for (const std::string ruta : {"setup.7z", "falta.7z"}) {
    std::string titulo, etiqueta;
    // Runs at the first pass of the progress window's message processing.
    QTimer::singleShot(0, [&] {
      if (TNvofrmProgress* v = VentanaDeProgreso()) {
        titulo = v->windowTitle().toStdString();
        if (v->Etiqueta(0) != nullptr) etiqueta = v->Etiqueta(0)->text().toStdString();
      }
    });
    std::string error;
    DescargarArchivo(s.Base() + ruta, t / ruta, error, true, {}, s.Opciones());
    EXPECT_EQ(titulo, "Por favor espere ...") << ruta;
    EXPECT_EQ(etiqueta, "Descargando " + ruta);
    EXPECT_EQ(VentanaDeProgreso(), nullptr);
  }
  EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{"setup.7z"});
}

// A transfer waiting on a service that never answers (a port that never takes the connection, a
// server that takes the request and says nothing) ends at once when its owner is freed, and its
// thread goes with it; the main thread's loop kept turning meanwhile.
TEST(Transferencias, LiberarElDuenoDetieneLaTransferencia) {
  TServidorPrueba s;
  TPuertoMudo puerto;
  const std::string sinAceptar = "https://127.0.0.1:" + std::to_string(puerto.Puerto()) + "/";
  // The baseline thread count is taken before any task starts.
  const int hilos = HilosEnElProceso();
  for (const std::string& base : {sinAceptar, s.BaseMuda()}) {
    int vueltas = 0;
    // Ticks every 10 ms on the main thread, so 20 ticks mean the loop turned for about 200 ms
    // while the task waited.
    QTimer reloj;
    reloj.setInterval(10);
    QObject::connect(&reloj, &QTimer::timeout, [&] { ++vueltas; });
    reloj.start();
    std::string error = "sin terminar", respuesta = "previo";
    // The job runs nvoWSGet on the task's thread. error and respuesta are captured by reference
    // and outlive the task, which is reset inside this same iteration.
    auto tarea = std::make_unique<TTareaHttp>([&](const TParadaHttp&) {
      nvoWSGet(base, "catalogo.json", error, respuesta, s.Opciones());
    });
    // For the silent server, the condition also waits until the server logged the request, so the
    // transfer is surely waiting on data rather than still connecting.
    const bool esperando = CumpleAntesDe(
        [&] { return vueltas >= 20 && (base == sinAceptar || Recibida(s, "/mudo/catalogo.json")); },
        3000);
    EXPECT_TRUE(esperando) << base;
    EXPECT_FALSE(tarea->Terminada()) << base;
    const auto inicio = Reloj::now();
    // Freeing the owner must stop the transfer within 2 s. The error becomes
    // kErrorTransferenciaDetenida and respuesta is left empty.
    tarea.reset();
    // Left alone it would wait 4 s for the connection or 20 s for data.
    EXPECT_LT(Reloj::now() - inicio, std::chrono::seconds(2)) << base;
    EXPECT_EQ(error, kErrorTransferenciaDetenida) << base;
    EXPECT_EQ(respuesta, "");
    // The worker thread may take a moment to leave /proc, so the count is polled for up to 2 s.
    EXPECT_TRUE(CumpleAntesDe([&] { return HilosEnElProceso() == hilos; }, 2000))
        << base << ": " << HilosEnElProceso() << " hilos, antes " << hilos;
  }
}

// What a job lets out reaches the one waiting for it, on the waiting thread.
TEST(Transferencias, LaExcepcionDeUnaTareaLlegaAlQueEspera) {
  bool enOtroHilo = false;
  TTareaHttp tarea([&](const TParadaHttp&) {
    enOtroHilo = !EsHiloPrincipal();
    throw std::runtime_error("sin disco");
  });
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception's
  // type leave Esperar.
  EXPECT_THROW(
      try { tarea.Esperar(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sin disco");
        throw;
      },
      std::runtime_error);
  EXPECT_TRUE(tarea.Terminada());
  EXPECT_TRUE(enOtroHilo);
}

// "Cancelar" of the progress window ends a download that waits on a service that never answers,
// leaving the earlier file and nothing beside it; the loop turned while it waited.
TEST(Transferencias, CancelarDetieneUnaDescarga) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  EscribirArchivo(t / "previo.dll", "previo");
  const int hilos = HilosEnElProceso();
  int vueltas = 0;
  Reloj::time_point cancelado{};
  QTimer reloj;
  reloj.setInterval(10);
  // The click happens only once: cancelado is set at the first tick after 20 ticks have passed and
  // the server has logged the request.
  QObject::connect(&reloj, &QTimer::timeout, [&] {
    ++vueltas;
    if (vueltas >= 20 && cancelado == Reloj::time_point{} && Recibida(s, "/mudo/nuevo.dll")) {
      cancelado = Reloj::now();
      VentanaDeProgreso()->btnCancelar->click();
    }
  });
  // A progress level is opened around the download and later closed with the level it returned.
  const int nivel = IniciarProgreso(0, "Actualizando", 2, true, "Por favor espere ...");
  reloj.start();
  std::string error;
  const bool ok =
      DescargarArchivo(s.BaseMuda() + "nuevo.dll", t / "previo.dll", error, true, {}, s.Opciones());
  const auto fin = Reloj::now();
  reloj.stop();
  TerminarProgreso(nivel);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, kErrorTransferenciaDetenida);
  ASSERT_NE(cancelado, Reloj::time_point{});
  EXPECT_GE(vueltas, 20);
  // The download must end within 2 s of the click, leaving only the earlier file with its earlier
  // content.
  EXPECT_LT(fin - cancelado, std::chrono::seconds(2));
  EXPECT_EQ(LeerArchivo(t / "previo.dll"), "previo");
  EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{"previo.dll"});
  EXPECT_TRUE(CumpleAntesDe([&] { return HilosEnElProceso() == hilos; }, 2000))
      << HilosEnElProceso() << " hilos, antes " << hilos;
}
