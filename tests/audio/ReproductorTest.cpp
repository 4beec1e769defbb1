// TReproductor on real files, on the no-sound device, with recording stand-ins for its display
// and meters.
#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/FormaDeOnda.h"
#include "audio/PuntoDeCue.h"
#include "audio/Reproductor.h"
#include "common/NvoFechas.h"
#include "diag/NvoDebugUtils.h"

namespace {

using namespace fid::audio;

// Length of one AAC frame of 1024 samples at 44100 Hz, about 23.2 ms. It is the widest gap allowed
// between the player's length and the length ffprobe reports for the same file.
constexpr double kCuadroAac = 1024.0 / 44100.0;

// Each test gets a fresh player from Nuevo, owned by a widget. Counters are bumped by the player's
// callbacks, so the tests check how many times each event was raised.
class ReproductorTest : public ::testing::Test {
 protected:
  // Declared before player, so it is destroyed after it: members go in reverse order, and the
  // player never outlives its owner.
  QWidget ventana;
  std::unique_ptr<TReproductor> player;
  // Bumped only by the callbacks set in Nuevo; a test that swaps a callback must bump the matching
  // counter itself, as the waveform tests do with muestras.
  int paradas = 0, cues = 0, plays = 0, encontrados = 0, muestras = 0;

  void SetUp() override { player = Nuevo(); }
  // Device 0 is the device the no-sound fallback test ends up on, so playback needs no sound card.
  // Auto cue is off so no scan runs unless a test asks for one. The callbacks capture this, so a
  // player made here must not outlive the fixture.
  std::unique_ptr<TReproductor> Nuevo() {
    auto p = std::make_unique<TReproductor>(&ventana);
    p->SetAudioDeviceIndex(0);
    p->SetAutoCue(false);
    p->OnStop = [this](TReproductor*) { ++paradas; };
    p->OnCueReached = [this](TReproductor*) { ++cues; };
    p->OnPlay = [this](TReproductor*) { ++plays; };
    p->OnCueFound = [this](TReproductor*) { ++encontrados; };
    p->OnSamplesFound = [this](TReproductor*, TIntegerList*) { ++muestras; };
    return p;
  }
};

// Every parameter goes into the name with %g, so distinct tones get distinct files. For example,
// Tono(3, 0, 3) is named tono_3_0_3_0.5.m4a. Only when creating a file are the loud stretch from
// desde to hasta and its amplitude used.
std::string Tono(double segundos, double desde, double hasta, double amplitud = 0.5) {
  char nombre[128];
  std::snprintf(nombre, sizeof nombre, "tono_%g_%g_%g_%g.m4a", segundos, desde, hasta, amplitud);
  return Fixture(nombre, [&](const std::string& r) {
    CrearTono(r, segundos, desde, hasta, amplitud);
  });
}

// Three lengths, so short and long files are both covered. Seeks to the start, a third of the way
// in and 0.25 s before the end must read back within one sample, 1/44100 s.
TEST_F(ReproductorTest, LengthAndPositionAgreeWithFfprobe) {
  for (double segundos : {1.7, 12.4, 95.0}) {
    const std::string ruta = Tono(segundos, 0, segundos, 0.2);
    player->SetFileName(ruta);
    ASSERT_EQ(player->Error(), "");
    const double ffprobe = DuracionFfprobe(ruta);
    EXPECT_NEAR(player->Duration(), ffprobe, kCuadroAac) << ruta;
    for (double destino : {0.0, segundos / 3, segundos - 0.25}) {
      player->SetPosition(destino);
      EXPECT_NEAR(player->Position(), destino, 1.0 / 44100) << ruta;
    }
  }
}

// A seek past the end is ignored rather than clamped: the position stays at the earlier 1.25 s
// instead of moving to the end.
TEST_F(ReproductorTest, SetPositionBeyondTheLengthDoesNothing) {
  player->SetFileName(Tono(3, 0, 3));
  player->SetPosition(1.25);
  player->SetPosition(player->Duration() + 0.5);
  EXPECT_NEAR(player->Position(), 1.25, 1.0 / 44100);
}

// Before any file is opened, the queries give zero or false and a seek must not fail.
TEST_F(ReproductorTest, WithNoFileOpenEverythingIsHarmless) {
  EXPECT_EQ(player->Duration(), 0);
  EXPECT_EQ(player->Position(), 0);
  player->SetPosition(3);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_FALSE(player->IsPaused());
}

struct TCasoCue {
  double segundos, finDelTono;
};
class CueTest : public ReproductorTest, public ::testing::WithParamInterface<TCasoCue> {};

// Cue is a distance back from the end, so Duration minus Cue is the time of the last loud sample.
// It must be within 50 ms of the tone's end and in the same whole second. The -0.001 puts an end
// exactly on a second into the second before it: for {5, 5}, floor(4.999) is 4.
TEST_P(CueTest, CuePointLiesInTheSecondOfTheLastLoudSample) {
  const TCasoCue c = GetParam();
  player->SetFileName(Tono(c.segundos, 0.2, c.finDelTono));
  // Switched on after the file is already open, so turning auto cue on must by itself start a scan
  // of the open file.
  player->SetAutoCue(true);
  ASSERT_TRUE(EsperarHasta([&] { return encontrados == 1; }));
  const double punto = player->Duration() - player->Cue();
  EXPECT_NEAR(punto, c.finDelTono, 0.05);
  EXPECT_EQ(std::floor(punto), std::floor(c.finDelTono - 0.001));
  // A tone that lasts to the very end leaves less than a second between the last loud sample and
  // the end.
  if (c.finDelTono >= c.segundos) {
    EXPECT_LT(player->Cue(), 1.0);
  }
}

// Test names come from the case: {6, 3.5} gives fin_35ds_de_6s. The end is multiplied by ten so a
// fractional end still gives a distinct integer name.
INSTANTIATE_TEST_SUITE_P(Tonos, CueTest,
                         ::testing::Values(TCasoCue{6, 3.5}, TCasoCue{10, 9.7},
                                           TCasoCue{5, 5}, TCasoCue{20, 2.3}),
                         [](const ::testing::TestParamInfo<TCasoCue>& i) {
                           return "fin_" + std::to_string(static_cast<int>(i.param.finDelTono * 10)) +
                                  "ds_de_" + std::to_string(static_cast<int>(i.param.segundos)) + "s";
                         });

// The scan must be done once directly, with 4000 as its level, and once by the player. The player
// opening the file with auto cue already on must find the same cue as the direct call, to within
// 1e-9.
TEST_F(ReproductorTest, QuietFileIsScannedToItsStartAndStillReportsTheScan) {
  const std::string ruta = Tono(8.5, 0, 8.5, 0.05);  // peaks near 1600, under the cue level
  double resultado = -1;
  ASSERT_TRUE(BuscarCue(ruta, 4000, resultado));
  // The last block read is the one a seek before the start could not replace.
  EXPECT_GT(resultado, player->Duration() - 2.0);
  player->SetAutoCue(true);
  player->SetFileName(ruta);
  ASSERT_TRUE(EsperarHasta([&] { return encontrados == 1; }));
  EXPECT_NEAR(player->Cue(), resultado, 1e-9);
}

// The file is 20 s long and has about 2000 values, so each value covers about 0.01 s. The 0.1 s
// margins around 5 s and 10 s skip the values whose block straddles an edge of the tone. The
// display must receive the very list passed to OnSamplesFound.
TEST_F(ReproductorTest, WaveformHasAbout2000ValuesWithTheLoudStretchInPlace) {
  TDisplayGrabado display;
  player->SetAudioProgress(&display);
  player->SetAutoGetWave(true);
  const std::string ruta = Tono(20, 5, 10, 0.5);
  TIntegerList recibidas;
  // Copies the list so it can be checked after the callback returns, and still counts muestras so
  // the wait below works.
  player->OnSamplesFound = [&](TReproductor*, TIntegerList* lista) {
    recibidas.Assign(*lista);
    ++muestras;
  };
  player->SetFileName(ruta);
  ASSERT_TRUE(EsperarHasta([&] { return muestras == 1; }));
  ASSERT_NEAR(recibidas.Count(), 2000, 2);
  EXPECT_EQ(display.muestras.Valores(), recibidas.Valores());
  const double porValor = 20.0 / recibidas.Count();
  for (int i = 0; i < recibidas.Count(); ++i) {
    const double t = i * porValor;
    if (t > 5.1 && t < 9.9) {
      EXPECT_GT(recibidas[i], 12000) << i;
    }
    if (t < 4.9 || t > 10.1) {
      EXPECT_LT(recibidas[i], 500) << i;
    }
  }
  // The same name again keeps the waveform; another name clears it.
  player->SetAutoGetWave(false);
  player->SetFileName(ruta);
  EXPECT_EQ(display.muestras.Count(), recibidas.Count());
  player->SetFileName(Tono(3, 0, 3));
  EXPECT_EQ(display.muestras.Count(), 0);
  // Unlinks the display before the local goes out of scope at the end of the test.
  player->SetAudioProgress(nullptr);
}

// Loudness that changes every 0.37 s, so a block taken from the wrong place cannot match.
std::string Escalones(double segundos, int canales) {
  // The expression steps the amplitude every 0.37 s through ten levels, from 0.05 up to 0.05 +
  // 0.09·9 = 0.86, then back to 0.05. The -ac option gives one or two channels from the same
  // source.
  char nombre[96];
  std::snprintf(nombre, sizeof nombre, "escalones_%g_%d.m4a", segundos, canales);
  return Fixture(nombre, [&](const std::string& r) {
    std::string out;
    ASSERT_EQ(
        Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='(0.05+0.09*mod(floor(t/0.37)"
                 ",10))*sin(2*PI*330*t)':s=44100:d=" +
                     std::to_string(segundos) + "\" -ac " + std::to_string(canales) +
                     " -c:a aac -b:a 128k " + Citar(r) + " 2>&1",
                 &out),
        0)
        << out;
  });
}

// One mono and one stereo file, with lengths that do not divide evenly. The one-thread result is
// the reference, and reads with 2, 3 and 0 threads must match it value for value.
TEST_F(ReproductorTest, WaveformReadInStretchesSideBySideEqualsTheOneThreadWaveform) {
  for (const auto& [segundos, canales] : {std::pair{75.3, 1}, std::pair{64.0, 2}}) {
    const std::string ruta = Escalones(segundos, canales);
    TIntegerList una;
    ASSERT_TRUE(LeerFormaDeOnda(ruta, una, nullptr, 1)) << ruta;
    ASSERT_NEAR(una.Count(), 2000, 2);
    for (int hilos : {2, 3, 0}) {
      SCOPED_TRACE(ruta + ", " + std::to_string(hilos) + " hilos");
      TIntegerList varias;
      ASSERT_TRUE(LeerFormaDeOnda(ruta, varias, nullptr, hilos));
      ASSERT_EQ(varias.Count(), una.Count());
      // Each stretch starts decoding 4096 frames ahead of its first block, past the overlap of
      // the AAC frames before it: the samples, and so the peaks, are the same.
      EXPECT_EQ(varias.Valores(), una.Valores());
    }
  }
}

// The stop flag is already set before the read begins, so the threaded read must give up and
// report failure.
TEST_F(ReproductorTest, AStopRequestEndsAWaveformInStretches) {
  std::atomic<bool> detener{true};
  TIntegerList lista;
  EXPECT_FALSE(LeerFormaDeOnda(Escalones(75.3, 1), lista, &detener, 2));
}

// 0.01 s is 441 samples at 44100 Hz, fewer than one block, so the read fails and leaves the list
// empty.
TEST_F(ReproductorTest, TooShortForABlockGivesNoSamples) {
  TIntegerList lista;
  const std::string ruta = Fixture("corto.m4a", [](const std::string& r) { CrearTono(r, 0.01, 0, 0.01); });
  EXPECT_FALSE(LeerFormaDeOnda(ruta, lista));
  EXPECT_EQ(lista.Count(), 0);
}

// The same file is played twice, checking that everything was reset after the first end: each
// round must add exactly one stop, one cue reached and one play, and leave the position at 0.
TEST_F(ReproductorTest, EndOfFileStopsThePlayerWithOneCueReached) {
  // The cue point (tone ends at 0.6 s) and the end both try to raise OnCueReached.
  player->SetFileName(Tono(1.5, 0, 0.6));
  player->SetAutoCue(true);
  ASSERT_TRUE(EsperarHasta([&] { return encontrados == 1; }));
  ASSERT_GT(player->Cue(), 0.5);
  // vuelta is the number of rounds so far, which is also the count each counter should have
  // reached.
  for (int vuelta = 1; vuelta <= 2; ++vuelta) {
    player->Play();
    EXPECT_TRUE(player->IsPlaying());
    ASSERT_TRUE(EsperarHasta([&] { return paradas == vuelta; }));
    // A second notification of the same end would be on its way: let every one land.
    ASSERT_TRUE(EsperarHasta([] { return NotificacionesDeAudioPendientes() == 0; }));
    EXPECT_EQ(paradas, vuelta);
    EXPECT_EQ(cues, vuelta);
    EXPECT_EQ(plays, vuelta);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->Position(), 0);
  }
}

// A second Play during playback raises OnPlay again but starts no new stop cycle: one Stop gives
// one OnStop.
TEST_F(ReproductorTest, PlayWhilePlayingRaisesOnPlayAgain) {
  player->SetFileName(Tono(4, 0, 4));
  player->Play();
  player->Play();
  EXPECT_EQ(plays, 2);
  player->Stop();
  EXPECT_EQ(paradas, 1);
}

// Play must start at the cue-in point, 0.6 s into the 1.2 s file. Each jump back at the end raises
// OnPlay again, so plays >= 3 means at least two jumps, and OnStop is never raised. Afterwards,
// playback must still be on the loud tone near the cue-in point.
TEST_F(ReproductorTest, LoopWithCueInJumpsBackWithoutStopping) {
  player->SetFileName(Tono(1.2, 0, 1.2));
  player->SetLoop(true);
  player->SetCueInSecs(0.6);
  player->SetCueInEnabled(true);
  player->Play();
  EXPECT_GE(player->Position(), 0.6);
  ASSERT_TRUE(EsperarHasta([&] { return plays >= 3; }));
  EXPECT_EQ(paradas, 0);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_GE(player->Position(), 0.55);
  player->Stop();
  EXPECT_EQ(paradas, 1);
}

// vueltas counts the times the position went backwards, that is, the times playback wrapped to the
// start. Unlike looping with a cue-in, this raises no OnPlay, OnCueReached or OnStop.
TEST_F(ReproductorTest, LoopWithoutCueInLoopsByItself) {
  player->SetFileName(Tono(0.5, 0, 0.5));
  player->SetLoop(true);
  player->Play();
  double ultima = 0;
  int vueltas = 0;
  ASSERT_TRUE(EsperarHasta([&] {
    const double p = player->Position();
    if (p < ultima) ++vueltas;
    ultima = p;
    return vueltas >= 2;
  }));
  ASSERT_TRUE(EsperarHasta([] { return NotificacionesDeAudioPendientes() == 0; }));
  EXPECT_EQ(paradas, 0);
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(cues, 0);
  EXPECT_TRUE(player->IsPlaying());
  player->Stop();
}

// Jumps are made during playback, forward and backward, into the tone and out of it. Each one
// waits until playback is 50 ms past the target, so the level is taken from audio after the jump.
// The final check that the position is under target + 0.5 keeps that level close to the landing
// point.
TEST_F(ReproductorTest, PlayingFromASeekPointPlaysTheAudioThere) {
  // Silence, a loud tone from 8 s to 10 s, silence: what plays right after each jump tells
  // where the jump landed.
  player->SetFileName(Tono(12, 8, 10, 0.5));
  player->Play();
  struct TSalto {
    double destino;
    bool tono;
  };
  for (const TSalto& s : {TSalto{8.3, true}, TSalto{2.0, false}, TSalto{10.5, false},
                          TSalto{9.4, true}, TSalto{0.5, false}}) {
    SCOPED_TRACE(s.destino);
    player->SetPosition(s.destino);
    ASSERT_TRUE(EsperarHasta([&] { return player->Position() > s.destino + 0.05; }));
    // Levels of the stream being played at this moment, not of the file.
    TNiveles nivel;
    ASSERT_EQ(player->Stream().Niveles(nivel), TError::Ninguno);
    if (s.tono) {
      EXPECT_GT(nivel.izquierdo, 12000);
    } else {
      EXPECT_LT(nivel.izquierdo, 500);
    }
    EXPECT_LT(player->Position(), s.destino + 0.5);
  }
  player->Stop();
}

// It waits for a real level above 60 first, so the zeros that follow must come from Pause. A
// second Pause resumes playback from the same place.
TEST_F(ReproductorTest, PauseKeepsThePlaceAndResumes) {
  TMedidorGrabado izq, der;
  player->SetLevelLeft(&izq);
  player->SetLevelRight(&der);
  player->SetFileName(Tono(5, 0, 5));
  player->Play();
  ASSERT_TRUE(EsperarHasta([&] { return !izq.niveles.empty() && izq.niveles.back() > 60; }));
  player->Pause();
  EXPECT_TRUE(player->IsPaused());
  EXPECT_EQ(izq.niveles.back(), 0);
  EXPECT_EQ(der.niveles.back(), 0);
  const double donde = player->Position();
  // 150 ms of pause must not move the position at all: the check is exact equality.
  Esperar(150);
  EXPECT_EQ(player->Position(), donde);
  player->Pause();
  EXPECT_TRUE(player->IsPlaying());
  ASSERT_TRUE(EsperarHasta([&] { return player->Position() > donde; }));
  player->Stop();
  EXPECT_EQ(izq.niveles.back(), 0);
  player->SetLevelLeft(nullptr);
  player->SetLevelRight(nullptr);
}

// The file name "1234 - Cantante - Una cancion" is split into code, performer and title. The fade
// and intro are passed on as set. On Stop only the items named in ClearProgressItems are wiped,
// though the meters go to zero anyway. Destroying the player unlinks the display.
TEST_F(ReproductorTest, DisplayReceivesNamesLengthPositionAndIsWipedOnStop) {
  TDisplayGrabado display;
  player->SetAudioProgress(&display);
  EXPECT_EQ(display.player, player.get());
  TCarpetaTemporal dir;
  const std::string ruta = dir / "1234 - Cantante - Una cancion.m4a";
  CrearTono(ruta, 3, 0, 3);
  player->SetFadeTimeMS(1500);
  player->SetFileName(ruta);
  player->SetIntro(0.8);
  player->Play();
  EXPECT_NEAR(display.duracion, player->Duration(), 1e-9);
  EXPECT_EQ(display.titulo, "Una cancion");
  EXPECT_EQ(display.interprete, "Cantante");
  EXPECT_EQ(display.codigo, "1234");
  EXPECT_EQ(display.intro, 0.8);
  EXPECT_EQ(display.fade, 1500);
  ASSERT_TRUE(EsperarHasta([&] { return display.posicion > 0.2 && display.izquierdo > 60; }));
  player->SetClearProgressItems({cpPosition, cpTitle});
  player->Stop();
  EXPECT_EQ(display.posicion, 0);
  EXPECT_EQ(display.titulo, "");
  EXPECT_EQ(display.interprete, "Cantante");  // not named in ClearProgressItems
  EXPECT_EQ(display.izquierdo, 0);
  EXPECT_EQ(display.derecho, 0);
  player.reset();
  EXPECT_EQ(display.player, nullptr);
}

TEST_F(ReproductorTest, FreedDisplayOrMeterUnlinksItself) {
  auto display = std::make_unique<TDisplayGrabado>();
  auto medidor = std::make_unique<TMedidorGrabado>();
  // Linking a meter must set it at once to its minimum, 5 here, which is the first level it
  // records.
  medidor->minimo = 5;
  player->SetAudioProgress(display.get());
  player->SetLevelLeft(medidor.get());
  EXPECT_EQ(medidor->niveles.front(), 5);
  // Both are freed while still linked; the player must notice and drop its pointers, so the Play
  // and Stop below touch neither.
  display.reset();
  medidor.reset();
  EXPECT_EQ(player->AudioProgress(), nullptr);
  EXPECT_EQ(player->LevelLeft(), nullptr);
  player->SetFileName(Tono(3, 0, 3));
  player->Play();
  player->Stop();
}

// Each case first opens a good file, so a failed open must also close the previous stream and
// bring Duration back to 0. The empty file and the file of repeated bytes both fail inside BASS
// with BASS_ERROR_FILEFORM, while the empty name and the missing file are caught before BASS is
// called.
TEST_F(ReproductorTest, OpenFailuresGiveTheirErrorTexts) {
  TCarpetaTemporal dir;
  std::ofstream(dir / "vacio.m4a").close();
  std::ofstream(dir / "roto.m4a") << std::string(4096, '\x07');
  struct {
    std::string nombre;
    std::string error;
  } casos[] = {
      {"", "Se paso un nombre de archivo vacio al reproductor"},
      {dir / "falta.m4a", "El archivo " + (dir / "falta.m4a") + " no existe"},
      {dir / "vacio.m4a",
       "Ocurrió un error al abrir el archivo \"" + (dir / "vacio.m4a") + "\" (BASS_ERROR_FILEFORM)"},
      {dir / "roto.m4a",
       "Ocurrió un error al abrir el archivo \"" + (dir / "roto.m4a") + "\" (BASS_ERROR_FILEFORM)"},
  };
  for (const auto& c : casos) {
    player->SetFileName(Tono(2, 0, 2));
    ASSERT_EQ(player->Error(), "");
    player->SetFileName(c.nombre);
    EXPECT_EQ(player->Error(), c.error);
    EXPECT_FALSE(player->Stream().Abierto());
    EXPECT_EQ(player->Duration(), 0);
  }
  // The empty name also clears the stored name and the names.
  player->SetFileName(Tono(2, 0, 2));
  // The intro is set on an open file and must be reset to 0 when the name is cleared.
  player->SetIntro(3);
  player->SetFileName("");
  EXPECT_EQ(player->FileName(), "");
  EXPECT_EQ(player->AudioName(), "");
  EXPECT_EQ(player->PerformerName(), "");
  EXPECT_EQ(player->Intro(), 0);
}

// A plain QObject owner and no owner at all must both work: parent() reports what was given, and
// the file plays to its end.
TEST_F(ReproductorTest, AnyOwnerOrNoneWillDo) {
  QObject dueno;
  const std::string ruta = Tono(1, 0, 1);
  for (QObject* owner : {&dueno, static_cast<QObject*>(nullptr)}) {
    SCOPED_TRACE(owner ? "QObject" : "sin owner");
    TReproductor p(owner);
    EXPECT_EQ(p.parent(), owner);
    int paradas = 0;
    p.OnStop = [&](TReproductor*) { ++paradas; };
    p.SetAutoCue(false);
    p.SetAudioDeviceIndex(0);
    p.SetFileName(ruta);
    ASSERT_EQ(p.Error(), "");
    p.Play();
    EXPECT_TRUE(EsperarHasta([&] { return paradas == 1; }));
  }
}

// The long quiet file makes its scan read back through 150 s. Opening the short file at once must
// drop the long file's results, so each callback is raised only once, for the short file: its tone
// ends at 2.5 s.
TEST_F(ReproductorTest, NewFileDiscardsTheLateWorkOfThePreviousOne) {
  // A long quiet file keeps its scan and its sampling busy while the next file opens.
  const std::string largo = Tono(150, 0, 150, 0.05);
  const std::string corto = Tono(4, 0.5, 2.5, 0.5);
  player->SetAutoGetWave(true);
  player->SetAutoCue(true);
  int cuentaMuestras = -1;
  player->OnSamplesFound = [&](TReproductor*, TIntegerList* lista) {
    cuentaMuestras = lista->Count();
    ++muestras;
  };
  player->SetFileName(largo);
  player->SetFileName(corto);
  ASSERT_TRUE(EsperarHasta([&] { return encontrados >= 1 && muestras >= 1; }));
  // The long file's work ends, and is thrown away, before its threads do.
  ASSERT_TRUE(EsperarHasta([] { return TReproductor::TrabajosEnCurso() == 0; }));
  EXPECT_EQ(encontrados, 1);
  EXPECT_EQ(muestras, 1);
  EXPECT_NEAR(player->Duration() - player->Cue(), 2.5, 0.05);
  // 4 s read in whole blocks rounds up, so the count can go a little past 2000.
  EXPECT_GE(cuentaMuestras, 2000);  // whole blocks: a short file gets a few more
  EXPECT_LE(cuentaMuestras, 2010);
}

// The player is freed with its scan and waveform still running on the long quiet file. No callback
// may reach the fixture's counters afterwards.
TEST_F(ReproductorTest, FreedPlayerReceivesNoLateResults) {
  auto p = Nuevo();
  p->SetAutoCue(true);
  p->SetAutoGetWave(true);
  p->SetFileName(Tono(150, 0, 150, 0.05));
  p.reset();
  ASSERT_TRUE(EsperarHasta([] { return TReproductor::TrabajosEnCurso() == 0; }));
  EXPECT_EQ(encontrados, 0);
  EXPECT_EQ(muestras, 0);
}

// The parameter is how many milliseconds pass between opening the file and freeing the player.
class LiberarEnPlenoTrabajoTest : public ReproductorTest, public ::testing::WithParamInterface<int> {};

// -stream_loop 59 plays the input 60 times, so one encoded minute becomes an hour without encoding
// the hour.
TEST_P(LiberarEnPlenoTrabajoTest, FreeingAPlayerStopsAndJoinsItsScanAndWaveformAtOnce) {
  // A quiet hour (one minute encoded, copied sixty times over): the cue scan reads back to the
  // start, the waveform reads it all.
  const std::string largo = Fixture("una_hora.m4a", [](const std::string& r) {
    const std::string minuto = r + ".minuto.m4a";
    CrearTono(minuto, 60, 0, 60, 0.05);
    std::string out;
    ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -stream_loop 59 -i " + Citar(minuto) +
                           " -c copy " + Citar(r) + " 2>&1",
                       &out),
              0)
        << out;
    std::filesystem::remove(minuto);
  });
  auto p = Nuevo();
  const int hilos = HilosDelProceso();
  p->SetAutoCue(true);
  p->SetAutoGetWave(true);
  p->SetFileName(largo);
  // Exactly two jobs: the cue scan and the waveform.
  ASSERT_EQ(TReproductor::TrabajosEnCurso(), 2);
  // The scan and the waveform; once the file is open the waveform reads its second half on a
  // thread of its own.
  const int enTrabajo = HilosDelProceso();
  EXPECT_GE(enTrabajo, hilos + 2);
  EXPECT_LE(enTrabajo, hilos + 3);
  Esperar(GetParam());  // freed while opening the file, or well into the reading
  // Both jobs still running shows the free below interrupts work that is under way, not work
  // already done.
  ASSERT_EQ(TReproductor::TrabajosEnCurso(), 2) << "the hour was read too soon";
  const auto antes = std::chrono::steady_clock::now();
  // The destructor must stop and join both jobs before returning, so this timing covers the whole
  // shutdown.
  p.reset();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - antes)
                      .count();
  // Reading the hour takes seconds even unloaded; a second leaves room for the sanitizer build
  // on a busy machine (it once took 107 ms there).
  EXPECT_LT(ms, 1000);
  // A joined thread leaves the process's list a moment after the join returns; one left
  // running would still be opening or reading the hour.
  EXPECT_TRUE(EsperarHasta([&] { return HilosDelProceso() == hilos; }, 50)) << HilosDelProceso();
  EXPECT_EQ(TReproductor::TrabajosEnCurso(), 0);  // results on their way were dropped too
  EXPECT_EQ(encontrados, 0);
  EXPECT_EQ(muestras, 0);
}

INSTANTIATE_TEST_SUITE_P(Momentos, LiberarEnPlenoTrabajoTest, ::testing::Values(0, 300),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "a_los_" + std::to_string(i.param) + "ms";
                         });

// Freeing a player that is still playing must raise no OnStop, must unlink its display, and must
// not run the owner's event queue from inside the destructor.
TEST_F(ReproductorTest, FreeingAPlayingPlayerRaisesNothingAndRunsNoPendingMessages) {
  TDisplayGrabado display;
  auto p = Nuevo();
  p->SetAudioProgress(&display);
  p->SetFileName(Tono(4, 0, 4));
  p->Play();
  ASSERT_TRUE(p->IsPlaying());
  bool corrio = false;
  // A message posted to the owner before the free. It must stay queued until the event loop runs
  // it, never be run by the destructor.
  QMetaObject::invokeMethod(
      &ventana, [&] { corrio = true; }, Qt::QueuedConnection);
  p.reset();
  EXPECT_EQ(paradas, 0);
  EXPECT_FALSE(corrio);  // the owner may be half destroyed: its messages wait for the loop
  EXPECT_EQ(display.player, nullptr);
  ASSERT_TRUE(EsperarHasta([&] { return corrio && NotificacionesDeAudioPendientes() == 0; }));
  EXPECT_EQ(paradas, 0);
}

// Each halving of the raw value lowers the level by about 6: 32768 gives 90, 16384 gives 84. Both
// 1 and 0 give 0.
TEST(ReproductorTablas, LevelFormula) {
  const std::pair<int, int> casos[] = {{32768, 90}, {1, 0},     {0, 0},   {16384, 84},
                                       {3277, 70},  {328, 50},  {33, 30}, {2, 6}};
  for (auto [crudo, nivel] : casos) EXPECT_EQ(TReproductor::NivelDeAudio(crudo), nivel) << crudo;
}

// A single hyphen makes the first part both code and performer. A name with no hyphen fills all
// three. Only the first two hyphens split, so "9-A-B-C" keeps "B-C" as title. Spaces around the
// parts are trimmed, and a part made only of a number still counts as the performer when there are
// two parts.
TEST(ReproductorTablas, NamesFromTheFileName) {
  struct {
    const char* ruta;
    const char* codigo;
    const char* interprete;
    const char* titulo;
  } casos[] = {
      {"/x/1234 - Singer - Song title.mp3", "1234", "Singer", "Song title"},
      {"Singer - Song title.mp3", "Singer", "Singer", "Song title"},
      {"/a b/Solo un nombre.m4a", "Solo un nombre", "Solo un nombre", "Solo un nombre"},
      {"9-A-B-C.m4a", "9", "A", "B-C"},
      {" 77 -  Uno  .wav", "77", "77", "Uno"},
  };
  for (const auto& c : casos) {
    std::string codigo, interprete, titulo;
    TReproductor::NombresDeArchivo(c.ruta, codigo, interprete, titulo);
    EXPECT_EQ(codigo, c.codigo) << c.ruta;
    EXPECT_EQ(interprete, c.interprete) << c.ruta;
    EXPECT_EQ(titulo, c.titulo) << c.ruta;
  }
}

// Volume is kept within 0 to 100, while cue-in and fade time only lose negative values, which
// become 0.
TEST(ReproductorTablas, VolumeFadeAndCueInClamps) {
  QWidget w;
  TReproductor p(&w);
  const std::pair<int, int> volumenes[] = {{150, 100}, {-5, 0}, {40, 40}};
  for (auto [dado, guardado] : volumenes) {
    p.SetVolume(dado);
    EXPECT_EQ(p.Volume(), guardado);
  }
  const std::pair<double, double> cueIns[] = {{-2, 0}, {1.5, 1.5}};
  for (auto [dado, guardado] : cueIns) {
    p.SetCueInSecs(dado);
    EXPECT_EQ(p.CueInSecs(), guardado);
  }
  p.SetFadeTimeMS(-10);
  EXPECT_EQ(p.FadeTimeMS(), 0);
}

// Runs only on a machine with no output device. Left at its default device, the player must fall
// back to device 0, open and play the file to its end, and write a warning to the default log.
TEST(ReproductorSinTarjeta, DefaultDeviceFallsBackToTheNoSoundDevice) {
  if (CantidadDeDispositivos() > 0) GTEST_SKIP() << "this machine has an output device";
  QWidget w;
  TReproductor p(&w);
  int paradas = 0;
  p.OnStop = [&](TReproductor*) { ++paradas; };
  p.SetAutoCue(false);
  const std::string ruta = Tono(1, 0, 1);
  p.SetFileName(ruta);
  EXPECT_EQ(p.AudioDeviceIndex(), 0);
  EXPECT_EQ(p.Error(), "");
  EXPECT_NEAR(p.Duration(), DuracionFfprobe(ruta), kCuadroAac);
  p.Play();
  EXPECT_TRUE(EsperarHasta([&] { return paradas == 1; }));
  // The log file is named for the current moment, so the check reads the file written today.
  std::ifstream log(ArchivoLogPorDefecto(Ahora()));
  std::string contenido((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(contenido.find("no hay dispositivo de salida de audio"), std::string::npos);
}

}  // namespace
