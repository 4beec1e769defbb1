/*
 * A Qt media player built on one TStreamDeAudio. Its setters keep a progress display and two level
 * meters current. A 33 ms timer pushes position and levels while playing. Engine notifications
 * arrive on the library's thread and are sent to the main thread. There they act only if the
 * player is still in the live registry and the stream id they carry is the current stream's. Cue
 * scans and waveform readings run on worker threads. Each one is tagged with a batch number, so a
 * result from an older request is dropped.
 */
#include "audio/Reproductor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "audio/FormaDeOnda.h"
#include "audio/PuntoDeCue.h"
#include "common/NvoHilos.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

namespace fid::audio {

namespace {

// Players alive, with the text their end notification logs: the engine's notification thread
// reads it, so it is guarded; the main thread is the only writer.
std::mutex gVivos;
// Allocated once and never deleted, so the map stays usable even while static objects are being
// destroyed.
std::map<const TReproductor*, std::string>& Vivos() {
  static auto* vivos = new std::map<const TReproductor*, std::string>;
  return *vivos;
}

// Strips every byte at or below a space (spaces, tabs, line ends) from both ends. For example, "
// A01 \t" becomes "A01", and an all-blank string becomes "".
std::string Recortar(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Swallows any exception from `f`, so a failing display or meter cannot stop the level or position
// updates.
void IgnorarErrores(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
  }
}

// Cue scans and waveform samplings whose threads have not ended or whose results have not
// reached the main thread (or been thrown away) yet.
std::atomic<int> gTrabajosEnCurso{0};

// Held through a shared_ptr captured both by a worker and by the result it posts. The count
// therefore drops only when the thread's lambda and any queued result are both gone.
struct TCuentaTrabajo {
  TCuentaTrabajo() { ++gTrabajosEnCurso; }
  ~TCuentaTrabajo() { --gTrabajosEnCurso; }
};

}  // namespace

int TReproductor::TrabajosEnCurso() { return gTrabajosEnCurso; }

// Registers the player with empty log text, so notifications find it alive from construction on.
TReproductor::TReproductor(QObject* owner) : QObject(owner) {
  timer_ = new QTimer(this);
  timer_->setInterval(33);
  connect(timer_, &QTimer::timeout, this, [this] { AlTimer(); });
  std::lock_guard<std::mutex> g(gVivos);
  Vivos()[this] = "";
}

// The player leaves the registry first, so any notification already posted sees it as gone.
// Callbacks are cleared before workers and the stream are stopped, so none can fire during
// teardown.
TReproductor::~TReproductor() {
  // A player being freed raises no events and runs no pending window messages: its owner may be
  // half destroyed. Notifications already queued find it gone.
  {
    std::lock_guard<std::mutex> g(gVivos);
    Vivos().erase(this);
  }
  OnCueReached = nullptr;
  OnStop = nullptr;
  OnPlay = nullptr;
  OnCueFound = nullptr;
  OnProgress = nullptr;
  OnSamplesFound = nullptr;
  timer_->stop();
  CancelarTrabajos();
  stream_.Detener();
  stream_.Liberar();
  SetLevelLeft(nullptr);
  SetLevelRight(nullptr);
  SetAudioProgress(nullptr);
}

bool TReproductor::Vivo(const TReproductor* p) {
  std::lock_guard<std::mutex> g(gVivos);
  return Vivos().count(p) != 0;
}

void TReproductor::GuardarNombreLog() {
  std::lock_guard<std::mutex> g(gVivos);
  // This text is what EndSync logs, read under the same lock from the library's thread.
  Vivos()[this] = objectName().toStdString() + ": " + fileName_;
}

// ---- Properties ----

void TReproductor::SetAudioCode(const std::string& v) {
  audioCode_ = v;
  ActualizarDisplay();
}
void TReproductor::SetAudioName(const std::string& v) {
  audioName_ = v;
  ActualizarDisplay();
}
void TReproductor::SetPerformerName(const std::string& v) {
  performerName_ = v;
  ActualizarDisplay();
}
void TReproductor::SetAuthorName(const std::string& v) {
  authorName_ = v;
  ActualizarDisplay();
}
void TReproductor::SetFadeTimeMS(int v) {
  fadeTimeMS_ = std::max(v, 0);
  ActualizarDisplay();
}
void TReproductor::SetIntro(double segundos) {
  intro_ = segundos;
  ActualizarDisplay();
}

void TReproductor::SetVolume(int v) {
  // Volume is kept in 0..100 and handed to the stream as a gain from 0 to 1.
  volume_ = std::clamp(v, 0, 100);
  stream_.PonerVolumen(volume_ / 100.0f);
}

void TReproductor::SetAudioDeviceIndex(int v) {
  if (v == audioDeviceIndex_) return;
  audioDeviceIndex_ = v;
  IniciarDispositivo();
}

void TReproductor::SetAutoCue(bool v) {
  autoCue_ = v;
  // With no open stream, the scan is started later by SetFileName when a file opens.
  if (v && stream_.Abierto()) IniciarEscaneoCue();
}

void TReproductor::SetCueInSecs(double v) {
  cueInSecs_ = std::max(v, 0.0);
  AplicarCueIn();
}

void TReproductor::SetCueInEnabled(bool v) {
  cueInEnabled_ = v;
  AplicarCueIn();
}

void TReproductor::AplicarCueIn() {
  // Only moves forward: a position already past the cue-in is left where it is.
  if (cueInEnabled_ && Position() < cueInSecs_) SetPosition(cueInSecs_);
}

// The old display is detached and no longer watched. The new one is told its player. Only a
// display that is a QObject is watched for destruction, and then the pointer is cleared without
// calling into it.
void TReproductor::SetAudioProgress(INvoAudioProgress* v) {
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
    if (IsPlaying()) ActualizarDisplay();
  }
}

void TReproductor::SetLevelLeft(INvoLevel* v) {
  disconnect(conexionLeft_);
  levelLeft_ = v;
  if (!v) return;
  // A new meter starts at its own minimum and is then brought up to the current level.
  v->SetLevel(v->MinValue());
  if (auto* obj = dynamic_cast<QObject*>(v))
    conexionLeft_ = connect(obj, &QObject::destroyed, this, [this] { levelLeft_ = nullptr; });
  ActualizarNiveles();
}

void TReproductor::SetLevelRight(INvoLevel* v) {
  disconnect(conexionRight_);
  levelRight_ = v;
  if (!v) return;
  v->SetLevel(v->MinValue());
  if (auto* obj = dynamic_cast<QObject*>(v))
    conexionRight_ = connect(obj, &QObject::destroyed, this, [this] { levelRight_ = nullptr; });
  ActualizarNiveles();
}

// ---- Device and file ----

void TReproductor::IniciarDispositivo() {
  // Index -1 asks for the default device, and the engine reports the number it picked through
  // `numero`. An error with any other index is ignored and the index kept. `dispositivoIniciado_`
  // records that a device was set up, which SetFileName checks.
  int numero = audioDeviceIndex_;
  const TError error = fid::audio::IniciarDispositivo(audioDeviceIndex_, &numero);
  if (audioDeviceIndex_ == -1) {
    if (error == TError::Dispositivo) {
      // A machine without a sound card still needs positions, notifications and lengths.
      EscribirLog("TReproductor: no hay dispositivo de salida de audio; se usa el dispositivo 0 "
                  "(sin sonido)");
      fid::audio::IniciarDispositivo(0);
      audioDeviceIndex_ = 0;
    } else {
      audioDeviceIndex_ = numero;
    }
  }
  dispositivoIniciado_ = audioDeviceIndex_;
}

// Bumping both batch numbers first makes results already in the queue fail their check, even after
// the workers are reset.
void TReproductor::CancelarTrabajos() {
  // Results already posted find their batch number changed.
  ++tandaEscaneo_;
  ++tandaMuestreo_;
  if (escaneo_) escaneo_->Detener();
  if (muestreo_) muestreo_->Detener();
  escaneo_.reset();
  muestreo_.reset();
}

// The stream is freed before any check, so a missing or empty name leaves the player with no file
// and error_ set. An empty name also clears the cue, intro and names. A missing file keeps the
// previous names.
void TReproductor::SetFileName(const std::string& nombre) {
  const std::string anterior = fileName_;
  fileName_ = nombre;
  error_.clear();
  GuardarNombreLog();
  if (dispositivoIniciado_ == -1) IniciarDispositivo();
  // Work on the previous file must not land on this one.
  CancelarTrabajos();
  SetCue(0);
  stream_.Liberar();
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
  // Reopening the same file keeps its waveform and the names already shown.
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
  // The end and slide notifications carry this stream's id, so ones fired for a later-closed
  // stream are ignored in the main-thread handlers.
  const TError error = stream_.Abrir(nombre, audioDeviceIndex_);
  if (error == TError::Ninguno) {
    const uint32_t id = stream_.Id();
    stream_.NotificarAlFinal([this, id] { EndSync(this, id); });
    stream_.NotificarFinDeDeslizamiento([this, id] { SlideSync(this, id); });
    stream_.PonerVolumen(volume_ / 100.0f);
    if (autoCue_) IniciarEscaneoCue();
    if (autoGetWave_) IniciarMuestras();
  } else {
    error_ = "Ocurrió un error al abrir el archivo \"" + nombre + "\" (" +
             NombreDeError(error) + ")";
  }
}

// Splits the file's stem at its first two dashes and trims each part. For example, "A01 - Artist -
// Song" gives code "A01", performer "Artist" and title "Song". "A01 - Song" gives code and
// performer "A01" and title "Song". A stem without a dash fills all three. Dashes after the second
// stay in the title.
void TReproductor::NombresDeArchivo(const std::string& ruta, std::string& codigo,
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

void TReproductor::Play() {
  // Each play may report the cue once more, so the flag is reset here.
  timer_->start();
  cueAlcanzado_ = false;
  // A stream left on another device, or on one the engine has since let go, opens again.
  if (stream_.Abierto() && (stream_.Dispositivo() != audioDeviceIndex_ || audioDeviceIndex_ < 0))
    SetFileName(fileName_);
  if (!stream_.Abierto()) return;
  stream_.PonerVolumen(volume_ / 100.0f);
  // Resuming from pause keeps the repeat setting and raises no OnPlay. A fresh start applies
  // `loop_`, and if it fails it reports the cue as reached before OnPlay.
  if (stream_.Estado() == TEstado::Pausado) {
    stream_.Reproducir();
  } else {
    stream_.PonerRepetir(loop_);
    const bool bien = stream_.Reproducir() == TError::Ninguno;
    EjecutarEnHiloPrincipal([&] {
      if (!bien) ReglaCueAlcanzado();
      if (OnPlay) OnPlay(this);
    });
  }
  AplicarCueIn();
  ActualizarDisplay();
}

// Toggles the state: any state but playing calls Reproducir and restarts the timer.
void TReproductor::Pause() {
  if (stream_.Estado() == TEstado::Reproduciendo) {
    stream_.Pausar();
    timer_->stop();
    EjecutarEnHiloPrincipal([this] { ReiniciarNiveles(); });
  } else {
    stream_.Reproducir();
    timer_->start();
  }
}

void TReproductor::Stop() {
  // A volume slide in progress is redirected to the player's own volume before stopping.
  if (stream_.Deslizando()) stream_.DeslizarVolumen(volume_ / 100.0f, 0);
  timer_->stop();
  stream_.Detener();
  if (progress_) {
    progress_->SetLeftLevel(0);
    progress_->SetRightLevel(0);
    // clearProgressItems_ picks which display fields are blanked on stop.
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
  SetPosition(0);
}

bool TReproductor::IsPlaying() const {
  return stream_.Estado() == TEstado::Reproduciendo;
}

bool TReproductor::IsPaused() const {
  return stream_.Estado() == TEstado::Pausado;
}

double TReproductor::Position() const {
  return stream_.PosicionEnSegundos();
}

void TReproductor::SetPosition(double segundos) {
  // Positions past the length, or any position with no open stream, are ignored.
  if (!stream_.Abierto() || segundos > Duration()) return;
  stream_.IrASegundo(segundos);
}

double TReproductor::Duration() const {
  return stream_.LargoEnSegundos();
}

// The cue is measured back from the end. With a 180 s file and x = 5, the notification fires at
// the frame of 175 s. Zero or a negative value clears the cue.
void TReproductor::SetCue(double x) {
  if (cueSync_) stream_.QuitarNotificacion(cueSync_);
  cueSync_ = 0;
  if (x > 0) {
    cue_ = x;
    const uint32_t id = stream_.Id();
    cueSync_ = stream_.NotificarEnPosicion(TStreamDeAudio::CuadrosDeSegundos(Duration() - x),
                                           [this, id] { CueSync(this, id); });
  } else {
    cue_ = 0;
  }
  ActualizarDisplay();
}

void TReproductor::ReglaCueAlcanzado() {
  if (cueAlcanzado_) return;
  cueAlcanzado_ = true;
  if (OnCueReached) OnCueReached(this);
}

// ---- Library notifications (library thread) ----

void TReproductor::EndSync(TReproductor* p, uint32_t canal) {
  // Runs on the library's thread. The log text is copied under the lock and the lock is released
  // before logging and posting. Liveness is checked again on the main thread, since the player may
  // die in between.
  std::string texto;
  {
    std::lock_guard<std::mutex> g(gVivos);
    auto it = Vivos().find(p);
    if (it == Vivos().end()) return;
    texto = "TReproductor.EndSync (" + it->second + ")";
  }
  LogEntrada(texto);
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlTerminarStream(canal);
  });
  LogSalida(texto);
}

void TReproductor::CueSync(TReproductor* p, uint32_t canal) {
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlAlcanzarCue(canal);
  });
}

void TReproductor::SlideSync(TReproductor* p, uint32_t canal) {
  EjecutarEnHiloPrincipal([p, canal] {
    if (Vivo(p)) p->AlTerminarDeslizamiento(canal);
  });
}

// When looping with a cue-in, playback restarts at the cue-in. When looping without one, the
// stream's own repeat carries on.
void TReproductor::AlTerminarStream(uint32_t canal) {
  if (canal != stream_.Id()) return;  // fired for a file since closed
  if (!loop_) {
    ReglaCueAlcanzado();
    Stop();
  } else if (cueInEnabled_) {
    SetPosition(cueInSecs_);
    Play();
  }
}

void TReproductor::AlAlcanzarCue(uint32_t canal) {
  if (canal != stream_.Id()) return;
  if (!loop_) ReglaCueAlcanzado();
}

void TReproductor::AlTerminarDeslizamiento(uint32_t canal) {
  if (canal != stream_.Id()) return;
  if (IsPlaying()) Stop();
}

// ---- Display and levels ----

void TReproductor::ActualizarDisplay() {
  if (!progress_) return;
  EjecutarEnHiloPrincipal([this] {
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

// Converts a raw peak to decibels below full scale (32768), rounded, plus 90. For example, 32768
// gives 90, 16384 gives -6 + 90 = 84, and 1 gives -90 + 90 = 0. Zero or negative input gives 0.
int TReproductor::NivelDeAudio(int crudo) {
  if (crudo <= 0) return 0;
  const double db = std::nearbyint(20.0 * std::log10(crudo / 32768.0));  // ties to even
  return static_cast<int>(db) + 90;
}

void TReproductor::ActualizarNiveles() {
  TNiveles crudo;
  // A failed read shows silence rather than the last levels.
  if (stream_.Niveles(crudo) != TError::Ninguno) crudo = {};
  const int izquierdo = NivelDeAudio(crudo.izquierdo);
  const int derecho = NivelDeAudio(crudo.derecho);
  EjecutarEnHiloPrincipal([&] {
    if (progress_ && progress_->ShowAudioLevel()) IgnorarErrores([&] {
        progress_->SetLeftLevel(izquierdo);
        progress_->SetRightLevel(derecho);
      });
    if (levelRight_) IgnorarErrores([&] { levelRight_->SetLevel(derecho); });
    if (levelLeft_) IgnorarErrores([&] { levelLeft_->SetLevel(izquierdo); });
  });
}

void TReproductor::ReiniciarNiveles() {
  if (progress_) {
    progress_->SetLeftLevel(0);
    progress_->SetRightLevel(0);
    Ceder();
  }
  if (levelRight_) levelRight_->SetLevel(0);
  if (levelLeft_) levelLeft_->SetLevel(0);
}

void TReproductor::AlTimer() {
  if (OnProgress) OnProgress(this);
  // Runs every 33 ms while the timer is on: position first, then levels.
  if (progress_) IgnorarErrores([this] { progress_->SetPosition(Position()); });
  ActualizarNiveles();
}

// ---- Cue scan and waveform ----

void TReproductor::IniciarEscaneoCue() {
  if (!ExisteArchivo(fileName_)) return;
  escaneo_.reset();  // only the newest scan counts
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
          if (tanda != tandaEscaneo_) return;
          SetCue(resultado);
          if (OnCueFound) OnCueFound(this);
        },
        Qt::QueuedConnection);
  });
}

void TReproductor::IniciarMuestras() {
  muestreo_.reset();
  const int tanda = ++tandaMuestreo_;
  auto cuenta = std::make_shared<TCuentaTrabajo>();
  muestreo_ = std::make_unique<TTrabajador>(
      [this, tanda, cuenta, archivo = fileName_](const std::atomic<bool>& detener) {
        // The list is shared so it outlives the worker until the posted result has used it.
        auto lista = std::make_shared<TIntegerList>();
        TError error = TError::Ninguno;
        if (LeerFormaDeOnda(archivo, *lista, &detener, 0, &error)) {
          QMetaObject::invokeMethod(
              this,
              [this, tanda, cuenta, lista] {
                if (tanda == tandaMuestreo_) MuestrasListas(lista.get());
              },
              Qt::QueuedConnection);
        } else if (!detener) {
          EscribirLog("TReproductor.Muestras: " + archivo + " (" + NombreDeError(error) + ")", -1,
                      true, true);
        }
      });
}

// The display takes its copy before OnSamplesFound receives the list, which lives only as long as
// the posted result.
void TReproductor::MuestrasListas(TIntegerList* lista) {
  if (progress_) progress_->SetWaveSamples(*lista);
  if (OnSamplesFound) OnSamplesFound(this, lista);
}

}  // namespace fid::audio
