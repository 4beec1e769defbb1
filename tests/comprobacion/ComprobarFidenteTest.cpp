#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "AireDePrueba.h"
#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/NvoDecodificador.h"
#include "common/AlSalir.h"
#include "comprobacion/ComprobacionesEnParalelo.h"
#include "comprobacion/ComprobarCli.h"
#include "comprobacion/ComprobarFidente.h"

namespace {

// The spots, made once per test process.
std::string Locucion() {
  return Fixture("locucion.wav", [](const std::string& r) {
    CrearLocucion(r,
                  "Ferretería La Tuerca, todo para su casa. Visítenos en avenida Juárez "
                  "número ciento veinte, abierto de lunes a sábado.",
                  "es", 1);
  });
}
std::string OtraLocucion() {
  return Fixture("otra_locucion.wav", [](const std::string& r) {
    CrearLocucion(r,
                  "Panadería El Trigal, el pan de cada día recién horneado. Pida sus "
                  "pasteles para toda ocasión al teléfono cinco cinco dos.",
                  "es-419", 2);
  });
}
std::string Musica() {
  return Fixture("musica.wav", [](const std::string& r) { CrearMusica(r, 20, 3); });
}
std::string OtraMusica() {
  return Fixture("otra_musica.wav", [](const std::string& r) { CrearMusica(r, 20, 9); });
}

// The logger's air: 150 s with the speech spot at 20 s, the music spot at 60 s and dead air
// from 100 s to 115 s, in two recordings cut at 70 s (within the music spot), as an hour's end
// would cut it.
constexpr double kLocucionEn = 20, kMusicaEn = 60, kSilencioEn = 100, kCorte = 70;
const std::vector<TGrabacionDeAire>& Aire() {
  static std::vector<TGrabacionDeAire> grabaciones;
  if (grabaciones.empty()) {
    const std::string base = Fixture("aire", [](const std::string&) {});
    grabaciones = {{base + "_1.m4a", 0}, {base + "_2.m4a", kCorte}};
    CrearAire({{grabaciones[0].ruta, 0, kCorte}, {grabaciones[1].ruta, kCorte, 150}}, 150,
              {{Locucion(), kLocucionEn, 0}, {Musica(), kMusicaEn, 0}, {"", kSilencioEn, 15}});
  }
  return grabaciones;
}

TPeticionComprobacion Peticion(const std::string& referencia, double inicio,
                               double busqueda = 120) {
  TPeticionComprobacion p;
  p.grabaciones = Aire();
  p.referencia = referencia;
  p.inicio = inicio;
  p.busqueda = busqueda;
  return p;
}

// The report's start is off by a few seconds either way (or not at all, or by more than a
// minute); the offset measured is the truth's. The music spot crosses the recordings' boundary.
TEST(Comprobacion, ElDesfaseEsElDeLaVerdad) {
  struct Caso {
    const char* nombre;
    std::string referencia;
    double verdad;   // where the air holds it
    double informe;  // where the report says it started
  };
  const std::vector<Caso> casos = {
      {"locucion", Locucion(), kLocucionEn, kLocucionEn - 2.5},
      {"locucion_exacta", Locucion(), kLocucionEn, kLocucionEn},
      {"locucion_tarde", Locucion(), kLocucionEn, kLocucionEn + 37.4},
      {"musica", Musica(), kMusicaEn, kMusicaEn + 3.7},
      {"musica_lejos", Musica(), kMusicaEn, kMusicaEn - 55.25},
  };
  for (const auto& c : casos) {
    const auto inicio = std::chrono::steady_clock::now();
    const TResultadoComprobacion r = ComprobarFidente(Peticion(c.referencia, c.informe));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
            .count();
    EXPECT_EQ(r.estado, kVerificado) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.desfase, c.verdad - c.informe, 0.02) << c.nombre << ": " << r.detalle;
    EXPECT_GE(r.coincidencia, kCoincidenciaMinima) << c.nombre;
    EXPECT_LE(r.coincidencia, 100) << c.nombre;
    EXPECT_EQ(r.velocidad, 1) << c.nombre << ": " << r.detalle;  // aired at its own speed
    std::printf("%s: desfase %.3f (verdad %.3f), coincidencia %d, %.0f ms\n", c.nombre, r.desfase,
                c.verdad - c.informe, r.coincidencia, ms);
  }
}

// Another spot aired under the item's name, of either kind, is not in the air.
TEST(Comprobacion, OtroAnuncioNoSeEncuentra) {
  for (auto ref : {OtraLocucion, OtraMusica}) {
    for (double inicio : {kLocucionEn, kMusicaEn}) {
      const TResultadoComprobacion r = ComprobarFidente(Peticion(ref(), inicio));
      EXPECT_EQ(r.estado, kNoEncontrado) << ref() << " en " << inicio << ": " << r.detalle;
      EXPECT_LT(r.coincidencia, kCoincidenciaMinima);
      EXPECT_EQ(r.desfase, 0);
      std::printf("otro anuncio en %.0f: coincidencia %d\n", inicio, r.coincidencia);
    }
  }
}

// Only the searched air counts: the music spot 55 s away is out of a 30 s search.
TEST(Comprobacion, LaBusquedaLimitaElTramo) {
  EXPECT_EQ(ComprobarFidente(Peticion(Musica(), kMusicaEn - 55, 30)).estado, kNoEncontrado);
  EXPECT_EQ(ComprobarFidente(Peticion(Musica(), kMusicaEn - 55, 120)).estado, kVerificado);
}

// Dead air where the spot should be; the spot itself is out of the searched air.
TEST(Comprobacion, SilencioEnSuLugar) {
  const TResultadoComprobacion r = ComprobarFidente(Peticion(Locucion(), kSilencioEn, 60));
  EXPECT_EQ(r.estado, kSilencio) << r.detalle;
  EXPECT_LT(r.coincidencia, kCoincidenciaMinima);
}

// No reference to look for: the silence test alone decides between the two states.
TEST(Comprobacion, SinReferencia) {
  struct Caso {
    std::string referencia;
    double inicio;
    const char* estado;
  };
  const std::vector<Caso> casos = {
      {"", 40, kSinReferencia},                        // announcement on program
      {"", kSilencioEn + 1, kSilencio},                // announcement on dead air
      {"/no/existe/Spot 30.mp3", 40, kSinReferencia},  // file missing
      {"/no/existe/Spot 30.mp3", kSilencioEn + 1, kSilencio},
      {Fixture("no-es-audio.mp3",
               [](const std::string& r) { Ejecutar("echo hola > '" + r + "'"); }),
       40, kSinReferencia},  // not audio
  };
  for (const auto& c : casos) {
    TPeticionComprobacion p = Peticion(c.referencia, c.inicio);
    p.duracion = 12;
    const TResultadoComprobacion r = ComprobarFidente(p);
    EXPECT_EQ(r.estado, c.estado) << c.referencia << " en " << c.inicio << ": " << r.detalle;
    EXPECT_EQ(r.coincidencia, 0);
    EXPECT_FALSE(r.detalle.empty());
  }
}

// The second recording alone holds only the music spot's tail: not enough to verify it.
TEST(Comprobacion, UnTrozoNoBasta) {
  TPeticionComprobacion p = Peticion(Musica(), kMusicaEn);
  p.grabaciones = {Aire()[1]};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_NE(r.estado, kVerificado) << r.coincidencia;
}

// A recording that cannot be read is no proof either way: "Sin grabación", and it says why.
TEST(Comprobacion, GrabacionIlegible) {
  TPeticionComprobacion p = Peticion(Musica(), kMusicaEn);
  p.grabaciones = {{"/no/existe/2026-12-17 10-00-00.m4a", 0}};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_EQ(r.estado, kSinGrabacion);
  EXPECT_NE(r.detalle.find("2026-12-17 10-00-00.m4a"), std::string::npos) << r.detalle;
  // Without a reference either, the row has none.
  p.referencia = "";
  p.duracion = 12;
  EXPECT_EQ(ComprobarFidente(p).estado, kSinReferencia);
}

// The one-file form used by the command line.
TEST(Comprobacion, UnArchivo) {
  const TResultadoComprobacion r = ComprobarFidente(Aire()[0].ruta, Locucion(), kLocucionEn - 0.75);
  EXPECT_EQ(r.estado, kVerificado);
  EXPECT_NEAR(r.desfase, 0.75, 0.02);
}

}  // namespace

namespace {

// "fidentes comprobar": the three statuses and what it prints.
TEST(ComprobarCli, Estados) {
  struct Caso {
    std::vector<std::string> args;
    int estado;
    std::string salida;   // start of standard output
    std::string errores;  // part of standard error
  };
  const std::string prueba = Aire()[0].ruta;
  const std::vector<Caso> casos = {
      {{"comprobar", prueba, Locucion(), "--inicio", "17.5"}, 0, "Verificado\t2.50", ""},
      {{"comprobar", "--inicio", "17.5", prueba, Locucion()}, 0, "Verificado\t2.50", ""},
      {{"comprobar", prueba, Locucion()}, 0, "Verificado\t20.0", ""},
      {{"comprobar", prueba, OtraMusica(), "--inicio", "20"}, 1, "No encontrado\t0.000\t", "mejor"},
      {{"comprobar", prueba, "/no/existe/Spot 30.mp3", "--inicio", "40"},
       1,
       "Sin referencia\t0.000\t0\t\t\n",
       "Spot 30"},
      {{"comprobar", prueba}, 2, "", "Uso:"},
      {{"comprobar", prueba, Locucion(), "--inicio"}, 2, "", "Falta el valor de --inicio"},
      {{"comprobar", prueba, Locucion(), "--inicio", "12,5"}, 2, "", "--inicio debe ser"},
      {{"comprobar", prueba, Locucion(), "--inicio", "-3"}, 2, "", "--inicio debe ser"},
      {{"comprobar", prueba, Locucion(), "--fin", "3"}, 2, "", "Opción desconocida: --fin"},
  };
  for (const auto& c : casos) {
    std::ostringstream salida, errores;
    const int r = ComprobarDesdeLineaDeComandos(c.args, salida, errores);
    const std::string todo = c.args.size() > 2 ? c.args[2] : "";
    EXPECT_EQ(r, c.estado) << todo << "\n" << salida.str() << errores.str();
    EXPECT_EQ(salida.str().substr(0, c.salida.size()), c.salida) << salida.str();
    if (c.salida.empty()) {
      EXPECT_EQ(salida.str(), "");
    }
    EXPECT_NE(errores.str().find(c.errores), std::string::npos) << errores.str();
  }
}

}  // namespace

namespace {

// A copy of the first `segundos` of a spot, as an automation that cut it short aired it.
std::string Recorte(const std::string& spot, double segundos, const std::string& nombre) {
  return Fixture(nombre, [&](const std::string& r) {
    Ejecutar("ffmpeg -nostdin -v error -y -i " + Citar(spot) + " -t " + std::to_string(segundos) +
             " -c:a pcm_s16le " + Citar(r));
  });
}

// The check with a deadline: one that never ends fails here instead of stopping the run.
TResultadoComprobacion ConPlazo(TPeticionComprobacion p, int segundos = 120) {
  std::atomic<bool> detener{false};
  p.detener = &detener;
  auto f = std::async(std::launch::async, [&] { return ComprobarFidente(p); });
  if (f.wait_for(std::chrono::seconds(segundos)) != std::future_status::ready) {
    ADD_FAILURE() << "la comprobación no terminó en " << segundos << " s";
    detener = true;
  }
  return f.get();
}

// Air with the music spot (20 s) cut short three ways and the speech spot aired twice.
constexpr double kTresCuartosEn = 10, kSesentaEn = 45, kMitadEn = 85, kPrimeraEn = 120,
                 kSegundaEn = 180;
const std::vector<TGrabacionDeAire>& AireRecortado() {
  static std::vector<TGrabacionDeAire> grabaciones;
  if (grabaciones.empty()) {
    const std::string ruta = Fixture("aire_recortado.m4a", [](const std::string&) {});
    grabaciones = {{ruta, 0}};
    CrearAire({{ruta, 0, 220}}, 220,
              {{Recorte(Musica(), 15, "musica_75.wav"), kTresCuartosEn, 0},
               {Recorte(Musica(), 12, "musica_60.wav"), kSesentaEn, 0},
               {"", kSesentaEn + 12, 8},
               {Recorte(Musica(), 10, "musica_50.wav"), kMitadEn, 0},
               {Locucion(), kPrimeraEn, 0},
               {Locucion(), kSegundaEn, 0}});
  }
  return grabaciones;
}

// A spot aired in part is "Incompleto" with the stretch heard; what the setting asks decides.
TEST(Comprobacion, AlAireEnParte) {
  struct Caso {
    const char* nombre;
    double en;
    int minimo;
    const char* estado;
    double hasta;  // last second of the spot heard
  };
  const std::vector<Caso> casos = {
      {"tres cuartos", kTresCuartosEn, 90, kIncompleto, 15},
      {"tres cuartos, se pide 70 %", kTresCuartosEn, 70, kVerificado, 15},
      {"60 % y silencio", kSesentaEn, 90, kIncompleto, 12},
      {"la mitad", kMitadEn, 90, kIncompleto, 10},
  };
  for (const auto& c : casos) {
    TPeticionComprobacion p;
    p.grabaciones = AireRecortado();
    p.referencia = Musica();
    p.inicio = c.en;
    p.busqueda = 30;
    p.minimoAlAire = c.minimo;
    const TResultadoComprobacion r = ComprobarFidente(p);
    EXPECT_EQ(r.estado, c.estado) << c.nombre << ": " << r.coincidencia << " " << r.detalle;
    EXPECT_TRUE(r.conTramo) << c.nombre;
    EXPECT_NEAR(r.alAireDesde, 0, 0.15) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.alAireHasta, c.hasta, 0.15) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.largo, 20, 0.1) << c.nombre;
    EXPECT_NEAR(r.desfase, 0, 0.02) << c.nombre;
    EXPECT_EQ(r.velocidad, 1) << c.nombre << ": " << r.detalle;
    if (r.estado == std::string(kIncompleto)) {
      EXPECT_NE(r.detalle.find("se escucharon "), std::string::npos) << r.detalle;
    }
    std::printf("%s: %s, %d, %s\n", c.nombre, r.estado.c_str(), r.coincidencia,
                r.detalle.c_str());
  }
  // The whole spot is heard from its start to its end.
  const TResultadoComprobacion entero = ComprobarFidente(Peticion(Musica(), kMusicaEn));
  EXPECT_EQ(entero.estado, kVerificado);
  EXPECT_NEAR(entero.alAireDesde, 0, 0.1) << entero.detalle;
  EXPECT_NEAR(entero.alAireHasta, 20, 0.1) << entero.detalle;
  EXPECT_NEAR(entero.escuchado, 20, 0.2) << entero.detalle;

  // The command line prints the stretch heard as two more columns.
  std::ostringstream salida, errores;
  EXPECT_EQ(ComprobarDesdeLineaDeComandos({"comprobar", AireRecortado()[0].ruta, Musica(),
                                           "--inicio", std::to_string(kTresCuartosEn)},
                                          salida, errores),
            1);
  std::istringstream columnas(salida.str());
  std::vector<std::string> c;
  for (std::string v; std::getline(columnas, v, '\t');) c.push_back(v);
  ASSERT_EQ(c.size(), 5u) << salida.str();
  EXPECT_EQ(c[0], kIncompleto);
  EXPECT_NEAR(std::stod(c[3]), 0, 0.15);
  EXPECT_NEAR(std::stod(c[4]), 15, 0.15);
  EXPECT_NE(errores.str().find("se escucharon"), std::string::npos) << errores.str();
}

// Aired twice in the searched air: the airing nearest the report's time is the row's.
TEST(Comprobacion, DosVecesGanaLaMasCercana) {
  for (double informe : {kPrimeraEn - 1.5, kSegundaEn + 2.0, kPrimeraEn + 20}) {
    TPeticionComprobacion p;
    p.grabaciones = AireRecortado();
    p.referencia = Locucion();
    p.inicio = informe;
    const double verdad = informe < (kPrimeraEn + kSegundaEn) / 2 ? kPrimeraEn : kSegundaEn;
    const TResultadoComprobacion r = ComprobarFidente(p);
    EXPECT_EQ(r.estado, kVerificado) << informe << ": " << r.detalle;
    EXPECT_NEAR(r.desfase, verdad - informe, 0.02) << informe;
  }
}

// The air under a match must be heard: a recording 60 dB down holds the spot's shape, not an
// airing.
TEST(Comprobacion, AireInaudibleEsSilencio) {
  const std::string bajo = Fixture("aire_bajo.m4a", [](const std::string& r) {
    Ejecutar("ffmpeg -nostdin -v error -y -i " + Citar(Aire()[0].ruta) +
             " -af volume=-60dB -c:a aac -b:a 48k " + Citar(r));
  });
  TPeticionComprobacion p = Peticion(Locucion(), kLocucionEn);
  p.grabaciones = {{bajo, 0}};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_EQ(r.estado, kSilencio) << r.coincidencia << " " << r.detalle;
}

// Every allowed search finishes, in time that follows the air searched: 800 s either side of a
// spot in 53 minutes of air (the whole air at once needed a transform that never ends).
TEST(Comprobacion, BusquedaLarga) {
  const std::string ruido = Fixture("ruido_largo.m4a", [](const std::string& r) {
    Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=r=22050:c=pink:a=0.02:d=1500 "
             "-c:a aac -b:a 32k " + Citar(r));
  });
  TPeticionComprobacion p = Peticion(Locucion(), 1500 + kLocucionEn - 4);
  p.grabaciones = {{ruido, 0}, {Aire()[0].ruta, 1500}, {Aire()[1].ruta, 1500 + kCorte},
                   {ruido, 1650}};
  p.busqueda = 800;
  const auto inicio = std::chrono::steady_clock::now();
  const TResultadoComprobacion r = ConPlazo(p, 900);  // a guard against a hang, not a timing
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_EQ(r.estado, kVerificado) << r.detalle;
  EXPECT_NEAR(r.desfase, 4, 0.02);
  std::printf("búsqueda de 800 s: %.1f s\n", s);
}

// Rows the check cannot judge say so: a silent reference has none; air that no recording holds
// has no recording (not "No encontrado", which fails a spot that may have aired); a file that
// is not a regular one is refused at once.
TEST(Comprobacion, EstadosQueNoEnganan) {
  const std::string mudo = Fixture("mudo.wav", [](const std::string& r) {
    Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 12 " +
             Citar(r));
  });
  const std::string fifo = Fixture("fifo.m4a", [](const std::string& r) {
    ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0);
  });
  struct Caso {
    const char* nombre;
    std::string referencia;
    double inicio;
    std::vector<TGrabacionDeAire> grabaciones;
    const char* estado;
    const char* detalle;
  };
  const std::vector<Caso> casos = {
      {"referencia muda", mudo, kLocucionEn, Aire(), kSinReferencia, "en silencio"},
      {"sin grabación", Locucion(), 400, Aire(), kSinGrabacion, "ninguna grabación"},
      {"tramo sin grabar", Locucion(), 160, Aire(), kSinGrabacion, "no cubren el tramo"},
      {"referencia FIFO", fifo, kLocucionEn, Aire(), kSinReferencia, "fifo.m4a"},
      {"aire FIFO", Locucion(), kLocucionEn, {{fifo, 0}}, kSinGrabacion, "fifo.m4a"},
  };
  for (const auto& c : casos) {
    TPeticionComprobacion p = Peticion(c.referencia, c.inicio);
    p.grabaciones = c.grabaciones;
    const TResultadoComprobacion r = ConPlazo(p, 60);
    EXPECT_EQ(r.estado, c.estado) << c.nombre << ": " << r.detalle;
    EXPECT_NE(r.detalle.find(c.detalle), std::string::npos) << c.nombre << ": " << r.detalle;
  }
}

// A row without reference whose report claims 20 hours: the silence test reads a bounded
// stretch, in blocks.
TEST(Comprobacion, SinReferenciaDeVeinteHoras) {
  rusage antes{}, despues{};
  getrusage(RUSAGE_SELF, &antes);
  TPeticionComprobacion p = Peticion("", kLocucionEn);
  p.duracion = 20 * 3600;
  const TResultadoComprobacion r = ConPlazo(p, 60);
  getrusage(RUSAGE_SELF, &despues);
  EXPECT_EQ(r.estado, kSinReferencia) << r.detalle;
  EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 300 * 1024) << "KB de más";
}

}  // namespace

namespace {

// Air with spots the automation time-compressed or stretched to fit a break: their tempo
// changed (pitch kept) or played at another sample rate; one cut short as well.
constexpr double kLenta97En = 10, kRapida101En = 50, kRapida104En = 90, kOtra104En = 130,
                 kCortada103En = 170, kLenta90En = 210, kLenta958En = 250;
const std::vector<TGrabacionDeAire>& AireAOtraVelocidad() {
  static std::vector<TGrabacionDeAire> grabaciones;
  if (grabaciones.empty()) {
    const std::string ruta = Fixture("aire_velocidad.m4a", [](const std::string&) {});
    grabaciones = {{ruta, 0}};
    CrearAire({{ruta, 0, 290}}, 290,
              {{Locucion(), kLenta97En, 0, 0.97},
               {Musica(), kRapida101En, 0, 1.01, true},
               {OtraLocucion(), kRapida104En, 0, 1.04, true},
               {OtraMusica(), kOtra104En, 0, 1.04},
               {Recorte(Musica(), 15, "musica_75.wav"), kCortada103En, 0, 1.03},
               {Locucion(), kLenta90En, 0, 0.90},
               {OtraMusica(), kLenta958En, 0, 0.958, true}});
  }
  return grabaciones;
}

// A spot aired from 0.95 to 1.05 times its speed is found where it starts, its rate measured;
// the stretch heard is in the spot's own seconds. At 0.90 it is not the spot as aired.
TEST(Comprobacion, AOtraVelocidad) {
  struct Caso {
    const char* nombre;
    std::string referencia;
    double en, velocidad;
    const char* estado;
    double hasta;  // last second of the spot heard
  };
  const std::vector<Caso> casos = {
      {"locución a 0.97, tempo", Locucion(), kLenta97En, 0.97, kVerificado, Duracion(Locucion())},
      {"música a 1.01, remuestreada", Musica(), kRapida101En, 1.01, kVerificado, 20},
      {"locución a 1.04, remuestreada", OtraLocucion(), kRapida104En, 1.04, kVerificado,
       Duracion(OtraLocucion())},
      {"música a 1.04, tempo", OtraMusica(), kOtra104En, 1.04, kVerificado, 20},
      {"tres cuartos a 1.03", Musica(), kCortada103En, 1.03, kIncompleto, 15},
      {"música a 0.958, remuestreada", OtraMusica(), kLenta958En, 0.958, kVerificado, 20},
  };
  for (const auto& c : casos) {
    TPeticionComprobacion p;
    p.grabaciones = AireAOtraVelocidad();
    p.referencia = c.referencia;
    p.inicio = c.en - 2.5;
    p.busqueda = 20;
    const TResultadoComprobacion r = ConPlazo(p, 60);
    EXPECT_EQ(r.estado, c.estado) << c.nombre << ": " << r.coincidencia << " " << r.detalle;
    EXPECT_NEAR(r.velocidad, c.velocidad, 0.005) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.desfase, 2.5, 0.05) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.alAireDesde, 0, 0.15) << c.nombre << ": " << r.detalle;
    EXPECT_NEAR(r.alAireHasta, c.hasta, 0.2) << c.nombre << ": " << r.detalle;
    char velocidad[16];
    std::snprintf(velocidad, sizeof velocidad, " a %.2fx", c.velocidad);
    EXPECT_NE(r.detalle.find(velocidad), std::string::npos) << c.nombre << ": " << r.detalle;
    std::printf("%s: %s, %d, velocidad %.4f, desfase %.3f; %s\n", c.nombre, r.estado.c_str(),
                r.coincidencia, r.velocidad, r.desfase, r.detalle.c_str());
  }
  // Ten percent slower is out of what an automation does: not verified.
  TPeticionComprobacion p;
  p.grabaciones = AireAOtraVelocidad();
  p.referencia = Locucion();
  p.inicio = kLenta90En;
  p.busqueda = 20;
  const TResultadoComprobacion r = ConPlazo(p, 60);
  EXPECT_NE(r.estado, kVerificado) << r.coincidencia << " " << r.detalle;
  std::printf("locución a 0.90: %s, %d, %s\n", r.estado.c_str(), r.coincidencia,
              r.detalle.c_str());

  // The command line says the rate with the state; at the spot's own speed it prints as before.
  std::ostringstream salida, errores;
  EXPECT_EQ(ComprobarDesdeLineaDeComandos({"comprobar", AireAOtraVelocidad()[0].ruta, Locucion(),
                                           "--inicio", std::to_string(kLenta97En)},
                                          salida, errores),
            0);
  EXPECT_EQ(salida.str().substr(0, 19), "Verificado a 0.97x\t") << salida.str();
}

}  // namespace

namespace {

// The files each batch opens to decode, by name.
struct TAperturas {
  std::mutex m;
  std::map<std::string, int> veces;
  TAperturas() {
    fid::audio::AlAbrirDecodificador([this](const std::string& ruta) {
      std::lock_guard<std::mutex> l(m);
      ++veces[ruta];
    });
  }
  ~TAperturas() { fid::audio::AlAbrirDecodificador(nullptr); }
  std::map<std::string, int> Tomar() {
    std::lock_guard<std::mutex> l(m);
    return std::exchange(veces, {});
  }
};

// A batch's rows, each in its own row's clock as the batch gives them, from a logger 35-38 s
// ahead of the report. The first three rows with a spot give the batch that clock; of the rest,
// the speech spot is found where it puts it, while the music spot (its report 12 s off the
// others') and the spot that never aired are searched whole.
struct TFilaDelLote {
  int referencia;  // 0 speech, 1 music, 2 another speech spot, -1 none
  double en;       // the report's start on the air's clock
  double duracion;
  const char* estado;
  double desfase;
};
const TFilaDelLote kFilasDelLote[] = {
    {0, kLocucionEn - 35, 0, kVerificado, 35},   {1, kMusicaEn - 38.5, 0, kVerificado, 38.5},
    {2, kLocucionEn - 36, 0, kNoEncontrado, 0},  {0, kLocucionEn - 36, 0, kVerificado, 36},
    {1, kMusicaEn - 25, 0, kVerificado, 25},     {2, kLocucionEn - 36, 0, kNoEncontrado, 0},
    {-1, kSilencioEn, 15, kSilencio, 0},
};

std::vector<TPeticionComprobacion> PeticionesDelLote(const std::string& locucion,
                                                     const std::string& musica,
                                                     const std::string& otra) {
  std::vector<TPeticionComprobacion> r;
  for (const TFilaDelLote& f : kFilasDelLote) {
    TPeticionComprobacion p;
    for (const auto& g : Aire()) p.grabaciones.push_back({g.ruta, g.inicio - f.en});
    const std::string referencias[] = {locucion, musica, otra};
    p.referencia = f.referencia < 0 ? "" : referencias[f.referencia];
    p.duracion = f.duracion;
    p.busqueda = 60;
    r.push_back(p);
  }
  return r;
}

std::vector<TResultadoComprobacion> CorrerLote(const std::vector<TPeticionComprobacion>& ps,
                                               size_t* cerca = nullptr) {
  TComprobacionesEnParalelo lote(2);
  for (const auto& p : ps) lote.Agregar(p);
  lote.Empezar();
  std::vector<TResultadoComprobacion> r;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (size_t i = 0; i < ps.size(); ++i) {
    while (!lote.Esperar(i, 200))
      if (std::chrono::steady_clock::now() > limite) {
        ADD_FAILURE() << "el lote no terminó";
        return r;
      }
    r.push_back(lote.Resultado(i));
  }
  if (cerca != nullptr) *cerca = lote.VerificadasCerca();
  return r;
}

}  // namespace

// A batch decodes each recording and each reference once, whatever rows share them, learns the
// logger's clock from its first rows and looks for the rest where it puts them, and judges each
// row as the check alone does. The next day's batch finds the references in the cache; a
// reference changed since, or a damaged cache file, is decoded again; the cache keeps its bound.
TEST(Comprobacion, UnLoteDecodificaCadaArchivoUnaVez) {
  TCarpetaTemporal t;
  const std::string locucion = t / "locucion.wav", musica = t / "musica.wav",
                    otra = t / "otra.wav", cache = t / "cache/";
  std::filesystem::copy_file(Locucion(), locucion);
  std::filesystem::copy_file(Musica(), musica);
  std::filesystem::copy_file(OtraLocucion(), otra);
  const auto peticiones = PeticionesDelLote(locucion, musica, otra);
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{512} << 20);
  fid::common::TAlSalir restaurar(
      [] { fid::comprobacion::FijarCacheDeReferencias(fid::comprobacion::CarpetaDeCachePorOmision(), int64_t{512} << 20); });
  TAperturas aperturas;
  const std::map<std::string, int> unaVez = {{Aire()[0].ruta, 1}, {Aire()[1].ruta, 1},
                                             {locucion, 1}, {musica, 1}, {otra, 1}};
  size_t cerca = 0;
  const auto r = CorrerLote(peticiones, &cerca);
  EXPECT_EQ(aperturas.Tomar(), unaVez);
  EXPECT_EQ(cerca, 1u);
  ASSERT_EQ(r.size(), peticiones.size());
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].estado, kFilasDelLote[i].estado) << r[i].detalle;
    EXPECT_NEAR(r[i].desfase, kFilasDelLote[i].desfase, 0.05);
    const TResultadoComprobacion solo = ComprobarFidente(peticiones[i]);
    EXPECT_EQ(r[i].estado, solo.estado);
    EXPECT_NEAR(r[i].coincidencia, solo.coincidencia, 2);
    EXPECT_NEAR(r[i].desfase, solo.desfase, 0.01);
  }
  aperturas.Tomar();

  // The next day: a new process, as far as the references go, finds them on disk.
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{512} << 20);
  EXPECT_EQ(CorrerLote(peticiones)[0].estado, kVerificado);
  EXPECT_EQ(aperturas.Tomar(), (std::map<std::string, int>{{Aire()[0].ruta, 1}, {Aire()[1].ruta, 1}}));

  // The speech spot's file replaced by another spot: decoded again, and not found on the air.
  std::filesystem::copy_file(otra, locucion, std::filesystem::copy_options::overwrite_existing);
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{512} << 20);
  auto otraVez = CorrerLote(peticiones);
  EXPECT_EQ(otraVez[0].estado, kNoEncontrado);
  EXPECT_EQ(otraVez[1].estado, kVerificado);
  EXPECT_EQ(aperturas.Tomar()[locucion], 1);

  // Damaged cache files are analysed again, the results unchanged.
  for (const auto& e : std::filesystem::directory_iterator(cache))
    std::filesystem::resize_file(e.path(), std::filesystem::file_size(e.path()) / 2);
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{512} << 20);
  otraVez = CorrerLote(peticiones);
  EXPECT_EQ(otraVez[1].estado, kVerificado);
  EXPECT_EQ(aperturas.Tomar(), unaVez);

  // A bound under one analysis keeps none.
  fid::comprobacion::FijarCacheDeReferencias(cache, 1);
  CorrerLote(peticiones);
  EXPECT_TRUE(std::filesystem::is_empty(cache));
}
