#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "AireDePrueba.h"
#include "AudioFixtures.h"
#include "TestSupport.h"
#include "comprobacion/ComprobarFidente.h"

namespace {

// The spots, made once per test process.
std::string Locucion() {
  return Fixture("locucion.wav", [](const std::string& r) {
    CrearLocucion(r, "Ferretería La Tuerca, todo para su casa. Visítenos en avenida Juárez "
                     "número ciento veinte, abierto de lunes a sábado.", "es", 1);
  });
}
std::string OtraLocucion() {
  return Fixture("otra_locucion.wav", [](const std::string& r) {
    CrearLocucion(r, "Panadería El Trigal, el pan de cada día recién horneado. Pida sus "
                     "pasteles para toda ocasión al teléfono cinco cinco dos.", "es-419", 2);
  });
}
std::string Musica() {
  return Fixture("musica.wav", [](const std::string& r) { CrearMusica(r, 20, 3); });
}
std::string OtraMusica() {
  return Fixture("otra_musica.wav", [](const std::string& r) { CrearMusica(r, 20, 9); });
}

// The logger's air: 240 s with the speech spot at 30 s, the music spot at 100 s and dead air
// from 170 s to 185 s; once whole and once cut at 110 s (within the music spot) into two
// recordings, as an hour's end would cut it.
constexpr double kLocucionEn = 30, kMusicaEn = 100, kSilencioEn = 170, kCorte = 110;
const std::vector<std::string>& Aire() {
  static std::vector<std::string> rutas;
  if (rutas.empty()) {
    const std::string entero = Fixture("aire.m4a", [](const std::string&) {});
    rutas = {entero, entero + ".1.m4a", entero + ".2.m4a"};
    const std::vector<TPiezaDeAire> piezas = {
        {Locucion(), kLocucionEn, 0}, {Musica(), kMusicaEn, 0}, {"", kSilencioEn, 15}};
    CrearAire({{rutas[0], 0, 240}, {rutas[1], 0, kCorte}, {rutas[2], kCorte, 240}}, 240, piezas);
  }
  return rutas;
}

TPeticionComprobacion Peticion(const std::string& referencia, double inicio, double busqueda = 120) {
  TPeticionComprobacion p;
  p.grabaciones = {{Aire()[0], 0}};
  p.referencia = referencia;
  p.inicio = inicio;
  p.busqueda = busqueda;
  return p;
}

struct TCasoEncontrado {
  const char* nombre;
  std::string (*referencia)();
  double verdad;    // where the air holds it
  double informe;   // where the report says it started
};

class Encontrado : public ::testing::TestWithParam<TCasoEncontrado> {};

// The report's start is off by a few seconds either way; the offset measured is the truth's.
TEST_P(Encontrado, ElDesfaseEsElDeLaVerdad) {
  const auto& c = GetParam();
  const auto inicio = std::chrono::steady_clock::now();
  const TResultadoComprobacion r = ComprobarFidente(Peticion(c.referencia(), c.informe));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              inicio).count();
  EXPECT_EQ(r.estado, kVerificado) << r.detalle;
  EXPECT_NEAR(r.desfase, c.verdad - c.informe, 0.02) << r.detalle;
  EXPECT_GE(r.coincidencia, kCoincidenciaMinima);
  EXPECT_LE(r.coincidencia, 100);
  std::printf("%s: desfase %.3f (verdad %.3f), coincidencia %d, %.0f ms\n", c.nombre, r.desfase,
              c.verdad - c.informe, r.coincidencia, ms);
}

INSTANTIATE_TEST_SUITE_P(
    Comprobacion, Encontrado,
    ::testing::Values(TCasoEncontrado{"locucion", Locucion, kLocucionEn, kLocucionEn - 2.5},
                      TCasoEncontrado{"musica", Musica, kMusicaEn, kMusicaEn + 3.7},
                      TCasoEncontrado{"locucion_exacta", Locucion, kLocucionEn, kLocucionEn},
                      TCasoEncontrado{"musica_lejos", Musica, kMusicaEn, kMusicaEn - 95.25}),
    [](const auto& i) { return std::string(i.param.nombre); });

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

// Only the searched air counts: the music spot 95 s away is out of a 60 s search.
TEST(Comprobacion, LaBusquedaLimitaElTramo) {
  EXPECT_EQ(ComprobarFidente(Peticion(Musica(), kMusicaEn - 95, 60)).estado, kNoEncontrado);
  EXPECT_EQ(ComprobarFidente(Peticion(Musica(), kMusicaEn - 95, 120)).estado, kVerificado);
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
      {"", 60, kSinReferencia},                                   // announcement on program
      {"", kSilencioEn + 1, kSilencio},                           // announcement on dead air
      {Aire()[0] + ".no-existe.mp3", 60, kSinReferencia},         // file missing
      {Aire()[0] + ".no-existe.mp3", kSilencioEn + 1, kSilencio},
      {Fixture("no-es-audio.mp3",
               [](const std::string& r) { Ejecutar("echo hola > '" + r + "'"); }),
       60, kSinReferencia},  // not audio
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

// The music spot is cut by the recordings' boundary at 110 s: both recordings are read.
TEST(Comprobacion, UnAnuncioQueCruzaLaHora) {
  TPeticionComprobacion p = Peticion(Musica(), kMusicaEn + 1.5);
  p.grabaciones = {{Aire()[1], 0}, {Aire()[2], kCorte}};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_EQ(r.estado, kVerificado) << r.detalle;
  EXPECT_NEAR(r.desfase, -1.5, 0.02);
  // The second recording alone holds only its tail: not enough.
  p.grabaciones = {{Aire()[2], kCorte}};
  EXPECT_NE(ComprobarFidente(p).estado, kVerificado);
}

// A recording that cannot be read is not dead air, and says why.
TEST(Comprobacion, GrabacionIlegible) {
  TPeticionComprobacion p = Peticion(Musica(), kMusicaEn);
  p.grabaciones = {{Aire()[0] + ".no-existe.m4a", 0}};
  const TResultadoComprobacion r = ComprobarFidente(p);
  EXPECT_EQ(r.estado, kNoEncontrado);
  EXPECT_NE(r.detalle.find("no-existe"), std::string::npos) << r.detalle;
}

// The one-file form used by the command line.
TEST(Comprobacion, UnArchivo) {
  const TResultadoComprobacion r = ComprobarFidente(Aire()[0], Musica(), kMusicaEn - 0.75);
  EXPECT_EQ(r.estado, kVerificado);
  EXPECT_NEAR(r.desfase, 0.75, 0.02);
}

}  // namespace
