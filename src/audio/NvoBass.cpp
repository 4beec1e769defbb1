/*
 * Runs the same mixing engine behind BASS_-named C-style calls. Streams are HSTREAM numbers looked
 * up in the engine's map, and errors go to a per-thread code read by BASS_ErrorGetCode. Positions
 * and lengths are bytes of 16-bit PCM, worked out from decoder frames. A thread's current device
 * is the one it last initialised or selected, otherwise the most recently initialised one, and new
 * streams attach to it. Decoding streams stay in the map but device threads skip them; callers
 * pull them with BASS_ChannelGetData, and sync procedures run on one event thread once the sync is
 * confirmed still present.
 */
#include "audio/NvoBass.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/NvoDecodificador.h"
#include "common/NvoTrabajador.h"

namespace {

constexpr int kCuadrosPorCiclo = BASS_FRECUENCIA / 100;  // 10 ms of output per mixing pass
// All-ones failure value for calls that return a DWORD.
constexpr DWORD kError = static_cast<DWORD>(-1);

// Per thread, so one thread's failure never shows up in another's BASS_ErrorGetCode. Falla and
// Bien set it, and so do the calls that write it directly.
thread_local int tError = BASS_OK;
// Set by BASS_Init, including when it returns ALREADY, and by BASS_SetDevice.
thread_local int tDispositivo = -1;  // -1: the most recently initialised device
thread_local const std::atomic<bool>* tDetenerAperturas = nullptr;

// Returns BOOL false; the template variant returns whatever failure value the call needs, such as
// 0 or kError.
BOOL Falla(int codigo) {
  tError = codigo;
  return 0;
}
template <typename T>
T Falla(int codigo, T valor) {
  tError = codigo;
  return valor;
}
BOOL Bien() {
  tError = BASS_OK;
  return 1;
}

// For BASS_SYNC_POS, parametro is a byte position in the stream's PCM. The other types ignore it.
struct TSync {
  HSYNC handle;
  DWORD tipo;
  QWORD parametro;
  SYNCPROC* proc;
  void* user;
};

// handle is never 0, because siguienteHandle starts at 1. estado holds one of the BASS_ACTIVE_
// values, and flags keeps the creation flags, of which only BASS_SAMPLE_LOOP can change later.
struct TCanal {
  std::mutex m;
  HSTREAM handle = 0;
  int dispositivo = 0;
  DWORD flags = 0;
  TDecodificador dec;
  int canales = 2;
  DWORD estado = BASS_ACTIVE_STOPPED;
  bool terminado = false;  // reached its end since the last reposition
  float volumen = 1.0f;
  bool deslizando = false;
  float volInicial = 1.0f, volFinal = 1.0f;
  int64_t cuadrosDeslizamiento = 0, cuadrosDeslizados = 0;
  int picos[2][2] = {{0, 0}, {0, 0}};  // last two passes, left/right
  std::vector<TSync> syncs;
  std::vector<int16_t> tramo;

  // 16-bit samples: a stereo frame is 4 bytes and a mono frame 2.
  int BytesPorCuadro() const { return 2 * canales; }
};

// Carries handles rather than pointers. At delivery, SyncVigente looks the stream up again by
// handle, so a freed stream's events are dropped.
struct TEvento {
  SYNCPROC* proc;
  HSYNC sync;
  DWORD canal;
  void* user;
};

struct TDispositivo {
  int numero = 0;
  int indicePa = -1;  // PortAudio device, -1 for the no-sound device
  PaStream* salida = nullptr;
  std::unique_ptr<TTrabajador> hilo;  // the mixing loop; freeing the device joins it
};

// ultimoIniciado is -1 while no device is started. siguienteHandle only grows, so a freed handle
// is never handed out again.
struct TMotor {
  std::mutex m;
  std::map<HSTREAM, std::shared_ptr<TCanal>> canales;
  std::map<int, std::unique_ptr<TDispositivo>> dispositivos;
  DWORD siguienteHandle = 1;
  int ultimoIniciado = -1;
  bool paIniciado = false;
  std::vector<int> salidasPa;  // PortAudio index of our devices 1..N
  // Notifications run on one thread of their own, so that a mixing pass never waits for them,
  // one at a time and in the order they were raised.
  std::mutex mEventos;
  std::condition_variable cvEventos;
  std::deque<TEvento> eventos;
  std::unique_ptr<TTrabajador> hiloEventos;  // started by the first notification
  bool terminando = false;                   // while the engine shuts down, nothing is queued
};

// Never destroyed: a thread of the program may still call the engine while it exits; the
// engine's own threads are stopped and joined by TerminarMotorDeAudio.
TMotor& Motor() {
  // Function-local static initialisation runs once, even when threads race on the first call.
  static TMotor* motor = new TMotor;
  return *motor;
}

// Called under mo.m. Marking PortAudio as started before the call means a failed initialisation
// leaves salidasPa empty for good, and only device 0 can then be started.
void IniciarPortAudio(TMotor& mo) {
  if (mo.paIniciado) return;
  mo.paIniciado = true;
  // ALSA and JACK describe every device they probe on stderr; none of it is ours to show.
  fflush(stderr);
  const int guardado = dup(STDERR_FILENO);
  const int nulo = open("/dev/null", O_WRONLY);
  if (nulo >= 0) dup2(nulo, STDERR_FILENO);
  const PaError r = Pa_Initialize();
  if (guardado >= 0) {
    dup2(guardado, STDERR_FILENO);
    close(guardado);
  }
  if (nulo >= 0) close(nulo);
  if (r != paNoError) return;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // Device number k maps to salidasPa[k-1]; devices without output channels get no number.
    if (info && info->maxOutputChannels > 0) mo.salidasPa.push_back(i);
  }
}

// Returns a shared_ptr, so the caller keeps the stream alive even if BASS_StreamFree removes it
// meanwhile.
std::shared_ptr<TCanal> Canal(HSTREAM h) {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  auto it = mo.canales.find(h);
  return it == mo.canales.end() ? nullptr : it->second;
}

bool SyncVigente(DWORD canal, HSYNC sync) {
  auto c = Canal(canal);
  if (!c) return false;
  std::lock_guard<std::mutex> g(c->m);
  for (const TSync& s : c->syncs)
    if (s.handle == sync) return true;
  return false;
}

// Counts events queued and not yet handled, including one whose procedure is still running.
std::atomic<int> gPendientes{0};

void HiloEventos(const std::atomic<bool>& detener) {
  TMotor& mo = Motor();
  while (true) {
    TEvento e;
    {
      std::unique_lock<std::mutex> g(mo.mEventos);
      mo.cvEventos.wait(g, [&] { return detener || !mo.eventos.empty(); });
      if (detener) return;  // whoever stops the thread drops what is left
      e = mo.eventos.front();
      mo.eventos.pop_front();
    }
    // A notification removed (or a stream freed) after it fired is not delivered.
    if (SyncVigente(e.canal, e.sync)) e.proc(e.sync, e.canal, 0, e.user);
    --gPendientes;
  }
}

void DespertarEventos() {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.mEventos);  // so the wake-up cannot slip before the wait
  mo.cvEventos.notify_all();
}

// Lazily starts the event thread. While the engine shuts down the batch is dropped, and notify_one
// runs after the lock is released.
void Encolar(const std::vector<TEvento>& nuevos) {
  if (nuevos.empty()) return;
  TMotor& mo = Motor();
  {
    std::lock_guard<std::mutex> g(mo.mEventos);
    if (mo.terminando) return;
    if (!mo.hiloEventos)
      mo.hiloEventos = std::make_unique<TTrabajador>(HiloEventos, DespertarEventos);
    for (const TEvento& e : nuevos) mo.eventos.push_back(e);
    gPendientes += static_cast<int>(nuevos.size());
  }
  mo.cvEventos.notify_one();
}

// Caller holds c.m. BASS_SYNC_POS matches bytes in [desde, hasta). With 4-byte frames, a chunk of
// frames 0 to 480 covers bytes 0 to 1920, and a sync at byte 1920 fires on the next chunk. proc
// and user are copied at raise time.
void AgregarEventos(TCanal& c, DWORD tipo, QWORD desde, QWORD hasta, std::vector<TEvento>& out) {
  for (const TSync& s : c.syncs) {
    if (s.tipo != tipo) continue;
    if (tipo == BASS_SYNC_POS && !(s.parametro >= desde && s.parametro < hasta)) continue;
    out.push_back({s.proc, s.handle, c.handle, s.user});
  }
}

// One mixing pass of a playing stream into `mezcla` (stereo); events raised go to `eventos`.
void MezclarCanal(TCanal& c, int32_t* mezcla, std::vector<TEvento>& eventos) {
  const int bpc = c.BytesPorCuadro();
  c.tramo.resize(static_cast<size_t>(kCuadrosPorCiclo) * c.canales);
  int64_t hechos = 0;
  int pico[2] = {0, 0};
  while (hechos < kCuadrosPorCiclo && c.estado == BASS_ACTIVE_PLAYING) {
    // Frame positions become bytes, so that position syncs compare in the same unit as their
    // parametro.
    const QWORD antes = static_cast<QWORD>(c.dec.Posicion()) * bpc;
    const int64_t n = c.dec.Leer(c.tramo.data(), kCuadrosPorCiclo - hechos);
    const QWORD despues = static_cast<QWORD>(c.dec.Posicion()) * bpc;
    float vol = c.volumen;
    for (int64_t i = 0; i < n; ++i) {
      if (c.deslizando) {
        ++c.cuadrosDeslizados;
        // Linear slide: with 4800 frames from 1.0 to 0.0, frame 1200 plays at 0.75, and frame 4800
        // ends the slide and raises BASS_SYNC_SLIDE. A slide of 0 frames ends on its first frame.
        const float f = c.cuadrosDeslizamiento > 0
                            ? static_cast<float>(c.cuadrosDeslizados) / c.cuadrosDeslizamiento
                            : 1.0f;
        vol = c.volInicial + (c.volFinal - c.volInicial) * std::min(f, 1.0f);
        if (f >= 1.0f) {
          c.deslizando = false;
          c.volumen = c.volFinal;
          AgregarEventos(c, BASS_SYNC_SLIDE, 0, 0, eventos);
        }
      }
      for (int k = 0; k < 2; ++k) {
        // Mono duplicates sample i to both sides. Only the first two channels of a wider source
        // are mixed.
        const int v = c.tramo[i * c.canales + (c.canales == 1 ? 0 : k)];
        // Volumes above 1 may exceed the int16 range here; peaks are capped below and output is
        // clamped in the device loop.
        const int escalada = static_cast<int>(std::lround(v * vol));
        pico[k] = std::max(pico[k], std::abs(escalada));
        mezcla[(hechos + i) * 2 + k] += escalada;
      }
    }
    if (!c.deslizando) c.volumen = vol;
    hechos += n;
    AgregarEventos(c, BASS_SYNC_POS, antes, despues, eventos);
    // BASS_SYNC_END fires every time the end is reached. A looping stream of length 0 breaks out
    // instead of spinning; a non-looping one stops and is marked terminado, so ChannelPlay rewinds
    // it.
    if (c.dec.Posicion() >= c.dec.Largo()) {
      AgregarEventos(c, BASS_SYNC_END, 0, 0, eventos);
      if (c.flags & BASS_SAMPLE_LOOP) {
        c.dec.IrA(0);
        if (c.dec.Largo() == 0) break;
      } else {
        c.estado = BASS_ACTIVE_STOPPED;
        c.terminado = true;
      }
    }
  }
  // The two latest passes, about 20 ms, are kept; BASS_ChannelGetLevel reports the larger, capped
  // at 32768.
  c.picos[1][0] = c.picos[0][0];
  c.picos[1][1] = c.picos[0][1];
  c.picos[0][0] = std::min(pico[0], 32768);
  c.picos[0][1] = std::min(pico[1], 32768);
}

// Decoding streams are skipped even when attached to this device. Each stream is mixed under its
// own lock only, after mo.m is released, and events are queued once every stream lock is free.
void HiloDispositivo(TDispositivo* d, const std::atomic<bool>& detener) {
  TMotor& mo = Motor();
  std::vector<int32_t> mezcla(kCuadrosPorCiclo * 2);
  std::vector<int16_t> salida(kCuadrosPorCiclo * 2);
  auto siguiente = std::chrono::steady_clock::now();
  while (!detener) {
    std::fill(mezcla.begin(), mezcla.end(), 0);
    std::vector<std::shared_ptr<TCanal>> activos;
    {
      std::lock_guard<std::mutex> g(mo.m);
      for (auto& [h, c] : mo.canales)
        if (c->dispositivo == d->numero && !(c->flags & BASS_STREAM_DECODE)) activos.push_back(c);
    }
    std::vector<TEvento> eventos;
    for (auto& c : activos) {
      std::lock_guard<std::mutex> g(c->m);
      if (c->estado == BASS_ACTIVE_PLAYING) MezclarCanal(*c, mezcla.data(), eventos);
    }
    activos.clear();
    Encolar(eventos);
    if (d->salida) {
      for (size_t i = 0; i < mezcla.size(); ++i)
        salida[i] = static_cast<int16_t>(std::clamp(mezcla[i], -32768, 32767));
      Pa_WriteStream(d->salida, salida.data(), kCuadrosPorCiclo);  // paces the loop
    } else {
      // For device 0, deadlines advance 10 ms at a time so short delays are made up. More than 200
      // ms behind, the schedule restarts from now.
      siguiente += std::chrono::milliseconds(10);
      const auto ahora = std::chrono::steady_clock::now();
      if (siguiente < ahora - std::chrono::milliseconds(200)) siguiente = ahora;  // after a stall
      std::this_thread::sleep_until(siguiente);
    }
  }
}

// Joined before the PortAudio stream is closed, and called without mo.m, because the thread takes
// mo.m on every pass.
void CerrarDispositivo(TDispositivo& d) {
  d.hilo.reset();
  if (d.salida) {
    Pa_StopStream(d.salida);
    Pa_CloseStream(d.salida);
    d.salida = nullptr;
  }
}

// Stops whatever the program left running when it ends, before the libraries it uses go away.
struct TCierreDelMotor {
  // Runs during static destruction, while the never-destroyed engine is still valid.
  ~TCierreDelMotor() { TerminarMotorDeAudio(); }
} gCierreDelMotor;

// A thread's own choice wins even if that device has since been freed. For example, after
// selecting 2 and freeing 2 this still returns 2, and callers fail with BASS_ERROR_INIT rather
// than fall back to ultimoIniciado.
int DispositivoDelHilo(TMotor& mo) {
  if (tDispositivo >= 0) return tDispositivo;
  return mo.ultimoIniciado;
}

}  // namespace

int BASS_ErrorGetCode() { return tError; }

int BASS_CantidadDeDispositivos() {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  // The first count initialises PortAudio; after a failed initialisation it returns 0.
  IniciarPortAudio(mo);
  return static_cast<int>(mo.salidasPa.size());
}

// freq and flags are not used: output is always stereo 16-bit at BASS_FRECUENCIA. -1 picks
// PortAudio's default output, or the first device with outputs; 0 is the silent device. An
// already-started device still becomes this thread's device while ALREADY is returned.
BOOL BASS_Init(int device, DWORD /*freq*/, DWORD /*flags*/, void* /*win*/, const void* /*clsid*/) {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  if (device < -1) return Falla(BASS_ERROR_DEVICE);
  int numero = device;
  if (device != 0) IniciarPortAudio(mo);
  if (device == -1) {
    const PaDeviceIndex def = mo.salidasPa.empty() ? paNoDevice : Pa_GetDefaultOutputDevice();
    auto it = std::find(mo.salidasPa.begin(), mo.salidasPa.end(), def);
    if (it == mo.salidasPa.end()) {
      if (mo.salidasPa.empty()) return Falla(BASS_ERROR_DEVICE);
      it = mo.salidasPa.begin();
    }
    numero = static_cast<int>(it - mo.salidasPa.begin()) + 1;
  } else if (device > static_cast<int>(mo.salidasPa.size())) {
    return Falla(BASS_ERROR_DEVICE);
  }
  if (mo.dispositivos.count(numero)) {
    tDispositivo = numero;
    return Falla(BASS_ERROR_ALREADY);
  }
  auto d = std::make_unique<TDispositivo>();
  d->numero = numero;
  if (numero > 0) {
    d->indicePa = mo.salidasPa[numero - 1];
    PaStreamParameters p{};
    p.device = d->indicePa;
    p.channelCount = 2;
    p.sampleFormat = paInt16;
    p.suggestedLatency = Pa_GetDeviceInfo(d->indicePa)->defaultLowOutputLatency;
    if (Pa_OpenStream(&d->salida, nullptr, &p, BASS_FRECUENCIA, kCuadrosPorCiclo, paNoFlag,
                      nullptr, nullptr) != paNoError) {
      d->salida = nullptr;
      return Falla(BASS_ERROR_DRIVER);
    }
    if (Pa_StartStream(d->salida) != paNoError) {
      Pa_CloseStream(d->salida);
      return Falla(BASS_ERROR_START);
    }
  }
  TDispositivo* dp = d.get();
  // Started while mo.m is held, so the first pass waits until the device is in the map. dp stays
  // valid until CerrarDispositivo has joined the thread.
  d->hilo = std::make_unique<TTrabajador>(
      [dp](const std::atomic<bool>& detener) { HiloDispositivo(dp, detener); });
  mo.dispositivos[numero] = std::move(d);
  mo.ultimoIniciado = numero;
  tDispositivo = numero;
  return Bien();
}

// Frees the calling thread's current device. Its playable streams leave the map, so their handles
// fail from then on; decoding streams on it stay readable. The thread is joined after mo.m is
// released.
BOOL BASS_Free() {
  TMotor& mo = Motor();
  std::unique_ptr<TDispositivo> d;
  {
    std::lock_guard<std::mutex> g(mo.m);
    const int numero = DispositivoDelHilo(mo);
    auto it = mo.dispositivos.find(numero);
    if (it == mo.dispositivos.end()) return Falla(BASS_ERROR_INIT);
    d = std::move(it->second);
    mo.dispositivos.erase(it);
    for (auto c = mo.canales.begin(); c != mo.canales.end();)
      c = (c->second->dispositivo == numero && !(c->second->flags & BASS_STREAM_DECODE))
              ? mo.canales.erase(c)
              : std::next(c);
    // The fallback is the lowest-numbered device still started: with devices 0 and 2 started and 2
    // freed, ultimoIniciado becomes 0.
    if (mo.ultimoIniciado == numero)
      mo.ultimoIniciado = mo.dispositivos.empty() ? -1 : mo.dispositivos.begin()->first;
  }
  CerrarDispositivo(*d);
  return Bien();
}

// Playable streams are dropped and decoding streams kept. Mixers are joined before terminando is
// set, so no event is raised afterwards; the event thread is then stopped and its queue discarded.
// Clearing terminando lets a later sync start a new event thread.
void TerminarMotorDeAudio() {
  TMotor& mo = Motor();
  std::map<int, std::unique_ptr<TDispositivo>> dispositivos;
  {
    std::lock_guard<std::mutex> g(mo.m);
    dispositivos.swap(mo.dispositivos);
    for (auto c = mo.canales.begin(); c != mo.canales.end();)
      c = !(c->second->flags & BASS_STREAM_DECODE) ? mo.canales.erase(c) : std::next(c);
    mo.ultimoIniciado = -1;
  }
  // The devices first: their mixing passes raise notifications.
  for (auto& [numero, d] : dispositivos) CerrarDispositivo(*d);
  std::unique_ptr<TTrabajador> hilo;
  {
    std::lock_guard<std::mutex> g(mo.mEventos);
    mo.terminando = true;
    hilo = std::move(mo.hiloEventos);
  }
  hilo.reset();  // waits for a notification being delivered
  std::lock_guard<std::mutex> g(mo.mEventos);
  gPendientes -= static_cast<int>(mo.eventos.size());
  mo.eventos.clear();
  mo.terminando = false;
}

// Only a started device can be selected, and only for the calling thread.
BOOL BASS_SetDevice(DWORD device) {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  if (!mo.dispositivos.count(static_cast<int>(device))) return Falla(BASS_ERROR_INIT);
  tDispositivo = static_cast<int>(device);
  return Bien();
}

// Returns kError with BASS_ERROR_INIT when the thread's device, or the fallback, is not started.
DWORD BASS_GetDevice() {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  const int d = DispositivoDelHilo(mo);
  if (d < 0 || !mo.dispositivos.count(d)) return Falla(BASS_ERROR_INIT, kError);
  tError = BASS_OK;
  return static_cast<DWORD>(d);
}

HPLUGIN BASS_PluginLoad(const char* /*file*/, DWORD /*flags*/) {
  // FFmpeg reads every format itself; there is nothing to plug in.
  return Falla(BASS_ERROR_FILEFORM, HPLUGIN{0});
}

// Handle 0 is accepted as freeing nothing. Since BASS_PluginLoad only ever returns 0, any other
// handle is unknown.
BOOL BASS_PluginFree(HPLUGIN handle) { return handle == 0 ? Bien() : Falla(BASS_ERROR_HANDLE); }

// offset and length are not used. The stream joins the device current at the start of the call;
// the device is not checked again after the file opens, which happens with no lock held. Decoding
// streams start as PLAYING, so BASS_ChannelIsActive and GetData can work at once.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD /*offset*/, QWORD /*length*/,
                              DWORD flags) {
  TMotor& mo = Motor();
  int dispositivo;
  {
    std::lock_guard<std::mutex> g(mo.m);
    dispositivo = DispositivoDelHilo(mo);
    if (dispositivo < 0 || !mo.dispositivos.count(dispositivo))
      return Falla(BASS_ERROR_INIT, HSTREAM{0});
  }
  if (mem || !file) return Falla(BASS_ERROR_ILLPARAM, HSTREAM{0});
  auto c = std::make_shared<TCanal>();
  const int error = c->dec.Abrir(static_cast<const char*>(file), (flags & BASS_SAMPLE_MONO) != 0,
                                 (flags & BASS_STREAM_PRESCAN) != 0, tDetenerAperturas);
  if (error != BASS_OK) return Falla(error, HSTREAM{0});
  c->canales = c->dec.Canales();
  c->flags = flags;
  c->dispositivo = dispositivo;
  c->estado = (flags & BASS_STREAM_DECODE) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
  std::lock_guard<std::mutex> g(mo.m);
  // The handle is given only after a successful open, so failed opens use up no handles.
  c->handle = mo.siguienteHandle++;
  mo.canales[c->handle] = c;
  tError = BASS_OK;
  return c->handle;
}

void DetenerAperturasDelHilo(const std::atomic<bool>* detener) { tDetenerAperturas = detener; }

// Once the handle is removed, queued syncs no longer resolve in SyncVigente. Taking c->m waits for
// a pass already mixing the stream, and the STOPPED state makes a pass that copied it earlier skip
// it.
BOOL BASS_StreamFree(HSTREAM handle) {
  TMotor& mo = Motor();
  std::shared_ptr<TCanal> c;
  {
    std::lock_guard<std::mutex> g(mo.m);
    auto it = mo.canales.find(handle);
    if (it == mo.canales.end()) return Falla(BASS_ERROR_HANDLE);
    c = it->second;
    mo.canales.erase(it);
  }
  std::lock_guard<std::mutex> g(c->m);  // waits for a mixing pass in progress
  c->syncs.clear();
  c->estado = BASS_ACTIVE_STOPPED;
  return Bien();
}

// Looks the handle up and holds the stream's lock until the calling function returns; an unknown
// handle sets BASS_ERROR_HANDLE and returns falla.
#define CON_CANAL(h, c, falla)         \
  auto c = Canal(h);                   \
  if (!c) {                            \
    tError = BASS_ERROR_HANDLE;        \
    return falla;                      \
  }                                    \
  std::lock_guard<std::mutex> g_(c->m)

// Only position, end and slide syncs are accepted. Sync handles come from one counter shared by
// all streams, starting at 1, so 0 always means failure.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  static std::atomic<HSYNC> siguiente{1};
  CON_CANAL(handle, c, HSYNC{0});
  if (!proc || (type != BASS_SYNC_POS && type != BASS_SYNC_END && type != BASS_SYNC_SLIDE))
    return Falla(BASS_ERROR_ILLTYPE, HSYNC{0});
  const HSYNC s = siguiente++;
  c->syncs.push_back({s, type, param, proc, user});
  tError = BASS_OK;
  return s;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
  CON_CANAL(handle, c, 0);
  auto it = std::find_if(c->syncs.begin(), c->syncs.end(),
                         [&](const TSync& s) { return s.handle == sync; });
  // Removing a sync whose event is already queued stops that delivery, because SyncVigente looks
  // it up again.
  if (it == c->syncs.end()) return Falla(BASS_ERROR_HANDLE);
  c->syncs.erase(it);
  return Bien();
}

// Has nothing to do; it only reports whether the handle is a playable stream.
BOOL BASS_ChannelUpdate(DWORD handle, DWORD /*length*/) {
  CON_CANAL(handle, c, 0);
  if (c->flags & BASS_STREAM_DECODE) return Falla(BASS_ERROR_NOTAVAIL);
  return Bien();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  CON_CANAL(handle, c, 0);
  if (c->flags & BASS_STREAM_DECODE) return Falla(BASS_ERROR_DECODE);
  // A paused or stopped stream resumes where it was; a finished one rewinds even without restart.
  if (restart || c->terminado) {
    c->dec.IrA(0);
    c->terminado = false;
  }
  c->estado = BASS_ACTIVE_PLAYING;
  return Bien();
}

BOOL BASS_ChannelPause(DWORD handle) {
  CON_CANAL(handle, c, 0);
  if (c->flags & BASS_STREAM_DECODE) return Falla(BASS_ERROR_DECODE);
  if (c->estado != BASS_ACTIVE_PLAYING) return Falla(BASS_ERROR_NOPLAY);
  c->estado = BASS_ACTIVE_PAUSED;
  return Bien();
}

BOOL BASS_ChannelStop(DWORD handle) {
  CON_CANAL(handle, c, 0);
  // Does not rewind, so a later play resumes. On decoding streams only the peaks are cleared.
  if (!(c->flags & BASS_STREAM_DECODE)) c->estado = BASS_ACTIVE_STOPPED;
  c->picos[0][0] = c->picos[0][1] = c->picos[1][0] = c->picos[1][1] = 0;
  return Bien();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  CON_CANAL(handle, c, BASS_ACTIVE_STOPPED);
  tError = BASS_OK;
  // A decoding stream is PLAYING while the decoder has frames left.
  if (c->flags & BASS_STREAM_DECODE)
    return c->dec.Posicion() < c->dec.Largo() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
  return c->estado;
}

DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
  CON_CANAL(handle, c, kError);
  // Only BASS_SAMPLE_LOOP can change. Flags LOOP with mask LOOP sets it, 0 with mask LOOP clears
  // it, and other bits are ignored. The result is the stream's full flag set.
  const DWORD cambiables = BASS_SAMPLE_LOOP & mask;
  c->flags = (c->flags & ~cambiables) | (flags & cambiables);
  tError = BASS_OK;
  return c->flags;
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
  CON_CANAL(handle, c, kError);
  tError = BASS_OK;
  return static_cast<DWORD>(c->dispositivo);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  CON_CANAL(handle, c, 0);
  if (attrib != BASS_ATTRIB_VOL) return Falla(BASS_ERROR_ILLTYPE);
  c->deslizando = false;
  // Cancels a running slide without raising BASS_SYNC_SLIDE. Negative values become 0, and there
  // is no upper limit.
  c->volumen = std::max(0.0f, value);
  return Bien();
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  CON_CANAL(handle, c, 0);
  if (attrib != BASS_ATTRIB_VOL || !value) return Falla(BASS_ERROR_ILLTYPE);
  *value = c->volumen;
  return Bien();
}

// Syncs are collected under the stream's lock and queued after it is released. time is in ms and
// rounds down to frames, so 250 ms is a quarter of BASS_FRECUENCIA frames.
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  std::vector<TEvento> eventos;
  {
    CON_CANAL(handle, c, 0);
    if (attrib != BASS_ATTRIB_VOL) return Falla(BASS_ERROR_ILLTYPE);
    if (time == 0) {
      // A slide of no time ends at once, and so does any slide running.
      const bool habia = c->deslizando;
      c->deslizando = false;
      c->volumen = std::max(0.0f, value);
      if (habia) AgregarEventos(*c, BASS_SYNC_SLIDE, 0, 0, eventos);
    } else {
      c->deslizando = true;
      c->volInicial = c->volumen;
      c->volFinal = std::max(0.0f, value);
      c->cuadrosDeslizamiento = static_cast<int64_t>(time) * BASS_FRECUENCIA / 1000;
      c->cuadrosDeslizados = 0;
    }
  }
  Encolar(eventos);
  return Bien();
}

BOOL BASS_ChannelIsSliding(DWORD handle, DWORD /*attrib*/) {
  CON_CANAL(handle, c, 0);
  tError = BASS_OK;
  // attrib is ignored; only volume can slide.
  return c->deslizando ? 1 : 0;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  CON_CANAL(handle, c, static_cast<QWORD>(-1));
  if (mode != BASS_POS_BYTE) return Falla(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  tError = BASS_OK;
  // Bytes only: 1000 stereo frames are 4000 bytes.
  return static_cast<QWORD>(c->dec.Largo()) * c->BytesPorCuadro();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  CON_CANAL(handle, c, static_cast<QWORD>(-1));
  if (mode != BASS_POS_BYTE) return Falla(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  tError = BASS_OK;
  return static_cast<QWORD>(c->dec.Posicion()) * c->BytesPorCuadro();
}

// pos may equal the length and rounds down to a whole frame: byte 1923 with 4-byte frames seeks to
// frame 480. Clearing terminado keeps ChannelPlay from rewinding after the seek.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  CON_CANAL(handle, c, 0);
  if (mode != BASS_POS_BYTE) return Falla(BASS_ERROR_NOTAVAIL);
  const QWORD largo = static_cast<QWORD>(c->dec.Largo()) * c->BytesPorCuadro();
  if (pos > largo) return Falla(BASS_ERROR_POSITION);
  if (!c->dec.IrA(static_cast<int64_t>(pos / c->BytesPorCuadro())))
    return Falla(BASS_ERROR_POSITION);
  c->terminado = false;
  return Bien();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  CON_CANAL(handle, c, -1.0);
  tError = BASS_OK;
  // One second is BASS_FRECUENCIA × BytesPorCuadro bytes. pos need not be a multiple of the frame
  // size.
  return static_cast<double>(pos) / (static_cast<double>(BASS_FRECUENCIA) * c->BytesPorCuadro());
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  CON_CANAL(handle, c, static_cast<QWORD>(-1));
  tError = BASS_OK;
  // Whole frames, rounded down; a negative time gives a position no seek accepts.
  const auto cuadros = static_cast<int64_t>(std::floor(pos * BASS_FRECUENCIA));
  return static_cast<QWORD>(cuadros * c->BytesPorCuadro());
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
  CON_CANAL(handle, c, kError);
  if (c->flags & BASS_STREAM_DECODE) return Falla(BASS_ERROR_NOTAVAIL, kError);
  if (c->estado != BASS_ACTIVE_PLAYING) return Falla(BASS_ERROR_NOPLAY, kError);
  tError = BASS_OK;
  const DWORD izq = static_cast<DWORD>(std::max(c->picos[0][0], c->picos[1][0]));
  const DWORD der = static_cast<DWORD>(std::max(c->picos[0][1], c->picos[1][1]));
  // Left peak in the low 16 bits, right in the high: left 1000 and right 2000 give 1000 | 2000 <<
  // 16. 32768 still fits in 16 bits.
  return izq | (der << 16);
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  CON_CANAL(handle, c, kError);
  if (!(c->flags & BASS_STREAM_DECODE)) return Falla(BASS_ERROR_NOTAVAIL, kError);
  if (!buffer) return Falla(BASS_ERROR_ILLPARAM, kError);
  if (c->dec.Posicion() >= c->dec.Largo()) return Falla(BASS_ERROR_ENDED, kError);
  // length rounds down to whole frames: 4097 bytes of stereo gives 1024 frames and at most 4096
  // bytes. The return value counts bytes actually written.
  const int64_t cuadros = length / c->BytesPorCuadro();
  const int64_t n = c->dec.Leer(static_cast<int16_t*>(buffer), cuadros);
  tError = BASS_OK;
  return static_cast<DWORD>(n * c->BytesPorCuadro());
}

// Maps a code to its symbolic name; a code not in the table gives an empty string.
std::string BassErrorName(int codigo) {
  static const std::map<int, const char*> nombres = {
      {0, "BASS_OK"},
      {1, "BASS_ERROR_MEM"},
      {2, "BASS_ERROR_FILEOPEN"},
      {3, "BASS_ERROR_DRIVER"},
      {4, "BASS_ERROR_BUFLOST"},
      {5, "BASS_ERROR_HANDLE"},
      {6, "BASS_ERROR_FORMAT"},
      {7, "BASS_ERROR_POSITION"},
      {8, "BASS_ERROR_INIT"},
      {9, "BASS_ERROR_START"},
      {10, "BASS_ERROR_SSL"},
      {14, "BASS_ERROR_ALREADY"},
      {18, "BASS_ERROR_NOCHAN"},
      {19, "BASS_ERROR_ILLTYPE"},
      {20, "BASS_ERROR_ILLPARAM"},
      {21, "BASS_ERROR_NO3D"},
      {22, "BASS_ERROR_NOEAX"},
      {23, "BASS_ERROR_DEVICE"},
      {24, "BASS_ERROR_NOPLAY"},
      {25, "BASS_ERROR_FREQ"},
      {27, "BASS_ERROR_NOTFILE"},
      {29, "BASS_ERROR_NOHW"},
      {31, "BASS_ERROR_EMPTY"},
      {32, "BASS_ERROR_NONET"},
      {33, "BASS_ERROR_CREATE"},
      {34, "BASS_ERROR_NOFX"},
      {37, "BASS_ERROR_NOTAVAIL"},
      {38, "BASS_ERROR_DECODE"},
      {39, "BASS_ERROR_DX"},
      {40, "BASS_ERROR_TIMEOUT"},
      {41, "BASS_ERROR_FILEFORM"},
      {42, "BASS_ERROR_SPEAKER"},
      {43, "BASS_ERROR_VERSION"},
      {44, "BASS_ERROR_CODEC"},
      {45, "BASS_ERROR_ENDED"},
      {46, "BASS_ERROR_BUSY"},
      {-1, "BASS_ERROR_UNKNOWN"},
  };
  auto it = nombres.find(codigo);
  return it == nombres.end() ? std::string() : std::string(it->second);
}

int NotificacionesDeAudioPendientes() { return gPendientes; }
