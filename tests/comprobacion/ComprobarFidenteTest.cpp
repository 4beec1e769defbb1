#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "AireDePrueba.h"
#include "AudioFixtures.h"
#include "TestSupport.h"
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

// A recording that cannot be read is not dead air, and says why.
TEST(Comprobacion, GrabacionIlegible) {
  TPeticionComprobacion p = Peticion(Musica(), kMusicaEn);
  p.grabaciones = {{"/no/existe/2026-12-17 10-00-00.m4a", 0}};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_EQ(r.estado, kNoEncontrado);
  EXPECT_NE(r.detalle.find("2026-12-17 10-00-00.m4a (BASS_ERROR_FILEOPEN)"), std::string::npos)
      << r.detalle;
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
       "Sin referencia\t0.000\t0\n",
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
