/*
 * Mixes decoded audio streams into PortAudio outputs, or into a silent device 0 that is paced by
 * the clock, with one mixing thread per started device and one more thread that delivers stream
 * notifications. TMotor is a process-wide singleton whose mutex guards the started devices and the
 * map of streams being mixed. Each TCanal has its own mutex, taken by a mixing pass, by every
 * TStreamDeAudio method and by notification delivery. A device thread copies its list of streams
 * under the engine lock, mixes each stream under that stream's lock and passes the events it
 * collects to Encolar. The event thread checks that each notification still exists before calling
 * it. Decoding-only streams are never put in the engine's map; the caller pulls their samples with
 * Leer instead.
 */
#include "audio/MotorDeAudio.h"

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

namespace fid::audio {

// Posicion fires when a mixing pass reads across a frame, Final each time the decoder reaches its
// length, and FinDeDeslizamiento when a volume slide completes or is cut short by a zero-time
// slide.
enum class TTipoDeNotificacion { Posicion, Final, FinDeDeslizamiento };

// cuadro matters only for Posicion. id comes from gSiguienteNotificacion, so it is unique across
// all streams.
struct TNotificacion {
  TIdNotificacion id;
  TTipoDeNotificacion tipo;
  int64_t cuadro;
  TAlNotificar alNotificar;
};

// Shared by the owning TStreamDeAudio, the engine's map and the active list of a mixing pass;
// queued events hold it weakly. id and dispositivo are set before the stream is registered and
// never change afterwards; the other state is changed under m.
struct TCanal {
  std::mutex m;
  uint32_t id = 0;
  int dispositivo = -1;  // -1: decoding only
  bool vigente = true;   // false once freed, or once the engine dropped its device
  bool repetir = false;
  TDecodificador dec;
  int canales = 2;
  TEstado estado = TEstado::Detenido;
  bool terminado = false;  // reached its end since the last reposition
  float volumen = 1.0f;
  bool deslizando = false;
  float volInicial = 1.0f, volFinal = 1.0f;
  int64_t cuadrosDeslizamiento = 0, cuadrosDeslizados = 0;
  int picos[2][2] = {{0, 0}, {0, 0}};  // last two passes, left/right
  std::vector<TNotificacion> notificaciones;
  // Scratch space for one chunk of decoded, interleaved samples, resized on each pass to
  // kCuadrosPorCiclo × canales.
  std::vector<int16_t> tramo;

  // A stream opened with soloDecodificar keeps dispositivo at -1, and no device thread ever picks
  // it up.
  bool Decodifica() const { return dispositivo < 0; }
  // Drops the stream: nothing more plays or is delivered. Under m.
  void Retirar() {
    // After this, every CON_CANAL method returns its failure value, and Vigente drops any event
    // already queued for the stream.
    vigente = false;
    notificaciones.clear();
    estado = TEstado::Detenido;
  }
};

namespace {

constexpr int kCuadrosPorCiclo = kFrecuencia / 100;  // 10 ms of output per mixing pass

// Set by DetenerAperturasDelHilo and passed to TDecodificador::Abrir for every open made on this
// thread.
thread_local const std::atomic<bool>* tDetenerAperturas = nullptr;

// Holds the stream weakly and the notification by id, so a queued event neither keeps a freed
// stream alive nor carries a procedure that was removed before delivery.
struct TEvento {
  std::weak_ptr<TCanal> canal;
  TIdNotificacion notificacion;
};

// numero is the caller's device number: 0 is the no-sound device, and k from 1 to N is PortAudio
// device salidasPa[k-1].
struct TDispositivo {
  int numero = 0;
  int indicePa = -1;  // PortAudio device, -1 for the no-sound device
  PaStream* salida = nullptr;
  std::unique_ptr<TTrabajador> hilo;  // the mixing loop; freeing the device joins it
};

// m guards canales, dispositivos, paIniciado and salidasPa. mEventos guards the event queue,
// hiloEventos and terminando.
struct TMotor {
  std::mutex m;
  std::map<uint32_t, std::shared_ptr<TCanal>> canales;  // the playing streams
  std::map<int, std::unique_ptr<TDispositivo>> dispositivos;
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

// Both counters start at 1, so 0 can mean "no stream" (id_ after a move or Liberar) and "no
// notification" (Agregar's failure value).
std::atomic<uint32_t> gSiguienteStream{1};
std::atomic<TIdNotificacion> gSiguienteNotificacion{1};

// Never destroyed: a thread of the program may still call the engine while it exits; the
// engine's own threads are stopped and joined by TerminarMotorDeAudio.
TMotor& Motor() {
  // Function-local static initialisation runs once, even when the first calls come from several
  // threads at once.
  static TMotor* motor = new TMotor;
  return *motor;
}

// Runs under mo.m. paIniciado is set before Pa_Initialize, so a failed initialisation is not
// retried; salidasPa then stays empty and every device except 0 fails with Dispositivo.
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
  // Only devices with output channels are kept. For example, PortAudio devices 0 (input only), 1
  // and 2 give salidasPa {1, 2}, which callers use as device numbers 1 and 2.
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels > 0) mo.salidasPa.push_back(i);
  }
}

// Events queued but not yet handled. Encolar adds to it; it drops after each delivery and when
// TerminarMotorDeAudio discards the queue.
std::atomic<int> gPendientes{0};

// The procedure of a notification still set on a stream still open; empty otherwise.
TAlNotificar Vigente(const TEvento& e) {
  const std::shared_ptr<TCanal> c = e.canal.lock();
  if (!c) return {};
  std::lock_guard<std::mutex> g(c->m);
  if (!c->vigente) return {};
  for (const TNotificacion& n : c->notificaciones)
    if (n.id == e.notificacion) return n.alNotificar;
  return {};
}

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
    if (const TAlNotificar f = Vigente(e)) f();
    // Decremented only after the procedure returns, so the count still includes the event being
    // delivered.
    --gPendientes;
  }
}

void DespertarEventos() {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.mEventos);  // so the wake-up cannot slip before the wait
  mo.cvEventos.notify_all();
}

// Starts the event thread on the first batch. While terminando is set, the batch is dropped whole.
// notify_one runs after the lock is released, so the woken thread can take the lock at once.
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

// Caller holds c->m. Position notifications match the half-open range [desde, hasta): a chunk that
// read frames 0 to 480 fires at 0 or 479, while a notification at 480 fires on the next chunk. For
// the other types the range is ignored and every notification of that type fires.
void AgregarEventos(const std::shared_ptr<TCanal>& c, TTipoDeNotificacion tipo, int64_t desde,
                    int64_t hasta, std::vector<TEvento>& out) {
  for (const TNotificacion& n : c->notificaciones) {
    if (n.tipo != tipo) continue;
    if (tipo == TTipoDeNotificacion::Posicion && !(n.cuadro >= desde && n.cuadro < hasta)) continue;
    out.push_back({c, n.id});
  }
}

// One mixing pass of a playing stream into `mezcla` (stereo); events raised go to `eventos`.
void MezclarCanal(const std::shared_ptr<TCanal>& canal, int32_t* mezcla,
                  std::vector<TEvento>& eventos) {
  TCanal& c = *canal;
  c.tramo.resize(static_cast<size_t>(kCuadrosPorCiclo) * c.canales);
  int64_t hechos = 0;
  int pico[2] = {0, 0};
  while (hechos < kCuadrosPorCiclo && c.estado == TEstado::Reproduciendo) {
    const int64_t antes = c.dec.Posicion();
    const int64_t n = c.dec.Leer(c.tramo.data(), kCuadrosPorCiclo - hechos);
    const int64_t despues = c.dec.Posicion();
    float vol = c.volumen;
    for (int64_t i = 0; i < n; ++i) {
      if (c.deslizando) {
        ++c.cuadrosDeslizados;
        // Linear slide, frame by frame. With cuadrosDeslizamiento 4800, volInicial 1.0 and
        // volFinal 0.0, frame 1200 gives f = 0.25 and vol = 0.75. At frame 4800 f reaches 1, the
        // slide ends, volumen becomes 0.0 and FinDeDeslizamiento is raised. A slide of 0 frames
        // ends on its first frame.
        const float f = c.cuadrosDeslizamiento > 0
                            ? static_cast<float>(c.cuadrosDeslizados) / c.cuadrosDeslizamiento
                            : 1.0f;
        vol = c.volInicial + (c.volFinal - c.volInicial) * std::min(f, 1.0f);
        if (f >= 1.0f) {
          c.deslizando = false;
          c.volumen = c.volFinal;
          AgregarEventos(canal, TTipoDeNotificacion::FinDeDeslizamiento, 0, 0, eventos);
        }
      }
      for (int k = 0; k < 2; ++k) {
        // Mono sources use sample i for both outputs; stereo sources are read interleaved.
        // Channels beyond the first two are not mixed.
        const int v = c.tramo[i * c.canales + (c.canales == 1 ? 0 : k)];
        // A volume above 1 can push a value past the int16 range here. Peaks are capped below, and
        // the output is clamped by the device loop.
        const int escalada = static_cast<int>(std::lround(v * vol));
        pico[k] = std::max(pico[k], std::abs(escalada));
        mezcla[(hechos + i) * 2 + k] += escalada;
      }
    }
    if (!c.deslizando) c.volumen = vol;
    hechos += n;
    // Uses the decoder's own positions before and after the read, so a seek made since the last
    // pass moves the window with it.
    AgregarEventos(canal, TTipoDeNotificacion::Posicion, antes, despues, eventos);
    // Final fires on each pass through the end. With repetir the stream rewinds, and a stream of
    // length 0 breaks out rather than spin. Without repetir, terminado makes the next Reproducir
    // start again from frame 0.
    if (c.dec.Posicion() >= c.dec.Largo()) {
      AgregarEventos(canal, TTipoDeNotificacion::Final, 0, 0, eventos);
      if (c.repetir) {
        c.dec.IrA(0);
        if (c.dec.Largo() == 0) break;
      } else {
        c.estado = TEstado::Detenido;
        c.terminado = true;
      }
    }
  }
  // Keeps the two latest passes (about 20 ms), each capped at 32768, and Niveles reports the
  // larger of the two.
  c.picos[1][0] = c.picos[0][0];
  c.picos[1][1] = c.picos[0][1];
  c.picos[0][0] = std::min(pico[0], 32768);
  c.picos[0][1] = std::min(pico[1], 32768);
}

// Holds mo.m only while copying the list, so opening or freeing streams never waits for a whole
// mix. A stream freed after the copy stays alive through its shared_ptr; Liberar has set it to
// Detenido under c->m, so the pass skips it. Events are queued only after every stream's lock is
// released.
void HiloDispositivo(TDispositivo* d, const std::atomic<bool>& detener) {
  TMotor& mo = Motor();
  std::vector<int32_t> mezcla(kCuadrosPorCiclo * 2);
  std::vector<int16_t> salida(kCuadrosPorCiclo * 2);
  auto siguiente = std::chrono::steady_clock::now();
  // Reused from pass to pass to avoid allocating; it is cleared after mixing so the pass does not
  // keep freed streams alive.
  std::vector<std::shared_ptr<TCanal>> activos;
  while (!detener) {
    std::fill(mezcla.begin(), mezcla.end(), 0);
    {
      std::lock_guard<std::mutex> g(mo.m);
      for (auto& [id, c] : mo.canales)
        if (c->dispositivo == d->numero) activos.push_back(c);
    }
    std::vector<TEvento> eventos;
    for (auto& c : activos) {
      std::lock_guard<std::mutex> g(c->m);
      if (c->estado == TEstado::Reproduciendo) MezclarCanal(c, mezcla.data(), eventos);
    }
    activos.clear();
    Encolar(eventos);
    if (d->salida) {
      for (size_t i = 0; i < mezcla.size(); ++i)
        salida[i] = static_cast<int16_t>(std::clamp(mezcla[i], -32768, 32767));
      Pa_WriteStream(d->salida, salida.data(), kCuadrosPorCiclo);  // paces the loop
    } else {
      // For device 0, each deadline moves on by exactly 10 ms, so short delays are made up on
      // later passes. After a stall of more than 200 ms the schedule restarts from now instead of
      // running passes back to back.
      siguiente += std::chrono::milliseconds(10);
      const auto ahora = std::chrono::steady_clock::now();
      if (siguiente < ahora - std::chrono::milliseconds(200)) siguiente = ahora;  // after a stall
      std::this_thread::sleep_until(siguiente);
    }
  }
}

// The thread is joined first, so it never writes to a stream being stopped or closed. Callers hold
// no mo.m here, because each pass takes mo.m and joining under it could deadlock.
void CerrarDispositivo(TDispositivo& d) {
  d.hilo.reset();
  if (d.salida) {
    Pa_StopStream(d.salida);
    Pa_CloseStream(d.salida);
    d.salida = nullptr;
  }
}

// Takes out of the mixing the streams of `dispositivo` (all of them for -1). Under mo.m.
std::vector<std::shared_ptr<TCanal>> SacarCanales(TMotor& mo, int dispositivo) {
  // The streams are returned so the caller can retire each one under its own lock after mo.m is
  // released.
  std::vector<std::shared_ptr<TCanal>> sacados;
  for (auto c = mo.canales.begin(); c != mo.canales.end();) {
    if (dispositivo == -1 || c->second->dispositivo == dispositivo) {
      sacados.push_back(c->second);
      c = mo.canales.erase(c);
    } else {
      ++c;
    }
  }
  return sacados;
}

// Their owners keep the objects; every call on them now finds them freed.
void Retirar(const std::vector<std::shared_ptr<TCanal>>& canales) {
  for (const auto& c : canales) {
    std::lock_guard<std::mutex> g(c->m);
    c->Retirar();
  }
}

// Stops whatever the program left running when it ends, before the libraries it uses go away.
struct TCierreDelMotor {
  // Runs during static destruction. The engine, never destroyed, is still valid at that point.
  ~TCierreDelMotor() { TerminarMotorDeAudio(); }
} gCierreDelMotor;

}  // namespace

// ---- Devices ----

int CantidadDeDispositivos() {
  // The first count initialises PortAudio. It returns 0 when initialisation failed.
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  IniciarPortAudio(mo);
  return static_cast<int>(mo.salidasPa.size());
}

// -1 selects PortAudio's default output, or the first of salidasPa when the default is not among
// them. 0 is the no-sound device and needs no PortAudio. For example, with salidasPa {1, 2, 5} and
// default 5, numero is 3. numeroDado is filled even on YaIniciado, so the caller learns which
// device -1 resolved to.
TError IniciarDispositivo(int dispositivo, int* numeroDado) {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  if (dispositivo < -1) return TError::Dispositivo;
  int numero = dispositivo;
  if (dispositivo != 0) IniciarPortAudio(mo);
  if (dispositivo == -1) {
    const PaDeviceIndex def = mo.salidasPa.empty() ? paNoDevice : Pa_GetDefaultOutputDevice();
    auto it = std::find(mo.salidasPa.begin(), mo.salidasPa.end(), def);
    if (it == mo.salidasPa.end()) {
      if (mo.salidasPa.empty()) return TError::Dispositivo;
      it = mo.salidasPa.begin();
    }
    numero = static_cast<int>(it - mo.salidasPa.begin()) + 1;
  } else if (dispositivo > static_cast<int>(mo.salidasPa.size())) {
    return TError::Dispositivo;
  }
  if (numeroDado) *numeroDado = numero;
  if (mo.dispositivos.count(numero)) return TError::YaIniciado;
  auto d = std::make_unique<TDispositivo>();
  d->numero = numero;
  if (numero > 0) {
    d->indicePa = mo.salidasPa[numero - 1];
    PaStreamParameters p{};
    p.device = d->indicePa;
    p.channelCount = 2;
    p.sampleFormat = paInt16;
    p.suggestedLatency = Pa_GetDeviceInfo(d->indicePa)->defaultLowOutputLatency;
    if (Pa_OpenStream(&d->salida, nullptr, &p, kFrecuencia, kCuadrosPorCiclo, paNoFlag, nullptr,
                      nullptr) != paNoError) {
      d->salida = nullptr;
      return TError::Controlador;
    }
    if (Pa_StartStream(d->salida) != paNoError) {
      Pa_CloseStream(d->salida);
      return TError::Arranque;
    }
  }
  TDispositivo* dp = d.get();
  // The thread starts while mo.m is still held, so its first pass waits until the device is in the
  // map. dp stays valid because moving the unique_ptr into the map leaves the object in place, and
  // the thread is joined before the object is destroyed.
  d->hilo = std::make_unique<TTrabajador>(
      [dp](const std::atomic<bool>& detener) { HiloDispositivo(dp, detener); });
  mo.dispositivos[numero] = std::move(d);
  return TError::Ninguno;
}

// Streams of the device are taken out under mo.m and retired; their owners can still call Liberar,
// where the erase by id finds nothing. The thread is joined last, outside the lock.
TError LiberarDispositivo(int dispositivo) {
  TMotor& mo = Motor();
  std::unique_ptr<TDispositivo> d;
  std::vector<std::shared_ptr<TCanal>> sacados;
  {
    std::lock_guard<std::mutex> g(mo.m);
    auto it = mo.dispositivos.find(dispositivo);
    if (it == mo.dispositivos.end()) return TError::SinIniciar;
    d = std::move(it->second);
    mo.dispositivos.erase(it);
    sacados = SacarCanales(mo, dispositivo);
  }
  Retirar(sacados);
  CerrarDispositivo(*d);
  return TError::Ninguno;
}

bool DispositivoIniciado(int dispositivo) {
  TMotor& mo = Motor();
  std::lock_guard<std::mutex> g(mo.m);
  return mo.dispositivos.count(dispositivo) != 0;
}

// Order matters. Mixers are joined before terminando is set, so no pass raises events afterwards.
// Then the event thread is stopped and whatever it left in the queue is discarded. terminando is
// cleared at the end, so a later Encolar starts a new event thread. Decoding-only streams are not
// in canales and stay usable.
void TerminarMotorDeAudio() {
  TMotor& mo = Motor();
  std::map<int, std::unique_ptr<TDispositivo>> dispositivos;
  std::vector<std::shared_ptr<TCanal>> sacados;
  {
    std::lock_guard<std::mutex> g(mo.m);
    dispositivos.swap(mo.dispositivos);
    sacados = SacarCanales(mo, -1);
  }
  Retirar(sacados);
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

int NotificacionesDeAudioPendientes() { return gPendientes; }

// Stores the pointer for the calling thread only. The flag must outlive every open this thread
// makes afterwards.
void DetenerAperturasDelHilo(const std::atomic<bool>* detener) { tDetenerAperturas = detener; }

// ---- Streams ----

TStreamDeAudio::TStreamDeAudio(TStreamDeAudio&& otro) noexcept
    : canal_(std::move(otro.canal_)), id_(otro.id_) {
  // The moved-from object is left with no canal_, so its Liberar and its destructor do nothing.
  otro.id_ = 0;
}

TStreamDeAudio& TStreamDeAudio::operator=(TStreamDeAudio&& otro) noexcept {
  if (this != &otro) {
    // Retires the stream this object held before taking the other one over.
    Liberar();
    canal_ = std::move(otro.canal_);
    id_ = otro.id_;
    otro.id_ = 0;
  }
  return *this;
}

TError TStreamDeAudio::Abrir(const std::string& ruta, int dispositivo,
                             const TOpcionesDeApertura& opciones) {
  // On any failure below, the object stays closed because its old stream is already released.
  Liberar();
  TMotor& mo = Motor();
  if (!opciones.soloDecodificar) {
    std::lock_guard<std::mutex> g(mo.m);
    if (!mo.dispositivos.count(dispositivo)) return TError::SinIniciar;
  }
  auto c = std::make_shared<TCanal>();
  // The file is opened with no engine lock held, so device threads keep mixing while it opens. The
  // device is checked again afterwards.
  const TError error = c->dec.Abrir(ruta, opciones.mono, opciones.largoExacto, tDetenerAperturas);
  if (error != TError::Ninguno) return error;
  c->canales = c->dec.Canales();
  c->repetir = opciones.repetir;
  c->id = gSiguienteStream++;
  if (opciones.soloDecodificar) {
    // Decoding-only streams start as Reproduciendo and are not registered. Estado works out their
    // state from the decoder position instead.
    c->estado = TEstado::Reproduciendo;
  } else {
    c->dispositivo = dispositivo;
    std::lock_guard<std::mutex> g(mo.m);
    // The device may have gone while the file opened.
    if (!mo.dispositivos.count(dispositivo)) return TError::SinIniciar;
    mo.canales[c->id] = c;
  }
  id_ = c->id;
  canal_ = std::move(c);
  return TError::Ninguno;
}

// Unregisters under mo.m first, so no new pass copies the stream. Then it takes c->m, which waits
// for a pass already mixing it, and retires it; events already queued fail Vigente.
void TStreamDeAudio::Liberar() {
  if (!canal_) return;
  const std::shared_ptr<TCanal> c = std::move(canal_);
  canal_.reset();
  id_ = 0;
  if (!c->Decodifica()) {
    TMotor& mo = Motor();
    std::lock_guard<std::mutex> g(mo.m);
    mo.canales.erase(c->id);
  }
  std::lock_guard<std::mutex> g(c->m);  // waits for a mixing pass in progress
  c->Retirar();
}

// A stream's state, locked, for as long as the call runs; nothing when it is not open.
#define CON_CANAL(c, falla)            \
  if (!canal_) return falla;           \
  TCanal& c = *canal_;                 \
  std::lock_guard<std::mutex> g_(c.m); \
  if (!c.vigente) return falla

// Returns -1 both for a closed stream and for a decoding-only one.
int TStreamDeAudio::Dispositivo() const {
  CON_CANAL(c, -1);
  return c.dispositivo;
}

int TStreamDeAudio::Canales() const {
  CON_CANAL(c, 0);
  return c.canales;
}

// A paused or stopped stream resumes where it was; a finished one rewinds even when
// desdeElPrincipio is false.
TError TStreamDeAudio::Reproducir(bool desdeElPrincipio) {
  CON_CANAL(c, TError::StreamInvalido);
  if (c.Decodifica()) return TError::SoloDecodifica;
  if (desdeElPrincipio || c.terminado) {
    c.dec.IrA(0);
    c.terminado = false;
  }
  c.estado = TEstado::Reproduciendo;
  return TError::Ninguno;
}

TError TStreamDeAudio::Pausar() {
  CON_CANAL(c, TError::StreamInvalido);
  if (c.Decodifica()) return TError::SoloDecodifica;
  if (c.estado != TEstado::Reproduciendo) return TError::NoReproduce;
  c.estado = TEstado::Pausado;
  return TError::Ninguno;
}

// Does not rewind, so a later Reproducir resumes from the same frame. For decoding-only streams it
// only clears the peaks.
TError TStreamDeAudio::Detener() {
  CON_CANAL(c, TError::StreamInvalido);
  if (!c.Decodifica()) c.estado = TEstado::Detenido;
  c.picos[0][0] = c.picos[0][1] = c.picos[1][0] = c.picos[1][1] = 0;
  return TError::Ninguno;
}

// A decoding-only stream reports Reproduciendo while frames remain to be read.
TEstado TStreamDeAudio::Estado() const {
  CON_CANAL(c, TEstado::Detenido);
  if (c.Decodifica())
    return c.dec.Posicion() < c.dec.Largo() ? TEstado::Reproduciendo : TEstado::Detenido;
  return c.estado;
}

TError TStreamDeAudio::PonerRepetir(bool repetir) {
  CON_CANAL(c, TError::StreamInvalido);
  c.repetir = repetir;
  return TError::Ninguno;
}

float TStreamDeAudio::Volumen() const {
  CON_CANAL(c, 0.0f);
  return c.volumen;
}

// Cancels a running slide without raising FinDeDeslizamiento. Negative values become 0, and there
// is no upper limit.
TError TStreamDeAudio::PonerVolumen(float volumen) {
  CON_CANAL(c, TError::StreamInvalido);
  c.deslizando = false;
  c.volumen = std::max(0.0f, volumen);
  return TError::Ninguno;
}

// Events are collected under the stream's lock and queued after it is released. The frame count
// rounds down, so 250 ms gives a quarter of kFrecuencia frames. A slide advances only while the
// stream is being mixed.
TError TStreamDeAudio::DeslizarVolumen(float volumen, int ms) {
  std::vector<TEvento> eventos;
  {
    CON_CANAL(c, TError::StreamInvalido);
    if (ms <= 0) {
      // A slide of no time ends at once, and so does any slide running.
      const bool habia = c.deslizando;
      c.deslizando = false;
      c.volumen = std::max(0.0f, volumen);
      if (habia) AgregarEventos(canal_, TTipoDeNotificacion::FinDeDeslizamiento, 0, 0, eventos);
    } else {
      c.deslizando = true;
      c.volInicial = c.volumen;
      c.volFinal = std::max(0.0f, volumen);
      c.cuadrosDeslizamiento = static_cast<int64_t>(ms) * kFrecuencia / 1000;
      c.cuadrosDeslizados = 0;
    }
  }
  Encolar(eventos);
  return TError::Ninguno;
}

bool TStreamDeAudio::Deslizando() const {
  CON_CANAL(c, false);
  return c.deslizando;
}

int64_t TStreamDeAudio::LargoEnCuadros() const {
  CON_CANAL(c, 0);
  return c.dec.Largo();
}

int64_t TStreamDeAudio::PosicionEnCuadros() const {
  CON_CANAL(c, 0);
  return c.dec.Posicion();
}

// cuadro may equal the length, and the next pass then reaches the end at once. Clearing terminado
// keeps Reproducir from rewinding after the seek.
TError TStreamDeAudio::IrACuadro(int64_t cuadro) {
  CON_CANAL(c, TError::StreamInvalido);
  if (cuadro < 0 || cuadro > c.dec.Largo()) return TError::Posicion;
  if (!c.dec.IrA(cuadro)) return TError::Posicion;
  c.terminado = false;
  return TError::Ninguno;
}

int64_t TStreamDeAudio::CuadrosDeSegundos(double segundos) {
  // Rounds down to whole frames: 1.5 s gives 1.5 × kFrecuencia frames. Negative times give
  // negative frames, which IrACuadro rejects.
  return static_cast<int64_t>(std::floor(segundos * kFrecuencia));
}

TError TStreamDeAudio::Niveles(TNiveles& niveles) const {
  CON_CANAL(c, TError::StreamInvalido);
  if (c.Decodifica()) return TError::NoDisponible;
  if (c.estado != TEstado::Reproduciendo) return TError::NoReproduce;
  // Each side is the larger peak of the last two passes, from 0 to 32768.
  niveles.izquierdo = std::max(c.picos[0][0], c.picos[1][0]);
  niveles.derecho = std::max(c.picos[0][1], c.picos[1][1]);
  return TError::Ninguno;
}

// leidos stays 0 on every failure. A negative count reads nothing. destino must hold cuadros ×
// Canales() samples. Terminado is returned once the decoder is at its length.
TError TStreamDeAudio::Leer(int16_t* destino, int64_t cuadros, int64_t& leidos) {
  leidos = 0;
  CON_CANAL(c, TError::StreamInvalido);
  if (!c.Decodifica()) return TError::NoDisponible;
  if (!destino) return TError::ParametroIlegal;
  if (c.dec.Posicion() >= c.dec.Largo()) return TError::Terminado;
  leidos = c.dec.Leer(destino, std::max<int64_t>(cuadros, 0));
  return TError::Ninguno;
}

namespace {

// Returns 0 for a closed or retired stream or for an empty procedure; any other result is a
// nonzero id unique across streams.
TIdNotificacion Agregar(const std::shared_ptr<TCanal>& canal, TTipoDeNotificacion tipo,
                        int64_t cuadro, TAlNotificar alNotificar) {
  if (!canal || !alNotificar) return 0;
  std::lock_guard<std::mutex> g(canal->m);
  if (!canal->vigente) return 0;
  const TIdNotificacion id = gSiguienteNotificacion++;
  canal->notificaciones.push_back({id, tipo, cuadro, std::move(alNotificar)});
  return id;
}

}  // namespace

TIdNotificacion TStreamDeAudio::NotificarEnPosicion(int64_t cuadro, TAlNotificar alNotificar) {
  return Agregar(canal_, TTipoDeNotificacion::Posicion, cuadro, std::move(alNotificar));
}

TIdNotificacion TStreamDeAudio::NotificarAlFinal(TAlNotificar alNotificar) {
  return Agregar(canal_, TTipoDeNotificacion::Final, 0, std::move(alNotificar));
}

TIdNotificacion TStreamDeAudio::NotificarFinDeDeslizamiento(TAlNotificar alNotificar) {
  return Agregar(canal_, TTipoDeNotificacion::FinDeDeslizamiento, 0, std::move(alNotificar));
}

// An unknown id also gives StreamInvalido. Removing a notification whose event is already queued
// stops its delivery, because Vigente looks it up again.
TError TStreamDeAudio::QuitarNotificacion(TIdNotificacion id) {
  CON_CANAL(c, TError::StreamInvalido);
  auto it = std::find_if(c.notificaciones.begin(), c.notificaciones.end(),
                         [&](const TNotificacion& n) { return n.id == id; });
  if (it == c.notificaciones.end()) return TError::StreamInvalido;
  c.notificaciones.erase(it);
  return TError::Ninguno;
}

}  // namespace fid::audio
