/*
 * Builds a small modal player on a TFrmOKCancel base: the OK action is hidden and Cancel becomes
 * "Cerrar", while a file label, a progress display and play, pause and stop buttons sit on the
 * main panel and a TReproductor does the playing, with the display bound to it. SetAudioFile,
 * SetTimeOffset and SetStartPosition are virtual, so a derived window can react to each;
 * ShowAudioPlayer calls them in that order, starts playback and then runs the modal loop. Every
 * button click marks the window as touched, and when the player stops with nothing touched, the
 * window closes itself.
 */
#include "proofs/AudioPlayerFrm.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "common/NvoUtils.h"

TFrmAudioPlayer::TFrmAudioPlayer(QWidget* owner) : TFrmOKCancel(owner) {
  setObjectName("FrmAudioPlayer");
  setWindowTitle("Audio player");
  actOK()->setVisible(false);
  actCancel()->setText("&Cerrar");

  lblFileName = new QLabel("Archivo:", pnlMain());
  QFont negrita = lblFileName->font();
  negrita.setBold(true);
  lblFileName->setFont(negrita);
  NvoAudioProgress = new TNvoAudioProgress(pnlMain());
  btnPlay = new QToolButton(pnlMain());
  btnPause = new QToolButton(pnlMain());
  btnStop = new QToolButton(pnlMain());
  btnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  btnPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  for (QToolButton* b : {btnPlay, btnPause, btnStop}) b->setAutoRaise(true);

  Reproductor = new fid::audio::TReproductor(this);
  // Only the starting device: ShowAudioPlayer sets the device again before every showing.
  Reproductor->SetAudioDeviceIndex(1);
  Reproductor->SetAutoCue(true);
  Reproductor->SetCueLevel(4000);
  Reproductor->SetDecodeFileName(true);
  Reproductor->SetVolume(100);
  Reproductor->SetLoop(false);
  Reproductor->SetAutoGetWave(false);
  Reproductor->SetClearProgressItems(
      {fid::audio::cpPosition, fid::audio::cpCue, fid::audio::cpIntro, fid::audio::cpPerformer,
       fid::audio::cpTitle, fid::audio::cpCode});
  Reproductor->SetFadeTimeMS(3000);
  Reproductor->SetCueInEnabled(false);
  // Every stop of the player reaches ReproductorDetenido; the Stop button sets tocado_ before
  // stopping, so a stop the user asked for never closes the window.
  Reproductor->OnStop = [this](fid::audio::TReproductor*) { ReproductorDetenido(); };

  const QColor plata(0xC0, 0xC0, 0xC0);
  NvoAudioProgress->SetTimeleftStyle(tsShowRemaining);
  NvoAudioProgress->SetAllowChangePosition(true);
  NvoAudioProgress->SetChangePositionShiftButtons({});
  NvoAudioProgress->SetColor(plata);
  NvoAudioProgress->SetCueColor(plata);
  NvoAudioProgress->SetIntroColor(plata);
  NvoAudioProgress->SetProgressColor(QColor(0x00, 0xFF, 0x00));
  NvoAudioProgress->SetStyle(asSingle);
  NvoAudioProgress->SetVisibleElements({veIntro, veCue, veTimeLeft, veIntroTimeLeft});
  NvoAudioProgress->SetLevelBackgroundColor(QColor(0xD2, 0xD2, 0xD2));
  NvoAudioProgress->SetShowWave(false);
  NvoAudioProgress->SetPaintFadeTime(false);
  NvoAudioProgress->SetPaintCueIn(false);
  QFont letra("Tahoma", 8);
  letra.setBold(true);
  NvoAudioProgress->setFont(letra);
  // Bound last, after all the styling above; with SetAllowChangePosition the user can move the
  // position from the display.
  NvoAudioProgress->SetPlayer(Reproductor);

  connect(btnPlay, &QToolButton::clicked, this, [this] { btnPlayClick(); });
  connect(btnPause, &QToolButton::clicked, this, [this] { btnPauseClick(); });
  connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });

  // Fixed pixel layout; the proof player resizes the window and moves these same widgets to its
  // own places.
  setFixedSize(392, 167);
  lblFileName->setGeometry(24, 12, 353, 16);
  NvoAudioProgress->setGeometry(24, 31, 353, 44);
  btnPlay->setGeometry(24, 81, 29, 28);
  btnPause->setGeometry(59, 81, 28, 28);
  btnStop->setGeometry(87, 81, 28, 28);
}

TFrmAudioPlayer::~TFrmAudioPlayer() {
  // Freed first, while the window is whole: the player stops silently, raising nothing.
  delete Reproductor;
  Reproductor = nullptr;
}

// The label shows only the file's name and the tooltip the full path; archivo_ is kept because
// btnPauseClick acts only once a file has been set.
void TFrmAudioPlayer::SetAudioFile(const std::string& archivo) {
  archivo_ = archivo;
  lblFileName->setText(QString::fromStdString(ExtraeNombre(archivo)));
  lblFileName->setToolTip(QString::fromStdString(archivo));
  Reproductor->SetFileName(archivo);
}

void TFrmAudioPlayer::SetTimeOffset(TDateTime offset) { NvoAudioProgress->SetTimeleftOffset(offset); }

// inicio_ is kept for StartPosition(), which the proof player reads to preset its start field; the
// player takes the same value in seconds.
void TFrmAudioPlayer::SetStartPosition(long long segundos) {
  inicio_ = segundos;
  Reproductor->SetPosition(static_cast<double>(segundos));
}

void TFrmAudioPlayer::btnPlayClick() {
  tocado_ = true;
  Reproductor->Play();
}

void TFrmAudioPlayer::btnPauseClick() {
  tocado_ = true;
  // With no file, or a player that is neither playing nor paused, the click only marks the window
  // as touched.
  if (!archivo_.empty() && (Reproductor->IsPaused() || Reproductor->IsPlaying()))
    Reproductor->Pause();
}

void TFrmAudioPlayer::btnStopClick() {
  tocado_ = true;
  Reproductor->Stop();
}

void TFrmAudioPlayer::ReproductorDetenido() {
  // Played to its end untouched: the window was only for listening.
  if (!tocado_) actCancelExecute();
}

// The file is set before the offset and the start position, so a derived window that recomputes
// its state in each setter already sees the file's length. Play runs before exec, so sound starts
// as the window opens, and the call returns exec's result once the window has closed.
int ShowAudioPlayer(TFrmAudioPlayer* ventana, const std::string& archivo, int dispositivo,
                    TDateTime offset, TTimeleftStyle estilo, long long segundos) {
  ventana->Reproductor->SetAudioDeviceIndex(dispositivo);
  ventana->SetAudioFile(archivo);
  ventana->NvoAudioProgress->SetTimeleftStyle(estilo);
  ventana->SetTimeOffset(offset);
  ventana->SetStartPosition(segundos);
  ventana->Reproductor->Play();
  return ventana->exec();
}
