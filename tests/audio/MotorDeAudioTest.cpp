// The engine on real AAC files: lengths, seeking, decoded data, notifications and error names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/MotorDeAudio.h"

namespace {

using namespace fid::audio;

// One AAC frame of 1024 samples at 44100 Hz, about 23.2 ms, is the allowed gap between the
// engine's length and ffprobe's.
constexpr double kCuadroAac = 1024.0 / 44100.0;

class MotorDeAudioTest : public ::testing::Test {
 protected:
  // Device 0 is the no-sound device, and each test expects it to be initialised; the result is
  // ignored, so a device still up from an earlier test does no harm.
  void SetUp() override { IniciarDispositivo(0); }
};

TOpcionesDeApertura Opciones(bool decodificar, bool exacto, bool mono) {
  TOpcionesDeApertura o;
  o.soloDecodificar = decodificar;
  o.largoExacto = exacto;
  o.mono = mono;
  return o;
}
// Decode only, with the declared length, read as one channel.
const TOpcionesDeApertura kDecodificarMono = Opciones(true, false, true);

// Reads blocks of 4096 frames until a read fails or returns none; n counts frames, so each block
// adds n × channels samples, and any error, Terminado included, just ends the loop and leaves the
// total for the caller to check.
std::vector<int16_t> LeerTodo(TStreamDeAudio& s) {
  std::vector<int16_t> todo;
  constexpr int64_t kCuadros = 4096;
  std::vector<int16_t> bloque(kCuadros * s.Canales());
  while (true) {
    int64_t n = 0;
    if (s.Leer(bloque.data(), kCuadros, n) != TError::Ninguno || n == 0) break;
    todo.insert(todo.end(), bloque.begin(), bloque.begin() + n * s.Canales());
  }
  return todo;
}

struct TCasoLargo {
  double segundos;
  int canales;
  TOpcionesDeApertura opciones;
};

class LargoTest : public MotorDeAudioTest, public ::testing::WithParamInterface<TCasoLargo> {};

TEST_P(LargoTest, LengthAgreesWithFfprobeAndAllOfItCanBeRead) {
  const TCasoLargo c = GetParam();
  const std::string ruta =
      Fixture("largo_" + std::to_string(c.segundos) + "_" + std::to_string(c.canales) + ".m4a",
              [&](const std::string& r) { CrearTono(r, c.segundos, 0, c.segundos, 0.3, c.canales); });
  TStreamDeAudio s;
  ASSERT_EQ(s.Abrir(ruta, 0, c.opciones), TError::Ninguno);
  const int64_t largo = s.LargoEnCuadros();
  // The length in seconds must lie within one AAC frame of ffprobe's, for playing and decoding
  // streams alike.
  EXPECT_NEAR(s.LargoEnSegundos(), DuracionFfprobe(ruta), kCuadroAac);
  if (c.opciones.soloDecodificar) {
    EXPECT_EQ(s.Canales(), c.opciones.mono ? 1 : c.canales);
    const std::vector<int16_t> todo = LeerTodo(s);
    // Exactly the stated number of frames can be read, no more and no fewer, and the position then
    // rests at the end.
    EXPECT_EQ(static_cast<int64_t>(todo.size()), largo * s.Canales());
    EXPECT_EQ(s.PosicionEnCuadros(), largo);
    // Room for one frame of up to two channels; past the end the read must report Terminado and
    // zero frames.
    int16_t resto[2];
    int64_t n = -1;
    EXPECT_EQ(s.Leer(resto, 1, n), TError::Terminado);
    EXPECT_EQ(n, 0);
  }
}

// Default options make a playing stream, whose data are not read back; the option sets are spread
// over short, long, mono and stereo files.
INSTANTIATE_TEST_SUITE_P(
    Archivos, LargoTest,
    ::testing::Values(TCasoLargo{2.5, 1, {}}, TCasoLargo{61.3, 1, {}}, TCasoLargo{7.2, 2, {}},
                      TCasoLargo{2.5, 1, Opciones(true, false, true)},
                      TCasoLargo{7.2, 2, Opciones(true, true, true)},
                      TCasoLargo{61.3, 1, Opciones(true, true, false)},
                      TCasoLargo{7.2, 2, Opciones(true, false, false)}),
    [](const ::testing::TestParamInfo<TCasoLargo>& i) {
      const TCasoLargo& c = i.param;
      // Names give tenths of a second, channels and mode, so {2.5, 1, decode mono} becomes
      // 25ds_1ch_decode; an exact length takes precedence over the other flags in the name.
      return std::to_string(static_cast<int>(c.segundos * 10)) + "ds_" +
             std::to_string(c.canales) + "ch_" +
             (c.opciones.largoExacto       ? "prescan"
              : c.opciones.soloDecodificar ? (c.opciones.mono ? "decode" : "decode_stereo")
                                           : "play");
    });

TEST_F(MotorDeAudioTest, SeekingLandsOnTheSameSamplesAsReadingFromTheStart) {
  // A tone that changes loudness every 0.1 s, so a misplaced read cannot match.
  const std::string ruta = Fixture("escalones.m4a", [](const std::string& r) {
    // The loudness steps through ten levels from 0.1 to 0.82 every tenth of a second and repeats
    // each second, on a 523 Hz sine 12 s long.
    std::string out;
    ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='(0.1+0.08*mod(floor(t*10)"
                       ",10))*sin(2*PI*523*t)':s=44100:d=12\" -c:a aac -b:a 128k " +
                           Citar(r) + " 2>&1",
                       &out),
              0)
        << out;
  });
  TStreamDeAudio s;
  ASSERT_EQ(s.Abrir(ruta, -1, kDecodificarMono), TError::Ninguno);
  // The reference is the whole file read from frame 0 with no seek; with one channel its sample
  // count equals its frame count.
  const std::vector<int16_t> referencia = LeerTodo(s);
  // The positions include the start, an odd frame past 3 s (132317) and a point 500 frames before
  // the end, where a 2048-frame read must stop at 500.
  for (int64_t cuadro : {int64_t{0}, int64_t{1000}, int64_t{44100 * 3 + 17}, int64_t{300000},
                         static_cast<int64_t>(referencia.size()) - 500}) {
    SCOPED_TRACE(cuadro);
    ASSERT_EQ(s.IrACuadro(cuadro), TError::Ninguno);
    EXPECT_EQ(s.PosicionEnCuadros(), cuadro);
    std::vector<int16_t> leido(2048);
    int64_t n = 0;
    ASSERT_EQ(s.Leer(leido.data(), 2048, n), TError::Ninguno);
    const size_t esperados = std::min<size_t>(2048, referencia.size() - cuadro);
    ASSERT_EQ(n, static_cast<int64_t>(esperados));
    int diferencia = 0;
    for (size_t i = 0; i < esperados; ++i)
      diferencia = std::max(diferencia, std::abs(leido[i] - referencia[cuadro + i]));
    EXPECT_LE(diferencia, 16);  // rounding of a freshly reset decoder; a shift shows as hundreds
  }
  // One frame past the end and any negative time are out of range.
  EXPECT_EQ(s.IrACuadro(static_cast<int64_t>(referencia.size()) + 1), TError::Posicion);
  EXPECT_EQ(s.IrASegundo(-1.0), TError::Posicion);
}

// An empty file and 5000 bytes of x both fail as an unknown format while only a missing file fails
// to open, and any failed open leaves the stream closed with id 0.
TEST_F(MotorDeAudioTest, FilesThatCannotBeOpenedGiveTheirErrorCode) {
  TCarpetaTemporal dir;
  std::ofstream(dir / "vacio.m4a").close();
  std::ofstream(dir / "roto.m4a") << std::string(5000, 'x');
  struct {
    std::string ruta;
    TError error;
  } casos[] = {{dir / "no_existe.m4a", TError::AbrirArchivo},
               {dir / "vacio.m4a", TError::FormatoDeArchivo},
               {dir / "roto.m4a", TError::FormatoDeArchivo}};
  for (const auto& c : casos) {
    TStreamDeAudio s;
    EXPECT_EQ(s.Abrir(c.ruta, 0), c.error) << c.ruta;
    EXPECT_FALSE(s.Abierto()) << c.ruta;
    EXPECT_EQ(s.Id(), 0u) << c.ruta;
  }
}

TEST_F(MotorDeAudioTest, PlaybackOnTheNoSoundDeviceAdvancesAndReportsLevels) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  TStreamDeAudio s;
  ASSERT_EQ(s.Abrir(ruta, 0), TError::Ninguno);
  EXPECT_EQ(s.Dispositivo(), 0);
  EXPECT_EQ(s.Estado(), TEstado::Detenido);
  ASSERT_EQ(s.Reproducir(), TError::Ninguno);
  // The position moves only once the device is mixing, so the test waits for it instead of
  // checking at once.
  EXPECT_TRUE(EsperarHasta([&] { return s.PosicionEnCuadros() > 0; }));
  TNiveles nivel;
  EXPECT_TRUE(EsperarHasta(
      [&] { return s.Niveles(nivel) == TError::Ninguno && nivel.izquierdo > 10000; }));
  EXPECT_EQ(nivel.izquierdo, nivel.derecho);  // mono shows on both sides
  ASSERT_EQ(s.Pausar(), TError::Ninguno);
  EXPECT_EQ(s.Estado(), TEstado::Pausado);
  const int64_t pausa = s.PosicionEnCuadros();
  Esperar(100);
  // A paused stream keeps its position through the wait and refuses its levels with NoReproduce.
  EXPECT_EQ(s.PosicionEnCuadros(), pausa);
  EXPECT_EQ(s.Niveles(nivel), TError::NoReproduce);
}

TEST_F(MotorDeAudioTest, WhatAStreamCannotDoTellsWhy) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  TStreamDeAudio nada, decodifica, toca;
  ASSERT_EQ(decodifica.Abrir(ruta, 5, kDecodificarMono), TError::Ninguno);  // needs no device
  ASSERT_EQ(toca.Abrir(ruta, 0), TError::Ninguno);
  int16_t muestra = 0;
  int64_t n = 0;
  TNiveles nivel;
  // Each call runs while the array is built, in the listed order; toca has never been played, so
  // its pause gives NoReproduce.
  struct {
    const char* que;
    TError obtenido, esperado;
  } casos[] = {
      {"abrir en un dispositivo sin iniciar", TStreamDeAudio().Abrir(ruta, 5), TError::SinIniciar},
      {"tocar sin archivo", nada.Reproducir(), TError::StreamInvalido},
      {"tocar lo que solo decodifica", decodifica.Reproducir(), TError::SoloDecodifica},
      {"pausar lo que solo decodifica", decodifica.Pausar(), TError::SoloDecodifica},
      {"niveles de lo que solo decodifica", decodifica.Niveles(nivel), TError::NoDisponible},
      {"leer lo que se toca", toca.Leer(&muestra, 1, n), TError::NoDisponible},
      {"leer sin destino", decodifica.Leer(nullptr, 1, n), TError::ParametroIlegal},
      {"pausar lo detenido", toca.Pausar(), TError::NoReproduce},
      {"quitar una notificación que no existe", toca.QuitarNotificacion(12345),
       TError::StreamInvalido},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtenido, c.esperado) << c.que;
  // A decoding stream reports device -1 even though it was opened with device 5.
  EXPECT_EQ(decodifica.Dispositivo(), -1);
  // A stream that never opened gives id 0 for a new notification, a length of 0 and the stopped
  // state.
  EXPECT_EQ(nada.NotificarAlFinal([] {}), 0u);
  EXPECT_EQ(nada.LargoEnCuadros(), 0);
  EXPECT_EQ(nada.Estado(), TEstado::Detenido);
}

TEST_F(MotorDeAudioTest, FreeingADeviceLetsGoOfItsStreamsButNotOfDecodingOnes) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  TStreamDeAudio toca, decodifica;
  ASSERT_EQ(toca.Abrir(ruta, 0), TError::Ninguno);
  ASSERT_EQ(decodifica.Abrir(ruta, -1, kDecodificarMono), TError::Ninguno);
  ASSERT_EQ(toca.Reproducir(), TError::Ninguno);
  // Freeing device 0 stops and detaches the stream playing on it, which then reports device -1 and
  // cannot play, while the decoding stream, tied to no device, still reads 64 frames.
  ASSERT_EQ(LiberarDispositivo(0), TError::Ninguno);
  EXPECT_FALSE(DispositivoIniciado(0));
  EXPECT_EQ(LiberarDispositivo(0), TError::SinIniciar);
  EXPECT_EQ(toca.Estado(), TEstado::Detenido);
  EXPECT_EQ(toca.Dispositivo(), -1);
  EXPECT_EQ(toca.Reproducir(), TError::StreamInvalido);
  int16_t bloque[64];
  int64_t n = 0;
  EXPECT_EQ(decodifica.Leer(bloque, 64, n), TError::Ninguno);
  EXPECT_EQ(n, 64);
  ASSERT_EQ(IniciarDispositivo(0), TError::Ninguno);
  // A second initialisation reports YaIniciado, the code that SetUp ignores.
  EXPECT_EQ(IniciarDispositivo(0), TError::YaIniciado);
  EXPECT_EQ(toca.Abrir(ruta, 0), TError::Ninguno);  // the object opens again
  EXPECT_EQ(toca.Dispositivo(), 0);
}

TEST_F(MotorDeAudioTest, AStopRequestCutsAnOpeningShort) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  std::atomic<bool> detener{false};
  // Runs once for a playing stream and once for decoding with an exact length.
  for (const TOpcionesDeApertura& o : {TOpcionesDeApertura{}, Opciones(true, true, false)}) {
    SCOPED_TRACE(o.soloDecodificar);
    // Opens are cut short through `detener` only while this object lives: after the loop `detener`
    // is still true, yet the last open succeeds.
    const TAperturasDetenibles aperturas(&detener);
    detener = false;
    TStreamDeAudio s;
    EXPECT_EQ(s.Abrir(ruta, 0, o), TError::Ninguno);
    detener = true;
    // A stop request makes the open fail with Desconocido, whatever the options.
    EXPECT_EQ(s.Abrir(ruta, 0, o), TError::Desconocido);
  }
  // Only while set.
  TStreamDeAudio s;
  EXPECT_EQ(s.Abrir(ruta, 0), TError::Ninguno);
}

// What the notifications saw: the order they ran in and how many ran at once.
struct TRegistroDeAvisos {
  // Guards orden, which the notification thread writes and the test reads.
  std::mutex m;
  std::vector<int> orden;
  // dentro counts the notifications running now and maximoDentro keeps its peak, so a value above
  // 1 means two ran at once.
  std::atomic<int> dentro{0};
  std::atomic<int> maximoDentro{0};
};

void AlAviso(TRegistroDeAvisos& r, int numero) {
  const int ahora = ++r.dentro;
  int maximo = r.maximoDentro;
  // compare_exchange_weak reloads maximo when it fails, so the loop ends once the stored peak is
  // at least ahora or the swap succeeds, and a spurious failure just retries.
  while (ahora > maximo && !r.maximoDentro.compare_exchange_weak(maximo, ahora)) {
  }
  // A slow procedure, so that two running at once would overlap.
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  {
    std::lock_guard<std::mutex> g(r.m);
    r.orden.push_back(numero);
  }
  --r.dentro;
}

// Each batch raises kPorTanda notifications (a volume slide cut short fires every slide
// notification of the stream, in the order they were set).
class AvisosTest : public MotorDeAudioTest {
 protected:
  static constexpr int kPorTanda = 4;
  TRegistroDeAvisos registro;
  TStreamDeAudio s;

  void SetUp() override {
    MotorDeAudioTest::SetUp();
    const std::string ruta =
        Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
    ASSERT_EQ(s.Abrir(ruta, 0), TError::Ninguno);
    // Registers four slide-end notifications, numbered 0 to 3 in the order they are set; an id of
    // 0 would mean none was registered.
    for (int k = 0; k < kPorTanda; ++k)
      ASSERT_NE(s.NotificarFinDeDeslizamiento([this, k] { AlAviso(registro, k); }), 0u);
  }
  void Tanda(TStreamDeAudio& stream) {
    // The long slide is still under way when the zero-time slide replaces it; that cut is what
    // fires the batch, so the two calls must stay in this order.
    ASSERT_EQ(stream.DeslizarVolumen(0.5f, 60000), TError::Ninguno);
    ASSERT_EQ(stream.DeslizarVolumen(1.0f, 0), TError::Ninguno);
  }
  void Tanda() { Tanda(s); }
  // True once the engine's count of pending notifications has fallen to zero within EsperarHasta's
  // wait.
  static bool Entregadas() {
    return EsperarHasta([] { return NotificacionesDeAudioPendientes() == 0; });
  }
};

TEST_F(AvisosTest, ManyBatchesShareOneThreadAndRunOneAtATimeInOrder) {
  Tanda();  // the engine's notification thread exists from the first notification on
  ASSERT_TRUE(Entregadas());
  // Counted after the first batch, so the notification thread already exists and is part of the
  // baseline.
  const int hilos = HilosDelProceso();
  constexpr int kTandas = 200;
  for (int t = 0; t < kTandas; ++t) Tanda();
  ASSERT_TRUE(Entregadas());
  // 200 more batches add no thread, because every notification goes through the one thread.
  EXPECT_EQ(HilosDelProceso(), hilos);
  EXPECT_EQ(registro.maximoDentro, 1);
  std::vector<int> esperado;
  // Batches 0 to kTandas, the first plus 200 more, each in registration order 0, 1, 2, 3.
  for (int t = 0; t <= kTandas; ++t)
    for (int k = 0; k < kPorTanda; ++k) esperado.push_back(k);
  std::lock_guard<std::mutex> g(registro.m);
  EXPECT_EQ(registro.orden, esperado);
}

TEST_F(AvisosTest, NothingIsDeliveredOnceRemovedOrOnceItsStreamIsFreed) {
  // The first notification holds the thread, so the others wait in the queue behind it.
  std::atomic<bool> soltar{false}, retenido{false};
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  TStreamDeAudio reten;
  ASSERT_EQ(reten.Abrir(ruta, 0), TError::Ninguno);
  reten.NotificarFinDeDeslizamiento([&] {
    retenido = true;
    while (!soltar) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Fires reten's only notification, which then holds the notification thread until soltar is set.
  Tanda(reten);
  // Waiting until it runs ensures everything raised next is queued behind it rather than
  // delivered.
  ASSERT_TRUE(EsperarHasta([&] { return retenido.load(); }));
  auto otro = std::make_unique<TStreamDeAudio>();
  ASSERT_EQ(otro->Abrir(ruta, 0), TError::Ninguno);
  std::atomic<int> delOtro{0};
  otro->NotificarFinDeDeslizamiento([&] { ++delOtro; });
  Tanda(*otro);
  Tanda();
  // Removed after it fired: notification 2 of the batch is left out.
  const TIdNotificacion quitada = s.NotificarFinDeDeslizamiento([this] { AlAviso(registro, 9); });
  Tanda();
  EXPECT_EQ(s.QuitarNotificacion(quitada), TError::Ninguno);
  otro.reset();  // freed with its notification queued
  // Eleven: reten's notification, counted while it runs, otro's, two batches of four from s and
  // number 9; otro's and 9 stay counted although they are never delivered.
  EXPECT_EQ(NotificacionesDeAudioPendientes(), 2 + 2 * kPorTanda + 1);
  soltar = true;
  ASSERT_TRUE(Entregadas());
  // otro's notification was dropped when otro was freed.
  EXPECT_EQ(delOtro, 0);
  std::vector<int> esperado;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < kPorTanda; ++k) esperado.push_back(k);
  std::lock_guard<std::mutex> g(registro.m);
  // Only the two batches from s arrive, in order and without 9.
  EXPECT_EQ(registro.orden, esperado);
}

TEST_F(AvisosTest, ShuttingTheEngineDownJoinsItsThreadsAndItStartsAgain) {
  // Shutting down frees device 0, so the stream s opened in SetUp is stopped and its slide is
  // refused.
  TerminarMotorDeAudio();
  // Counted with no engine threads running, as the baseline for the counts below.
  const int sinMotor = HilosDelProceso();
  EXPECT_FALSE(DispositivoIniciado(0));
  EXPECT_EQ(s.Estado(), TEstado::Detenido);
  EXPECT_EQ(s.DeslizarVolumen(0.5f, 100), TError::StreamInvalido);
  // The stream played on the device just freed; a new one raises the notifications.
  ASSERT_EQ(IniciarDispositivo(0), TError::Ninguno);
  // Reopens s and registers four fresh notifications; the expected order below holds a single
  // batch, so the four set before the shutdown do not fire on the reopened stream.
  SetUp();
  Tanda();
  ASSERT_TRUE(Entregadas());
  EXPECT_EQ(HilosDelProceso(), sinMotor + 2);  // the device's mixing loop and the notifications
  TerminarMotorDeAudio();
  // The threads may end some time after the shutdown, so the count is awaited rather than read
  // once.
  EXPECT_TRUE(EsperarHasta([&] { return HilosDelProceso() == sinMotor; }, 2000));
  IniciarDispositivo(0);  // as the other tests expect it
  std::lock_guard<std::mutex> g(registro.m);
  EXPECT_EQ(registro.orden, (std::vector<int>{0, 1, 2, 3}));
}

TEST(NombreDeErrorTest, TheSoundLibrarysConstantNamesAndCodes) {
  // Each error's enum value is the library's numeric code, and Desconocido is -1.
  const std::tuple<TError, int, const char*> casos[] = {
      {TError::Ninguno, 0, "BASS_OK"},
      {TError::SinMemoria, 1, "BASS_ERROR_MEM"},
      {TError::AbrirArchivo, 2, "BASS_ERROR_FILEOPEN"},
      {TError::Controlador, 3, "BASS_ERROR_DRIVER"},
      {TError::BufferPerdido, 4, "BASS_ERROR_BUFLOST"},
      {TError::StreamInvalido, 5, "BASS_ERROR_HANDLE"},
      {TError::Formato, 6, "BASS_ERROR_FORMAT"},
      {TError::Posicion, 7, "BASS_ERROR_POSITION"},
      {TError::SinIniciar, 8, "BASS_ERROR_INIT"},
      {TError::Arranque, 9, "BASS_ERROR_START"},
      {TError::Ssl, 10, "BASS_ERROR_SSL"},
      {TError::YaIniciado, 14, "BASS_ERROR_ALREADY"},
      {TError::SinCanal, 18, "BASS_ERROR_NOCHAN"},
      {TError::TipoIlegal, 19, "BASS_ERROR_ILLTYPE"},
      {TError::ParametroIlegal, 20, "BASS_ERROR_ILLPARAM"},
      {TError::Sin3D, 21, "BASS_ERROR_NO3D"},
      {TError::SinEax, 22, "BASS_ERROR_NOEAX"},
      {TError::Dispositivo, 23, "BASS_ERROR_DEVICE"},
      {TError::NoReproduce, 24, "BASS_ERROR_NOPLAY"},
      {TError::Frecuencia, 25, "BASS_ERROR_FREQ"},
      {TError::NoEsArchivo, 27, "BASS_ERROR_NOTFILE"},
      {TError::SinHardware, 29, "BASS_ERROR_NOHW"},
      {TError::Vacio, 31, "BASS_ERROR_EMPTY"},
      {TError::SinRed, 32, "BASS_ERROR_NONET"},
      {TError::Crear, 33, "BASS_ERROR_CREATE"},
      {TError::SinEfectos, 34, "BASS_ERROR_NOFX"},
      {TError::NoDisponible, 37, "BASS_ERROR_NOTAVAIL"},
      {TError::SoloDecodifica, 38, "BASS_ERROR_DECODE"},
      {TError::DirectX, 39, "BASS_ERROR_DX"},
      {TError::TiempoAgotado, 40, "BASS_ERROR_TIMEOUT"},
      {TError::FormatoDeArchivo, 41, "BASS_ERROR_FILEFORM"},
      {TError::Altavoz, 42, "BASS_ERROR_SPEAKER"},
      {TError::Version, 43, "BASS_ERROR_VERSION"},
      {TError::Codec, 44, "BASS_ERROR_CODEC"},
      {TError::Terminado, 45, "BASS_ERROR_ENDED"},
      {TError::Ocupado, 46, "BASS_ERROR_BUSY"},
      {TError::Desconocido, -1, "BASS_ERROR_UNKNOWN"},
  };
  std::set<std::string> nombres;
  for (const auto& [error, codigo, nombre] : casos) {
    EXPECT_EQ(static_cast<int>(error), codigo) << nombre;  // messages show the number too
    EXPECT_EQ(NombreDeError(error), nombre) << codigo;
    nombres.insert(nombre);
  }
  // All 37 names are distinct, and gaps such as 11, 17 or -2 map to an empty name.
  EXPECT_EQ(nombres.size(), std::size(casos));
  // Codes the library never had have no name.
  for (int codigo : {11, 17, 26, 28, 30, 35, 47, -2})
    EXPECT_EQ(NombreDeError(static_cast<TError>(codigo)), "") << codigo;
}

}  // namespace
