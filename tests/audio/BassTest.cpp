// The engine on real AAC files: lengths, seeking, decoded data, notifications and error names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/NvoBass.h"

namespace {

// Tolerance of one AAC frame, 1024 samples at 44100 Hz, about 0.0232 s, for comparing a stream's
// length with what ffprobe reports.
constexpr double kCuadroAac = 1024.0 / 44100.0;

// Fixture with the engine set up on device 0, the device the playback test expects new streams to
// get; SetDevice makes it current for the streams each test creates.
class BassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    BASS_SetDevice(0);
  }
};

// Pulls decoded 16-bit samples in blocks of 8192 (16384 bytes) until the stream returns -1 or 0,
// leaving its position at the end; n counts bytes, so n / 2 samples are kept from each block.
std::vector<int16_t> LeerTodo(HSTREAM h) {
  std::vector<int16_t> todo;
  std::vector<int16_t> bloque(8192);
  while (true) {
    const DWORD n = BASS_ChannelGetData(h, bloque.data(), 8192 * 2);
    if (n == static_cast<DWORD>(-1) || n == 0) break;
    todo.insert(todo.end(), bloque.begin(), bloque.begin() + n / 2);
  }
  return todo;
}

// One length case: the generated file's duration and channel count, and the flags the stream is
// opened with.
struct TCasoLargo {
  double segundos;
  int canales;
  DWORD flags;
};

class LargoTest : public BassTest, public ::testing::WithParamInterface<TCasoLargo> {};

TEST_P(LargoTest, LengthAgreesWithFfprobeAndAllOfItCanBeRead) {
  const TCasoLargo c = GetParam();
  // The file name carries the duration and channels, so cases that differ only in flags share one
  // generated file.
  const std::string ruta =
      Fixture("largo_" + std::to_string(c.segundos) + "_" + std::to_string(c.canales) + ".m4a",
              [&](const std::string& r) { CrearTono(r, c.segundos, 0, c.segundos, 0.3, c.canales); });
  const HSTREAM h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, c.flags);
  ASSERT_NE(h, 0u) << BassErrorName(BASS_ErrorGetCode());
  const QWORD largo = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  // The length the engine reports, turned into seconds, must be within one AAC frame of ffprobe's
  // duration.
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, largo), DuracionFfprobe(ruta), kCuadroAac);
  // Only the decoding cases are read to the end through GetData; the playing cases check the
  // length alone.
  if (c.flags & BASS_STREAM_DECODE) {
    const std::vector<int16_t> todo = LeerTodo(h);
    // Each 16-bit sample is 2 bytes, so the bytes read must equal the byte length exactly.
    EXPECT_EQ(todo.size() * 2, largo);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), largo);
    int16_t resto[2];
    // Once at the end, a further read gives -1 rather than 0.
    EXPECT_EQ(BASS_ChannelGetData(h, resto, 4), static_cast<DWORD>(-1));
  }
  BASS_StreamFree(h);
}

// Six cases: three opened for playback, three for decoding, two of those with a prescan, covering
// 1 and 2 channels and 2.5 to 61.3 s.
INSTANTIATE_TEST_SUITE_P(
    Archivos, LargoTest,
    ::testing::Values(TCasoLargo{2.5, 1, 0}, TCasoLargo{61.3, 1, 0},
                      TCasoLargo{7.2, 2, 0},
                      TCasoLargo{2.5, 1, BASS_STREAM_DECODE | BASS_SAMPLE_MONO},
                      TCasoLargo{7.2, 2, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_MONO},
                      TCasoLargo{61.3, 1, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN}),
    [](const ::testing::TestParamInfo<TCasoLargo>& i) {
      const TCasoLargo& c = i.param;
      // Case names read, for example, 72ds_2ch_prescan for {7.2, 2, DECODE | PRESCAN | MONO};
      // prescan is tested first because those cases also carry the decode flag.
      return std::to_string(static_cast<int>(c.segundos * 10)) + "ds_" +
             std::to_string(c.canales) + "ch_" +
             ((c.flags & BASS_STREAM_PRESCAN) ? "prescan"
              : (c.flags & BASS_STREAM_DECODE) ? "decode" : "play");
    });

TEST_F(BassTest, SeekingLandsOnTheSameSamplesAsReadingFromTheStart) {
  // A tone that changes loudness every 0.1 s, so a misplaced read cannot match.
  const std::string ruta = Fixture("escalones.m4a", [](const std::string& r) {
    std::string out;
    ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='(0.1+0.08*mod(floor(t*10)"
                       ",10))*sin(2*PI*523*t)':s=44100:d=12\" -c:a aac -b:a 128k " +
                           Citar(r) + " 2>&1",
                       &out),
              0)
        << out;
  });
  // Opened mono, so each frame is one sample and a frame number times 2 is its byte offset.
  const HSTREAM h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
  ASSERT_NE(h, 0u);
  const std::vector<int16_t> referencia = LeerTodo(h);
  // Targets at the start, inside the first packet, at 3 s plus 17 frames, mid-file, and 500 frames
  // before the end, where fewer than the 2048 asked for remain.
  for (int64_t cuadro : {int64_t{0}, int64_t{1000}, int64_t{44100 * 3 + 17}, int64_t{300000},
                         static_cast<int64_t>(referencia.size()) - 500}) {
    SCOPED_TRACE(cuadro);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, static_cast<QWORD>(cuadro) * 2, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), static_cast<QWORD>(cuadro) * 2);
    std::vector<int16_t> leido(2048);
    const DWORD n = BASS_ChannelGetData(h, leido.data(), 4096);
    // Near the end only the remaining frames come back; for the last target that is 500, giving n
    // = 1000 bytes.
    const size_t esperados = std::min<size_t>(2048, referencia.size() - cuadro);
    ASSERT_EQ(n, esperados * 2);
    int diferencia = 0;
    for (size_t i = 0; i < esperados; ++i)
      diferencia = std::max(diferencia, std::abs(leido[i] - referencia[cuadro + i]));
    EXPECT_LE(diferencia, 16);  // rounding of a freshly reset decoder; a shift shows as hundreds
  }
  // A position one frame past the end is refused with BASS_ERROR_POSITION.
  EXPECT_FALSE(BASS_ChannelSetPosition(h, referencia.size() * 2 + 2, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  // -88200 cast to QWORD is a huge unsigned offset, which is refused as well.
  EXPECT_FALSE(BASS_ChannelSetPosition(h, static_cast<QWORD>(-88200), BASS_POS_BYTE));
  BASS_StreamFree(h);
}

TEST_F(BassTest, FilesThatCannotBeOpenedGiveTheirErrorCode) {
  TCarpetaTemporal dir;
  // A zero-byte file and, next, 5000 bytes of 'x': both exist but neither holds a readable format,
  // unlike the missing file.
  std::ofstream(dir / "vacio.m4a").close();
  std::ofstream(dir / "roto.m4a") << std::string(5000, 'x');
  struct {
    std::string ruta;
    int error;
  } casos[] = {{dir / "no_existe.m4a", BASS_ERROR_FILEOPEN},
               {dir / "vacio.m4a", BASS_ERROR_FILEFORM},
               {dir / "roto.m4a", BASS_ERROR_FILEFORM}};
  for (const auto& c : casos) {
    EXPECT_EQ(BASS_StreamCreateFile(0, c.ruta.c_str(), 0, 0, 0), 0u) << c.ruta;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.ruta;
  }
}

// Playback on device 0: the position must move, levels must show, and a pause must freeze both.
TEST_F(BassTest, PlaybackOnTheNoSoundDeviceAdvancesAndReportsLevels) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  const HSTREAM h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BASS_ChannelGetDevice(h), 0u);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  EXPECT_TRUE(EsperarHasta([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }));
  // The low word of the level is the left channel; it must rise above 10000 while the tone plays.
  EXPECT_TRUE(EsperarHasta([&] { return (BASS_ChannelGetLevel(h) & 0xFFFF) > 10000; }));
  const DWORD nivel = BASS_ChannelGetLevel(h);
  EXPECT_EQ(nivel & 0xFFFF, nivel >> 16);  // mono shows on both sides
  ASSERT_TRUE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
  const QWORD pausa = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  Esperar(100);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), pausa);
  // A paused channel reports its level as -1 rather than the last value.
  EXPECT_EQ(BASS_ChannelGetLevel(h), static_cast<DWORD>(-1));
  BASS_StreamFree(h);
}

TEST_F(BassTest, AStopRequestCutsAnOpeningShort) {
  const std::string ruta =
      Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
  std::atomic<bool> detener{false};
  // Registers the flag for this thread; while it is true, an opening on this thread is expected to
  // fail.
  DetenerAperturasDelHilo(&detener);
  // Checked both for a playing stream and for a decoding stream that prescans the whole file.
  for (DWORD flags : {DWORD{0}, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN}) {
    detener = false;
    const HSTREAM h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, flags);
    EXPECT_NE(h, 0u) << flags;
    BASS_StreamFree(h);
    detener = true;
    // With the flag set, opening gives no handle and BASS_ERROR_UNKNOWN as its error.
    EXPECT_EQ(BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, flags), 0u) << flags;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_UNKNOWN) << flags;
  }
  // After the flag is unregistered, openings succeed again even though detener is still true.
  DetenerAperturasDelHilo(nullptr);
  const HSTREAM h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, 0);
  EXPECT_NE(h, 0u);
  BASS_StreamFree(h);
}

// What the notification procedures saw: the order they ran in and how many ran at once.
struct TRegistroDeAvisos {
  // Guards orden, which procedures on other threads append to.
  std::mutex m;
  std::vector<int> orden;
  // Procedures currently inside AlAviso; maximoDentro keeps the highest value it has reached.
  std::atomic<int> dentro{0};
  std::atomic<int> maximoDentro{0};
};
struct TAviso {
  TRegistroDeAvisos* registro;
  int numero;
};

void AlAviso(HSYNC, DWORD, DWORD, void* user) {
  auto* a = static_cast<TAviso*>(user);
  TRegistroDeAvisos& r = *a->registro;
  // Raises the recorded maximum only if this count is larger; a failed exchange reloads maximo, so
  // the loop also ends once another thread has stored an equal or larger value.
  const int ahora = ++r.dentro;
  int maximo = r.maximoDentro;
  while (ahora > maximo && !r.maximoDentro.compare_exchange_weak(maximo, ahora)) {
  }
  // A slow procedure, so that two running at once would overlap.
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  {
    std::lock_guard<std::mutex> g(r.m);
    r.orden.push_back(a->numero);
  }
  --r.dentro;
}

// Each batch raises kPorTanda notifications (a volume slide cut short fires every slide sync of
// the stream, in the order they were set).
class AvisosTest : public BassTest {
 protected:
  // One slide sync per notification, each numbered 0 to 3 so the delivery order can be checked.
  static constexpr int kPorTanda = 4;
  TRegistroDeAvisos registro;
  TAviso avisos[kPorTanda];
  HSTREAM h = 0;

  void SetUp() override {
    BassTest::SetUp();
    const std::string ruta =
        Fixture("tono_3s.m4a", [](const std::string& r) { CrearTono(r, 3, 0, 3, 0.5); });
    h = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    for (int k = 0; k < kPorTanda; ++k) {
      avisos[k] = {&registro, k};
      // Each sync gets its own TAviso, so a procedure sees which of the four it is.
      ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_SLIDE, 0, &AlAviso, &avisos[k]), 0u);
    }
  }
  void TearDown() override { BASS_StreamFree(h); }
  void Tanda() {
    // Starts a 60 s slide and at once replaces it with an immediate one, which cuts the first
    // short.
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0.5f, 60000));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 1.0f, 0));
  }
  // Waits until the engine has no notifications left to deliver.
  static bool Entregadas() {
    return EsperarHasta([] { return NotificacionesDeAudioPendientes() == 0; });
  }
};

TEST_F(AvisosTest, ManyBatchesShareOneThreadAndRunOneAtATimeInOrder) {
  Tanda();  // the engine's notification thread exists from the first notification on
  ASSERT_TRUE(Entregadas());
  // Counted after the warm-up batch, so the notification thread is already included.
  const int hilos = HilosDelProceso();
  constexpr int kTandas = 200;
  for (int t = 0; t < kTandas; ++t) Tanda();
  ASSERT_TRUE(Entregadas());
  EXPECT_EQ(HilosDelProceso(), hilos);
  // A peak of 1 means no two procedures ever overlapped.
  EXPECT_EQ(registro.maximoDentro, 1);
  std::vector<int> esperado;
  // 201 batches, the warm-up and kTandas more, each giving 0, 1, 2, 3: 804 entries in all.
  for (int t = 0; t <= kTandas; ++t)
    for (int k = 0; k < kPorTanda; ++k) esperado.push_back(k);
  std::lock_guard<std::mutex> g(registro.m);
  EXPECT_EQ(registro.orden, esperado);
}

TEST_F(AvisosTest, ShuttingTheEngineDownJoinsItsThreadsAndItStartsAgain) {
  TerminarMotorDeAudio();
  const int sinMotor = HilosDelProceso();
  // With the engine shut down, no device is current.
  EXPECT_EQ(BASS_GetDevice(), static_cast<DWORD>(-1));
  // The stream played on the device just freed; a new one raises the notifications.
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  // Opens a new stream and sets four fresh syncs on it; avisos still point at the same registro.
  SetUp();
  Tanda();
  ASSERT_TRUE(Entregadas());
  EXPECT_EQ(HilosDelProceso(), sinMotor + 2);  // the device's mixing loop and the notifications
  TerminarMotorDeAudio();
  // The threads must be joined; the count has to fall back to the engine-less value.
  EXPECT_TRUE(EsperarHasta([&] { return HilosDelProceso() == sinMotor; }, 2000));
  BASS_Init(0, 44100, 0, nullptr, nullptr);  // as the other tests expect it
  BASS_SetDevice(0);
  std::lock_guard<std::mutex> g(registro.m);
  // Only the batch after the restart was delivered, once, in the order the syncs were set.
  EXPECT_EQ(registro.orden, (std::vector<int>{0, 1, 2, 3}));
}

TEST(BassErrorNameTest, DocumentedConstantNames) {
  const std::pair<int, const char*> casos[] = {
      {0, "BASS_OK"},           {1, "BASS_ERROR_MEM"},      {2, "BASS_ERROR_FILEOPEN"},
      {10, "BASS_ERROR_SSL"},   {14, "BASS_ERROR_ALREADY"}, {18, "BASS_ERROR_NOCHAN"},
      {23, "BASS_ERROR_DEVICE"}, {27, "BASS_ERROR_NOTFILE"}, {29, "BASS_ERROR_NOHW"},
      {31, "BASS_ERROR_EMPTY"}, {34, "BASS_ERROR_NOFX"},    {37, "BASS_ERROR_NOTAVAIL"},
      {41, "BASS_ERROR_FILEFORM"}, {44, "BASS_ERROR_CODEC"}, {46, "BASS_ERROR_BUSY"},
      {-1, "BASS_ERROR_UNKNOWN"}, {11, ""},                 {17, ""},
      {26, ""},                 {28, ""},                   {30, ""},
      {35, ""},                 {47, ""},                   {-2, ""}};
  // Named constants map to their names; codes with no constant, such as 11 or -2, give an empty
  // string.
  for (const auto& [codigo, nombre] : casos) EXPECT_EQ(BassErrorName(codigo), nombre) << codigo;
}

}  // namespace
