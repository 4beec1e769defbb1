#pragma once
// Plays one audio file at a time, finds its cue point, samples its waveform and keeps a linked
// progress display and two level meters up to date. Main thread only.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "audio/MotorDeAudio.h"
#include "audio/NvoAudioEnlaces.h"
#include "common/NvoLists.h"
#include "common/NvoTrabajador.h"

namespace fid::audio {

enum TClearProgressItem { cpPosition, cpCue, cpIntro, cpPerformer, cpTitle, cpCode };
using TClearProgressItems = std::set<TClearProgressItem>;

class TReproductor : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TReproductor* sender)>;
  using TIntegerListEvent = std::function<void(TReproductor* sender, TIntegerList* lista)>;

  // Any owner, or none.
  explicit TReproductor(QObject* owner = nullptr);
  ~TReproductor() override;

  int TipoAudio() const { return tipoAudio_; }
  void SetTipoAudio(int v) { tipoAudio_ = v; }
  bool EsMusica() const { return esMusica_; }
  void SetEsMusica(bool v) { esMusica_ = v; }
  const std::string& AudioCode() const { return audioCode_; }
  void SetAudioCode(const std::string& v);
  int AudioDeviceIndex() const { return audioDeviceIndex_; }
  void SetAudioDeviceIndex(int v);
  const std::string& AudioName() const { return audioName_; }
  void SetAudioName(const std::string& v);
  INvoAudioProgress* AudioProgress() const { return progress_; }
  void SetAudioProgress(INvoAudioProgress* v);
  bool AutoCue() const { return autoCue_; }
  void SetAutoCue(bool v);
  int CueLevel() const { return cueLevel_; }
  void SetCueLevel(int v) { cueLevel_ = v; }
  bool DecodeFileName() const { return decodeFileName_; }
  void SetDecodeFileName(bool v) { decodeFileName_ = v; }
  const std::string& PerformerName() const { return performerName_; }
  void SetPerformerName(const std::string& v);
  const std::string& AuthorName() const { return authorName_; }
  void SetAuthorName(const std::string& v);
  int Volume() const { return volume_; }
  void SetVolume(int v);
  bool Loop() const { return loop_; }
  void SetLoop(bool v) { loop_ = v; }
  INvoLevel* LevelRight() const { return levelRight_; }
  void SetLevelRight(INvoLevel* v);
  INvoLevel* LevelLeft() const { return levelLeft_; }
  void SetLevelLeft(INvoLevel* v);
  int PlayerNumber() const { return playerNumber_; }
  void SetPlayerNumber(int v) { playerNumber_ = v; }
  bool IsAssigned() const { return isAssigned_; }
  void SetIsAssigned(bool v) { isAssigned_ = v; }
  const std::string& Error() const { return error_; }
  bool AutoGetWave() const { return autoGetWave_; }
  void SetAutoGetWave(bool v) { autoGetWave_ = v; }
  const TClearProgressItems& ClearProgressItems() const { return clearProgressItems_; }
  void SetClearProgressItems(const TClearProgressItems& v) { clearProgressItems_ = v; }
  int FadeTimeMS() const { return fadeTimeMS_; }
  void SetFadeTimeMS(int v);
  double CueInSecs() const { return cueInSecs_; }
  void SetCueInSecs(double v);
  bool CueInEnabled() const { return cueInEnabled_; }
  void SetCueInEnabled(bool v);

  TNotifyEvent OnCueReached;
  TNotifyEvent OnStop;
  TNotifyEvent OnPlay;
  TNotifyEvent OnCueFound;
  TNotifyEvent OnProgress;
  TIntegerListEvent OnSamplesFound;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& nombre);  // opens the file
  void Play();
  void Pause();
  void Stop();
  bool IsPlaying() const;
  bool IsPaused() const;
  double Position() const;
  void SetPosition(double segundos);
  double Duration() const;
  double Cue() const { return cue_; }  // seconds before the end; 0 = none
  void SetCue(double segundosAntesDelFinal);
  double Intro() const { return intro_; }
  void SetIntro(double segundos);
  const TStreamDeAudio& Stream() const { return stream_; }

  // 0..32768 → 0..90 dB scale; 0 stays 0.
  static int NivelDeAudio(int crudo);
  // Code, performer and title from "code - performer - title.ext".
  static void NombresDeArchivo(const std::string& ruta, std::string& codigo,
                               std::string& interprete, std::string& titulo);
  // Cue scans and waveform samplings of every player still running or with a result on its way
  // to the main thread: their results have been delivered, or thrown away, once this is 0.
  static int TrabajosEnCurso();

 private:
  void IniciarDispositivo();
  void IniciarEscaneoCue();
  void IniciarMuestras();
  void CancelarTrabajos();
  void ReglaCueAlcanzado();
  void ActualizarDisplay();
  void ActualizarNiveles();
  void ReiniciarNiveles();
  void AlTerminarStream(uint32_t stream);
  void AlAlcanzarCue(uint32_t stream);
  void AlTerminarDeslizamiento(uint32_t stream);
  void MuestrasListas(TIntegerList* lista);
  void AlTimer();
  void AplicarCueIn();
  void GuardarNombreLog();

  // On the engine's notification thread: the player may be gone by then.
  static void EndSync(TReproductor* p, uint32_t stream);
  static void CueSync(TReproductor* p, uint32_t stream);
  static void SlideSync(TReproductor* p, uint32_t stream);
  static bool Vivo(const TReproductor* p);

  int tipoAudio_ = 0;
  bool esMusica_ = false;
  std::string audioCode_;
  int audioDeviceIndex_ = -1;
  std::string audioName_;
  INvoAudioProgress* progress_ = nullptr;
  QMetaObject::Connection conexionProgress_;
  bool autoCue_ = true;
  int cueLevel_ = 4000;
  bool decodeFileName_ = true;
  std::string performerName_;
  std::string authorName_;
  int volume_ = 100;
  bool loop_ = false;
  INvoLevel* levelRight_ = nullptr;
  INvoLevel* levelLeft_ = nullptr;
  QMetaObject::Connection conexionRight_, conexionLeft_;
  int playerNumber_ = -1;
  bool isAssigned_ = false;
  std::string error_;
  bool autoGetWave_ = false;
  TClearProgressItems clearProgressItems_{cpPosition, cpCue,   cpIntro,
                                          cpPerformer, cpTitle, cpCode};
  int fadeTimeMS_ = 3000;
  double cueInSecs_ = 0;
  bool cueInEnabled_ = false;

  TStreamDeAudio stream_;
  std::string fileName_;
  double cue_ = 0;
  TIdNotificacion cueSync_ = 0;
  double intro_ = 0;
  bool cueAlcanzado_ = false;
  int dispositivoIniciado_ = -1;
  // Owned, so freeing the player stops and joins them; a result reaches the main thread only
  // while its batch is still the current one.
  std::unique_ptr<TTrabajador> escaneo_;
  std::unique_ptr<TTrabajador> muestreo_;
  int tandaEscaneo_ = 0;
  int tandaMuestreo_ = 0;
  QTimer* timer_ = nullptr;
};

}  // namespace fid::audio
