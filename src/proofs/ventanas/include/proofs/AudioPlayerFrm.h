#pragma once
// A small modal audio player: file name, progress display, play, pause and stop. The proof
// player window extends it.
#include <string>

#include "audio/NvoAudioProgress.h"
#include "audio/Reproductor.h"
#include "common/NvoFechas.h"
#include "forms/OkCancelFrm.h"

class QLabel;
class QToolButton;

class TFrmAudioPlayer : public TFrmOKCancel {
  Q_OBJECT
 public:
  explicit TFrmAudioPlayer(QWidget* owner = nullptr);
  ~TFrmAudioPlayer() override;

  virtual void SetAudioFile(const std::string& archivo);
  virtual void SetTimeOffset(TDateTime offset);
  virtual void SetStartPosition(long long segundos);

  const std::string& AudioFile() const { return archivo_; }
  long long StartPosition() const { return inicio_; }
  bool UserTouched() const { return tocado_; }

  void btnPlayClick();
  void btnPauseClick();
  void btnStopClick();

  QLabel* lblFileName;
  TNvoAudioProgress* NvoAudioProgress;
  QToolButton* btnPlay;
  QToolButton* btnPause;
  QToolButton* btnStop;
  fid::audio::TReproductor* Reproductor;

 private:
  void ReproductorDetenido();

  bool tocado_ = false;
  std::string archivo_;
  long long inicio_ = 0;
};

// Opens the player window of class T on a file, playing from `segundos`, and returns when the
// user closed it (or the recording played to its end untouched).
int ShowAudioPlayer(TFrmAudioPlayer* ventana, const std::string& archivo, int dispositivo,
                    TDateTime offset, TTimeleftStyle estilo, long long segundos);
template <class T>
int ShowAudioPlayer(const std::string& archivo, int dispositivo, TDateTime offset,
                    TTimeleftStyle estilo, long long segundos) {
  T ventana(nullptr);
  return ShowAudioPlayer(&ventana, archivo, dispositivo, offset, estilo, segundos);
}
