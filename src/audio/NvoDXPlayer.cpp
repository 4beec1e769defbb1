/*
 * Plays one audio file at a time through the BASS library and feeds a progress display and two
 * level meters. SetFileName opens the stream and attaches end and slide notifications. It can also
 * start background workers that find a cue point by scanning back from the end, and that sample a
 * waveform. Workers post their results to the main thread tagged with a batch number, so results
 * for a file since replaced are dropped. Library notifications arrive on another thread and reach
 * a player only through a locked registry of live players, checked again on the main thread. A 33
 * ms timer pushes position and levels to the display.
 */
#include "audio/NvoDXPlayer.h"

#include <fnmatch.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

namespace {

constexpr DWORD kBloqueCue = 88200;          // one second of 44.1 kHz 16-bit mono
constexpr size_t kBufferMuestras = 700002;  // bytes; grows for recordings over ~4.4 hours
constexpr double kSegundosParaDividir = 60;  // shorter waveforms are read by one thread
constexpr unsigned kHilosDeOnda = 2;

// Players alive, with the text their end notification logs: the engine's notification thread
// reads it, so it is guarded; the main thread is the only writer.
std::mutex gVivos;
// Allocated once and never deleted, so lookups made by late library notifications still find a
// valid map.
std::map<const TNvoDXPlayer*, std::string>& Vivos() {
  static auto* vivos = new std::map<const TNvoDXPlayer*, std::string>;
  return *vivos;
}

// Strips bytes of value up to space (controls and blanks) from both ends, so " A12 " becomes "A12"
// and an all-blank string becomes empty.
std::string Recortar(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Swallows any exception from a display or meter call, so one failing widget does not stop the
// other updates or the timer tick.
void IgnorarErrores(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
  }
}

// Cue scans and waveform samplings whose threads have not ended or whose results have not
// reached the main thread (or been thrown away) yet.
std::atomic<int> gTrabajosEnCurso{0};

// Lets a worker's stop request also cut short the opening of its file.
class TAperturasDetenibles {
 public:
  // Registers the stop flag for opens made on the current thread; the destructor clears it again,
  // so the object must outlive the open it guards.
  explicit TAperturasDetenibles(const std::atomic<bool>* detener) {
    DetenerAperturasDelHilo(detener);
  }
  ~TAperturasDetenibles() { DetenerAperturasDelHilo(nullptr); }
  TAperturasDetenibles(const TAperturasDetenibles&) = delete;
  TAperturasDetenibles& operator=(const TAperturasDetenibles&) = delete;
};

// Shared by a worker's lambda and the result it posts, so the job stays counted until both copies
// are destroyed, whether the result was applied or dropped.
struct TCuentaTrabajo {
  TCuentaTrabajo() { ++gTrabajosEnCurso; }
  ~TCuentaTrabajo() { --gTrabajosEnCurso; }
};

// From a worker: posted, never waited for, since the main thread may be waiting for the worker.
void AvisarEnHiloPrincipal(std::function<void()> f) {
  // Runs at once on the main thread, or when no Qt application exists to post to.
  if (EsHiloPrincipal() || QCoreApplication::instance() == nullptr) {
    f();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

}  // namespace

int TNvoDXPlayer::TrabajosEnCurso() { return gTrabajosEnCurso; }

// A directory error is reported through ec and leaves the loop empty; each file matching
// bass*.dll, in any letter case, is loaded as a plugin.
void CargarPluginsDeAudio() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(CarpetaDelPrograma(), ec)) {
    const std::string nombre = e.path().filename().string();
    if (fnmatch("bass*.dll", nombre.c_str(), FNM_CASEFOLD) == 0)
      BASS_PluginLoad(nombre.c_str(), 0);
  }
}

void LiberarAudio() {
  BASS_Free();
  BASS_PluginFree(0);
  TerminarMotorDeAudio();
}

// 33 ms gives about 30 display updates a second; the empty registry entry lets notifications find
// this player before any file is set.
TNvoDXPlayer::TNvoDXPlayer(QObject* owner) : QObject(owner) {
  timer_ = new QTimer(this);
  timer_->setInterval(33);
  connect(timer_, &QTimer::timeout, this, [this] { AlTimer(); });
  std::lock_guard<std::mutex> g(gVivos);
  Vivos()[this] = "";
}

TNvoDXPlayer::~TNvoDXPlayer() {
  // A player being freed raises no events and runs no pending window messages: its owner may be
  // half destroyed. Notifications already queued find it gone.
  {
    std::lock_guard<std::mutex> g(gVivos);
    // Unregistered first, so a notification raised by the stop below is ignored rather than
    // reaching a player being torn down.
    Vivos().erase(this);
  }
  OnCueReached = nullptr;
  OnStop = nullptr;
  OnPlay = nullptr;
  OnCueFound = nullptr;
  OnProgress = nullptr;
  OnSamplesFound = nullptr;
  timer_->stop();
  // Workers are stopped before the stream is freed and the display detached.
  CancelarTrabajos();
  if (stream_) {
    BASS_ChannelStop(stream_);
    BASS_StreamFree(stream_);
  }
  stream_ = 0;
  SetLevelLeft(nullptr);
  SetLevelRight(nullptr);
  SetAudioProgress(nullptr);
}

// Queued notification handlers call this before touching the pointer, since the player may have
// died after the notification was posted.
bool TNvoDXPlayer::Vivo(const TNvoDXPlayer* p) {
  std::lock_guard<std::mutex> g(gVivos);
  return Vivos().count(p) != 0;
}

void TNvoDXPlayer::GuardarNombreLog() {
  std::lock_guard<std::mutex> g(gVivos);
  // The text EndSync logs, built here under the lock because EndSync reads it from the library
  // thread.
  Vivos()[this] = objectName().toStdString() + ": " + fileName_;
}

// ---- Properties ----

void TNvoDXPlayer::SetAudioCode(const std::string& v) {
  // Each text setter refreshes the whole display, not only its own field.
  audioCode_ = v;
  ActualizarDisplay();
}
void TNvoDXPlayer::SetAudioName(const std::string& v) {
  audioName_ = v;
  ActualizarDisplay();
}
void TNvoDXPlayer::SetPerformerName(const std::string& v) {
  performerName_ = v;
  ActualizarDisplay();
}
void TNvoDXPlayer::SetAuthorName(const std::string& v) {
  authorName_ = v;
  ActualizarDisplay();
}
void TNvoDXPlayer::SetFadeTimeMS(int v) {
  // A negative fade is stored as 0.
  fadeTimeMS_ = std::max(v, 0);
  ActualizarDisplay();
}
void TNvoDXPlayer::SetIntro(double segundos) {
  intro_ = segundos;
  ActualizarDisplay();
}

void TNvoDXPlayer::SetVolume(int v) {
  // Kept as 0 to 100 and given to the library as 0.0 to 1.0, so 75 becomes 0.75; without a stream
  // it is applied later, at open and at Play.
  volume_ = std::clamp(v, 0, 100);
  if (stream_) BASS_ChannelSetAttribute(stream_, BASS_ATTRIB_VOL, volume_ / 100.0f);
}

void TNvoDXPlayer::SetAudioDeviceIndex(int v) {
  // The same index returns early, so an unchanged device is not initialised again.
  if (v == audioDeviceIndex_) return;
  audioDeviceIndex_ = v;
  IniciarDispositivo();
}

void TNvoDXPlayer::SetAutoCue(bool v) {
  autoCue_ = v;
  // Turning this off does not cancel a scan already running.
  if (v && stream_) IniciarEscaneoCue();
}

void TNvoDXPlayer::SetCueInSecs(double v) {
  // A negative cue-in is stored as 0.
  cueInSecs_ = std::max(v, 0.0);
  AplicarCueIn();
}

void TNvoDXPlayer::SetCueInEnabled(bool v) {
  cueInEnabled_ = v;
  AplicarCueIn();
}

void TNvoDXPlayer::AplicarCueIn() {
  // Only moves forward: with cue-in 2.5 s, position 0 jumps to 2.5, while position 10 is left
  // alone.
  if (cueInEnabled_ && Position() < cueInSecs_) SetPosition(cueInSecs_);
}

// The old display is told it has no player before the new one is attached; only displays that are
// QObjects are tracked for destruction.
void TNvoDXPlayer::SetAudioProgress(INvoAudioProgress* v) {
  if (v == progress_) return;
  INvoAudioProgress* viejo = progress_;
  progress_ = v;
  if (viejo) {
    disconnect(conexionProgress_);
    viejo->SetPlayer(nullptr);
  }
  if (v) {
    v->SetPlayer(this);
    if (auto* obj = dynamic_cast<QObject*>(v))
      conexionProgress_ = connect(obj, &QObject::destroyed, this, [this] {
        progress_ = nullptr;  // already half destroyed: no call back into it
      });
    // An idle player leaves the new display's fields unset until the next refresh.
    if (IsPlaying()) ActualizarDisplay();
  }
}

void TNvoDXPlayer::SetLevelLeft(INvoLevel* v) {
  // The previous meter's connection is dropped even when v is null, but the previous meter keeps
  // its last level.
  disconnect(conexionLeft_);
  levelLeft_ = v;
  if (!v) return;
  v->SetLevel(v->MinValue());
  if (auto* obj = dynamic_cast<QObject*>(v))
    conexionLeft_ = connect(obj, &QObject::destroyed, this, [this] { levelLeft_ = nullptr; });
  ActualizarNiveles();
}

void TNvoDXPlayer::SetLevelRight(INvoLevel* v) {
  disconnect(conexionRight_);
  levelRight_ = v;
  if (!v) return;
  v->SetLevel(v->MinValue());
  if (auto* obj = dynamic_cast<QObject*>(v))
    conexionRight_ = connect(obj, &QObject::destroyed, this, [this] { levelRight_ = nullptr; });
  ActualizarNiveles();
}

// ---- Device and file ----

void TNvoDXPlayer::IniciarDispositivo() {
  // Asked without reaching into the window library: a widget says so of itself.
  QObject* ventana = parent();
  // Throws when the parent is not a widget, since the library needs a window handle here.
  if (ventana == nullptr || !ventana->isWidgetType())
    throw std::runtime_error("El owner debe ser twincontrol");
  const bool inicio = BASS_Init(audioDeviceIndex_, BASS_FRECUENCIA, 0, ventana, nullptr) != 0;
  // -1 asks for the default device; afterwards it is replaced by the device actually chosen.
  if (audioDeviceIndex_ == -1) {
    // Only the no-device error triggers the fallback; any other failure just records the current
    // device.
    if (!inicio && BASS_ErrorGetCode() == BASS_ERROR_DEVICE) {
      // A machine without a sound card still needs positions, notifications and lengths.
      EscribirLog("TNvoDXPlayer: no hay dispositivo de salida de audio; se usa el dispositivo 0 "
                  "(sin sonido)");
      BASS_Init(0, BASS_FRECUENCIA, 0, ventana, nullptr);
      BASS_SetDevice(0);
      audioDeviceIndex_ = 0;
    } else {
      audioDeviceIndex_ = static_cast<int>(BASS_GetDevice());
    }
  }
  // Any value but -1 tells SetFileName that initialisation has been done.
  dispositivoIniciado_ = audioDeviceIndex_;
}

void TNvoDXPlayer::CancelarTrabajos() {
  // Results already posted find their batch number changed.
  ++tandaEscaneo_;
  ++tandaMuestreo_;
  if (escaneo_) escaneo_->Detener();
  if (muestreo_) muestreo_->Detener();
  escaneo_.reset();
  muestreo_.reset();
}

void TNvoDXPlayer::SetFileName(const std::string& nombre) {
  const std::string anterior = fileName_;
  fileName_ = nombre;
  error_.clear();
  GuardarNombreLog();
  if (dispositivoIniciado_ == -1) IniciarDispositivo();
  // Work on the previous file must not land on this one.
  CancelarTrabajos();
  // Runs while stream_ still holds the old stream, so the cue notification is removed from the
  // stream it was set on.
  SetCue(0);
  if (stream_) BASS_StreamFree(stream_);
  stream_ = 0;
  // A missing file keeps the previous names and cue; only an empty name clears them as well.
  if (nombre.empty() || !ExisteArchivo(nombre)) {
    if (!nombre.empty()) {
      error_ = "El archivo " + nombre + " no existe";
    } else {
      error_ = "Se paso un nombre de archivo vacio al reproductor";
      fileName_.clear();
      GuardarNombreLog();
      SetCue(0);
      SetIntro(0);
      SetAudioName("");
      SetPerformerName("");
    }
    return;
  }
  // Reopening the same file keeps its waveform and names.
  if (nombre != anterior) {
    if (progress_) EjecutarEnHiloPrincipal([this] {
        if (progress_) progress_->WaveSamples().Clear();
      });
    if (decodeFileName_) {
      std::string codigo, interprete, titulo;
      NombresDeArchivo(nombre, codigo, interprete, titulo);
      SetAudioName(titulo);
      SetPerformerName(interprete);
      SetAudioCode(codigo);
    }
  }
  cueSync_ = 0;
  // Stream creation uses the library's current device, so it is switched to this player's device
  // first.
  if (audioDeviceIndex_ >= 0 && static_cast<DWORD>(audioDeviceIndex_) != BASS_GetDevice())
    BASS_SetDevice(static_cast<DWORD>(audioDeviceIndex_));
  stream_ = BASS_StreamCreateFile(0, nombre.c_str(), 0, 0, 0);
  if (stream_) {
    // The player pointer is passed as user data; the callbacks check it against the registry
    // before using it.
    BASS_ChannelSetSync(stream_, BASS_SYNC_END, 0, &TNvoDXPlayer::EndSync, this);
    BASS_ChannelSetSync(stream_, BASS_SYNC_SLIDE, 0, &TNvoDXPlayer::SlideSync, this);
    // Fills the playback buffer in advance, so playback can start without a gap.
    BASS_ChannelUpdate(stream_, 0);
    BASS_ChannelSetAttribute(stream_, BASS_ATTRIB_VOL, volume_ / 100.0f);
    if (autoCue_) IniciarEscaneoCue();
    if (autoGetWave_) IniciarMuestras();
  } else {
    error_ = "Ocurrió un error al abrir el archivo \"" + nombre + "\" (" +
             BassErrorName(BASS_ErrorGetCode()) + ")";
  }
}

// Splits on the first two dashes of the name without extension: "A12 - Perf - Song.mp3" gives A12,
// Perf, Song; "A12-Song" gives A12, A12, Song; "A-B-C-D" gives A, B, C-D; with no dash all three
// get the whole name.
void TNvoDXPlayer::NombresDeArchivo(const std::string& ruta, std::string& codigo,
                                    std::string& interprete, std::string& titulo) {
  const std::string base = std::filesystem::path(ruta).stem().string();
  const size_t guion = base.find('-');
  if (guion == std::string::npos) {
    codigo = interprete = titulo = base;
    return;
  }
  codigo = Recortar(base.substr(0, guion));
  const std::string resto = Recortar(base.substr(guion + 1));
  const size_t otro = resto.find('-');
  if (otro == std::string::npos) {
    interprete = codigo;
    titulo = resto;
  } else {
    interprete = Recortar(resto.substr(0, otro));
    titulo = Recortar(resto.substr(otro + 1));
  }
}

// ---- Playback ----

void TNvoDXPlayer::Play() {
  // The timer starts even when no stream is open.
  timer_->start();
  cueAlcanzado_ = false;
  // Reopening applies a changed device or a negative index; it also clears the cue and restarts
  // any scans.
  if (stream_ && (static_cast<int>(BASS_ChannelGetDevice(stream_)) != audioDeviceIndex_ ||
                  audioDeviceIndex_ < 0))
    SetFileName(fileName_);
  if (!stream_) return;
  BASS_ChannelSetAttribute(stream_, BASS_ATTRIB_VOL, volume_ / 100.0f);
  // Resuming from pause neither changes the loop flag nor raises OnPlay.
  if (BASS_ChannelIsActive(stream_) == BASS_ACTIVE_PAUSED) {
    BASS_ChannelPlay(stream_, 0);
  } else {
    BASS_ChannelFlags(stream_, loop_ ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
    bool bien = false;
    try {
      bien = BASS_ChannelPlay(stream_, 0) != 0;
    } catch (...) {
      bien = false;
    }
    // A failed start counts as reaching the cue; OnPlay is raised either way.
    EjecutarEnHiloPrincipal([&] {
      if (!bien) ReglaCueAlcanzado();
      if (OnPlay) OnPlay(this);
    });
  }
  // Applied after starting, so a fresh start jumps forward to the cue-in.
  AplicarCueIn();
  ActualizarDisplay();
}

void TNvoDXPlayer::Pause() {
  // Toggles: a playing channel pauses and its meters reset; in any other state the channel plays
  // on from where it is.
  if (BASS_ChannelIsActive(stream_) == BASS_ACTIVE_PLAYING) {
    BASS_ChannelPause(stream_);
    timer_->stop();
    EjecutarEnHiloPrincipal([this] { ReiniciarNiveles(); });
  } else {
    BASS_ChannelPlay(stream_, 0);
    timer_->start();
  }
}

void TNvoDXPlayer::Stop() {
  // An unfinished fade is cut off by setting the volume at once, which also restores the volume
  // the fade was changing.
  if (stream_ && BASS_ChannelIsSliding(stream_, BASS_ATTRIB_VOL))
    BASS_ChannelSlideAttribute(stream_, BASS_ATTRIB_VOL, volume_ / 100.0f, 0);
  timer_->stop();
  BASS_ChannelStop(stream_);
  if (progress_) {
    progress_->SetLeftLevel(0);
    progress_->SetRightLevel(0);
    // clearProgressItems_ picks which display fields are blanked on stop; the others keep their
    // values.
    const auto& c = clearProgressItems_;
    if (c.count(cpPosition)) progress_->SetPosition(0);
    if (c.count(cpCue)) progress_->SetCue(0);
    if (c.count(cpIntro)) progress_->SetIntro(0);
    if (c.count(cpTitle)) progress_->SetTitle("");
    if (c.count(cpPerformer)) progress_->SetPerformer("");
    if (c.count(cpCode)) progress_->SetCode("");
  }
  if (OnStop) OnStop(this);
  ReiniciarNiveles();
  // Rewinds last, after OnStop has run.
  SetPosition(0);
}

bool TNvoDXPlayer::IsPlaying() const {
  if (!stream_) return false;
  const DWORD a = BASS_ChannelIsActive(stream_);
  // Stalled, meaning waiting for data, still counts as playing.
  return a == BASS_ACTIVE_PLAYING || a == BASS_ACTIVE_STALLED;
}

bool TNvoDXPlayer::IsPaused() const {
  return BASS_ChannelIsActive(stream_) == BASS_ACTIVE_PAUSED;
}

double TNvoDXPlayer::Position() const {
  if (!stream_) return 0;
  return BASS_ChannelBytes2Seconds(stream_, BASS_ChannelGetPosition(stream_, BASS_POS_BYTE));
}

void TNvoDXPlayer::SetPosition(double segundos) {
  // A position past the end is ignored rather than clamped.
  if (!stream_ || segundos > Duration()) return;
  BASS_ChannelSetPosition(stream_, BASS_ChannelSeconds2Bytes(stream_, segundos), BASS_POS_BYTE);
}

double TNvoDXPlayer::Duration() const {
  if (!stream_) return 0;
  return BASS_ChannelBytes2Seconds(stream_, BASS_ChannelGetLength(stream_, BASS_POS_BYTE));
}

// x is seconds before the end: for a 180 s file a cue of 8 sets the notification at 172 s. Any
// earlier cue notification is removed first, and 0 or less only clears it.
void TNvoDXPlayer::SetCue(double x) {
  if (cueSync_) BASS_ChannelRemoveSync(stream_, cueSync_);
  cueSync_ = 0;
  if (x > 0) {
    cue_ = x;
    cueSync_ = BASS_ChannelSetSync(stream_, BASS_SYNC_POS,
                                   BASS_ChannelSeconds2Bytes(stream_, Duration() - x),
                                   &TNvoDXPlayer::CueSync, this);
  } else {
    cue_ = 0;
  }
  ActualizarDisplay();
}

void TNvoDXPlayer::ReglaCueAlcanzado() {
  // Raised once per Play, which clears the flag.
  if (cueAlcanzado_) return;
  cueAlcanzado_ = true;
  if (OnCueReached) OnCueReached(this);
}

// ---- Library notifications (library thread) ----

void TNvoDXPlayer::EndSync(HSYNC, DWORD canal, DWORD, void* user) {
  // Runs on the library thread: it copies the log text under the lock and leaves if the player has
  // been unregistered, then posts the real work.
  auto* p = static_cast<TNvoDXPlayer*>(user);
  std::string texto;
  {
    std::lock_guard<std::mutex> g(gVivos);
    auto it = Vivos().find(p);
    if (it == Vivos().end()) return;
    texto = "NvodxPlayer.EndSyncproc (" + it->second + ")";
  }
  LogEntrada(texto);
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlTerminarStream(canal);
  });
  LogSalida(texto);
}

// Same pattern as EndSync, without logging.
void TNvoDXPlayer::CueSync(HSYNC, DWORD canal, DWORD, void* user) {
  auto* p = static_cast<TNvoDXPlayer*>(user);
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlAlcanzarCue(canal);
  });
}

void TNvoDXPlayer::SlideSync(HSYNC, DWORD canal, DWORD, void* user) {
  auto* p = static_cast<TNvoDXPlayer*>(user);
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlTerminarDeslizamiento(canal);
  });
}

void TNvoDXPlayer::AlTerminarStream(DWORD canal) {
  // Without looping, reaching the end counts as reaching the cue and then stops. With looping and
  // a cue-in, playback restarts there; without a cue-in nothing is done here and the channel's
  // loop flag restarts it.
  if (canal != stream_) return;  // fired for a file since closed
  if (!loop_) {
    ReglaCueAlcanzado();
    Stop();
  } else if (cueInEnabled_) {
    SetPosition(cueInSecs_);
    Play();
  }
}

void TNvoDXPlayer::AlAlcanzarCue(DWORD canal) {
  if (canal != stream_) return;
  // While looping the cue is never reported.
  if (!loop_) ReglaCueAlcanzado();
}

// A finished fade ends with Stop when the channel is still playing.
void TNvoDXPlayer::AlTerminarDeslizamiento(DWORD canal) {
  if (canal != stream_) return;
  if (IsPlaying()) Stop();
}

// ---- Display and levels ----

void TNvoDXPlayer::ActualizarDisplay() {
  if (!progress_) return;
  EjecutarEnHiloPrincipal([this] {
    // Checked again because the display can be destroyed before the posted call runs.
    if (!progress_) return;
    progress_->SetDuration(Duration());
    progress_->SetTitle(audioName_);
    progress_->SetPerformer(performerName_);
    progress_->SetAuthor(authorName_);
    progress_->SetCode(audioCode_);
    progress_->SetCue(cue_);
    progress_->SetIntro(intro_);
    progress_->SetFadeTimeMS(fadeTimeMS_);
  });
}

// 32768 is 0 dB and maps to 90; 16384 is about -6.02 dB, rounds to -6 and gives 84; 1 is about
// -90.3 dB and gives 0. Zero or less also gives 0.
int TNvoDXPlayer::NivelDeAudio(int crudo) {
  if (crudo <= 0) return 0;
  const double db = std::nearbyint(20.0 * std::log10(crudo / 32768.0));  // ties to even
  return static_cast<int>(db) + 90;
}

void TNvoDXPlayer::ActualizarNiveles() {
  DWORD crudo = stream_ ? BASS_ChannelGetLevel(stream_) : 0;
  // The library returns -1 on error, which is shown as silence; otherwise the low word is left and
  // the high word right.
  if (crudo == static_cast<DWORD>(-1)) crudo = 0;
  const int izquierdo = NivelDeAudio(static_cast<int>(crudo & 0xFFFF));
  const int derecho = NivelDeAudio(static_cast<int>(crudo >> 16));
  EjecutarEnHiloPrincipal([&] {
    if (progress_ && progress_->ShowAudioLevel()) IgnorarErrores([&] {
        progress_->SetLeftLevel(izquierdo);
        progress_->SetRightLevel(derecho);
      });
    if (levelRight_) IgnorarErrores([&] { levelRight_->SetLevel(derecho); });
    if (levelLeft_) IgnorarErrores([&] { levelLeft_->SetLevel(izquierdo); });
  });
}

// Zeroes the display and meters directly rather than through the main-thread call.
void TNvoDXPlayer::ReiniciarNiveles() {
  if (progress_) {
    progress_->SetLeftLevel(0);
    progress_->SetRightLevel(0);
    Ceder();
  }
  if (levelRight_) levelRight_->SetLevel(0);
  if (levelLeft_) levelLeft_->SetLevel(0);
}

void TNvoDXPlayer::AlTimer() {
  // Each tick raises OnProgress, then sends the position, then the levels.
  if (OnProgress) OnProgress(this);
  if (progress_) IgnorarErrores([this] { progress_->SetPosition(Position()); });
  ActualizarNiveles();
}

// ---- Cue scan ----

bool TNvoDXPlayer::BuscarCue(const std::string& archivo, int nivel, double& resultado,
                             const std::atomic<bool>* detener) {
  // Decoding uses device 0, which needs no sound card.
  BASS_Init(0, BASS_FRECUENCIA, BASS_DEVICE_MONO, nullptr, nullptr);
  BASS_SetDevice(0);
  const TAperturasDetenibles aperturas(detener);
  const HSTREAM h = BASS_StreamCreateFile(
      0, archivo.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_MONO);
  // The search starts one second-long block from the end and steps back one block per pass.
  const auto largo = static_cast<int32_t>(BASS_ChannelGetLength(h, BASS_POS_BYTE));
  std::vector<int16_t> bloque(kBloqueCue / 2);
  int64_t k = 1;
  bool encontrado = false;
  bool buscoBien = true;
  double t = 0;
  auto pedido = [&] { return detener && detener->load(); };
  while (!encontrado && buscoBien) {
    if (pedido()) {
      BASS_StreamFree(h);
      return false;
    }
    const int64_t destino = static_cast<int64_t>(largo) - k * static_cast<int64_t>(kBloqueCue);
    buscoBien = BASS_ChannelSetPosition(h, static_cast<QWORD>(destino), BASS_POS_BYTE) != 0;
    t = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE));
    const DWORD leidos = BASS_ChannelGetData(h, bloque.data(), kBloqueCue);
    const int n = leidos == static_cast<DWORD>(-1) ? 0 : static_cast<int>(leidos / 2);
    // Samples are checked from last to first, so the loudest-enough sample nearest the end is
    // found. The match adds i/n of a second to the block's start time.
    for (int i = n; i >= 1; --i) {
      if (pedido()) {
        BASS_StreamFree(h);
        return false;
      }
      if (std::abs(static_cast<int>(bloque[i - 1])) >= nivel) {
        t += static_cast<double>(i) / n;
        encontrado = true;
        break;
      }
    }
    // With a 200 s file and a match half way through block k=3, the block starts at 197 s, t is
    // 197.5 and the cue is 2.5 s.
    ++k;
  }
  // A failed seek ends the loop after that block, and the last t is used; a file that did not open
  // gives 0. Only a stop request returns false.
  resultado = h ? BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)) - t : 0;
  BASS_StreamFree(h);
  return true;
}

void TNvoDXPlayer::IniciarEscaneoCue() {
  if (!ExisteArchivo(fileName_)) return;
  escaneo_.reset();  // only the newest scan counts
  // The level and file name are copied into the worker, so later changes do not affect a scan
  // already running.
  const int tanda = ++tandaEscaneo_;
  auto cuenta = std::make_shared<TCuentaTrabajo>();
  escaneo_ = std::make_unique<TTrabajador>([this, tanda, cuenta, nivel = cueLevel_,
                                            archivo = fileName_](const std::atomic<bool>& detener) {
    double resultado = 0;
    if (!BuscarCue(archivo, nivel, resultado, &detener)) return;
    // Posted, not waited for: the player joins this thread before it dies, and its death
    // drops the result still queued for it.
    QMetaObject::invokeMethod(
        this,
        [this, tanda, cuenta, resultado] {
          // A newer scan or a cancel has changed the batch, so this result is dropped.
          if (tanda != tandaEscaneo_) return;
          SetCue(resultado);
          if (OnCueFound) OnCueFound(this);
        },
        Qt::QueuedConnection);
  });
}

// ---- Waveform sampling ----

namespace {

// One stretch of a waveform: the blocks [primero, ultimo) of `paso` bytes, read from `h`, one
// positive peak each, into `picos`. False when a read fails or a stop is asked.
bool PicosDelTramo(HSTREAM h, DWORD tamBloque, QWORD paso, int64_t primero, int64_t ultimo,
                   QWORD largo, std::vector<int32_t>& picos, const std::atomic<bool>* detener,
                   const std::atomic<bool>& fallo) {
  // Zero paso reads to the end of the data; otherwise the stretch ends at ultimo blocks, capped at
  // the length.
  const QWORD hasta = paso == 0 ? largo : std::min<QWORD>(largo, static_cast<QWORD>(ultimo) * paso);
  // Only later stretches seek, since a new stream starts at byte 0.
  if (primero > 0 && !BASS_ChannelSetPosition(h, static_cast<QWORD>(primero) * paso, BASS_POS_BYTE))
    return false;
  std::vector<int16_t> buffer(std::max<size_t>(kBufferMuestras, tamBloque) / 2 + 1);
  while (BASS_ChannelGetPosition(h, BASS_POS_BYTE) < hasta) {
    if ((detener && detener->load()) || fallo.load()) return false;
    DWORD leidos;
    try {
      leidos = BASS_ChannelGetData(h, buffer.data(), tamBloque);
    } catch (...) {
      const std::string codigo = std::to_string(BASS_ErrorGetCode());
      AvisarEnHiloPrincipal([codigo] { MensajeError(codigo); });
      return false;
    }
    // Catches both a -1 error and an empty read.
    if (static_cast<int32_t>(leidos) < 1) return false;
    const int n = static_cast<int>(leidos / 2);
    int32_t pico = 0;
    // Takes every other 16-bit sample and only positive peaks, starting from 0.
    for (int i = 0; i < n; i += 2) pico = std::max<int32_t>(pico, buffer[i]);
    picos.push_back(pico);
  }
  return true;
}

}  // namespace

bool TNvoDXPlayer::GetWaveSamples(const std::string& archivo, TIntegerList& lista,
                                  const std::atomic<bool>* detener, int hilos) {
  lista.Clear();
  const TAperturasDetenibles aperturas(detener);
  const HSTREAM h =
      BASS_StreamCreateFile(0, archivo.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
  if (!h) return false;
  const QWORD largo = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  // Roughly 2000 blocks per file, each giving one peak.
  const auto tamBloque = static_cast<DWORD>(largo / 2000);
  // Every read delivers whole mono frames: a block is tamBloque rounded down to even bytes.
  const QWORD paso = tamBloque & ~DWORD{1};
  // 4,000,001 bytes gives tamBloque and paso of 2000 and 2001 blocks; with two stretches these are
  // [0,1000) and [1000,2001).
  const int64_t bloques = paso > 0 ? static_cast<int64_t>((largo + paso - 1) / paso) : 1;
  if (hilos <= 0) {
    // Decoding is the whole cost; a long recording is split in stretches decoded side by side,
    // each from a seek of its own. A short one is not worth a second open.
    const unsigned nucleos = std::thread::hardware_concurrency();
    const bool largoSuficiente = BASS_ChannelBytes2Seconds(h, largo) >= kSegundosParaDividir;
    hilos = largoSuficiente ? static_cast<int>(std::clamp(nucleos, 1u, kHilosDeOnda)) : 1;
  }
  // Never more stretches than blocks.
  const int tramos = static_cast<int>(std::clamp<int64_t>(hilos, 1, bloques));
  std::vector<std::vector<int32_t>> picos(tramos);
  std::vector<char> bien(tramos, 0), leido(tramos, 0);
  std::atomic<bool> fallo{false};
  // Each stretch writes only its own slots; the shared fallo flag makes the others give up.
  auto tramo = [&](int i, HSTREAM canal) {
    bien[i] = PicosDelTramo(canal, tamBloque, paso, bloques * i / tramos,
                            bloques * (i + 1) / tramos, largo, picos[i], detener, fallo);
    leido[i] = 1;
    if (!bien[i]) fallo = true;
  };
  std::vector<std::thread> otros;
  for (int i = 1; i < tramos; ++i)
    otros.emplace_back([&, i] {
      const TAperturasDetenibles suyas(detener);
      const HSTREAM propio =
          BASS_StreamCreateFile(0, archivo.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
      if (!propio) return;  // the first stream reads this stretch too, afterwards
      tramo(i, propio);
      BASS_StreamFree(propio);
    });
  tramo(0, h);
  for (auto& t : otros) t.join();
  for (int i = 1; i < tramos && !fallo; ++i)
    if (!leido[i]) tramo(i, h);
  BASS_StreamFree(h);
  // Peaks are joined in stretch order; at the first failed stretch, false is returned with the
  // peaks up to it already added.
  for (int i = 0; i < tramos; ++i) {
    for (int32_t v : picos[i]) lista.Add(v);
    if (!bien[i]) return false;
  }
  return true;
}

void TNvoDXPlayer::IniciarMuestras() {
  muestreo_.reset();
  const int tanda = ++tandaMuestreo_;
  auto cuenta = std::make_shared<TCuentaTrabajo>();
  muestreo_ = std::make_unique<TTrabajador>(
      [this, tanda, cuenta, archivo = fileName_](const std::atomic<bool>& detener) {
        // The list is shared so the posted call owns it after the worker ends.
        auto lista = std::make_shared<TIntegerList>();
        if (GetWaveSamples(archivo, *lista, &detener)) {
          QMetaObject::invokeMethod(
              this,
              [this, tanda, cuenta, lista] {
                if (tanda == tandaMuestreo_) MuestrasListas(lista.get());
              },
              Qt::QueuedConnection);
        } else if (!detener) {
          EscribirLog("NvodxPlayer.TObtenerMuestrasThread.Execute: BASS_StreamCreateFile = " +
                          std::to_string(BASS_ErrorGetCode()),
                      -1, true, true);
        }
      });
}

void TNvoDXPlayer::MuestrasListas(TIntegerList* lista) {
  // The display gets the samples before the OnSamplesFound handlers run.
  if (progress_) progress_->SetWaveSamples(*lista);
  if (OnSamplesFound) OnSamplesFound(this, lista);
}
