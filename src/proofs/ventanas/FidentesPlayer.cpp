/*
 * Extends the player window into the proof player: seek buttons that move 10 seconds back or 30
 * forward, and a group with start and end time fields, buttons that copy the playing moment into
 * them, and a button that cuts the marked stretch into a new .m4a. The recording's start moment is
 * kept as the progress display's time-left offset; together with the player's duration it sets the
 * fields' range, and each of the three overridden setters recomputes that range through
 * UpdateLimits. A generate click checks the marks, asks for the destination and for replacing it,
 * then runs CortaFidente with the button disabled.
 */
#include "proofs/FidentesPlayer.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>

#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "proofs/FidentesPlayerLogica.h"
#include "proofs/OndarisUtils.h"

namespace {

// Keeps only the time of day, dropping the date and the milliseconds: a moment of 1.75 days gives
// 18:00:00.
QTime AQTime(TDateTime t) {
  int h, n, s, ms;
  int y, m, d;
  DecodeDateTime(t, y, m, d, h, n, s, ms);
  return QTime(h, n, s);
}

// The reverse, as a day fraction with no date part: 18:00:00 gives 0.75.
TDateTime DeQTime(const QTime& t) { return EncodeTime(t.hour(), t.minute(), t.second()); }

// One wording for the error box, shared by mark errors and cut errors.
void MuestraErroresDelFidente(const std::vector<std::string>& errores) {
  MuestraListaErrores(errores, "Ocurrieron errores al realizar la operación. ¿Desea verlos?",
                      "Ver errores...", false, "Se produjeron los siguientes errores:");
}

}  // namespace

TFrmFidentesPlayer::TFrmFidentesPlayer(QWidget* owner) : TFrmAudioPlayer(owner) {
  setObjectName("FrmFidentesPlayer");
  setWindowTitle("Reproducir fidente ..");
  JvSpeedButton1 = new QToolButton(pnlMain());
  JvSpeedButton2 = new QToolButton(pnlMain());
  JvSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
  JvSpeedButton2->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  JvSpeedButton1->setToolTip("Atrás 10 segundos");
  JvSpeedButton2->setToolTip("Adelante 30 segundos");
  for (QToolButton* b : {JvSpeedButton1, JvSpeedButton2}) b->setAutoRaise(true);

  GroupBox1 = new QGroupBox("Grabar fidente", pnlMain());
  lblHorarioLimite = new QLabel("Entre x y y hora", GroupBox1);
  auto* label1 = new QLabel("Hora de inicio:", GroupBox1);
  auto* label2 = new QLabel("Hora de fin:", GroupBox1);
  edTimeInicio = new QTimeEdit(GroupBox1);
  edTimeFin = new QTimeEdit(GroupBox1);
  for (QTimeEdit* e : {edTimeInicio, edTimeFin}) {
    e->setDisplayFormat("HH:mm:ss");
    e->setKeyboardTracking(true);
  }
  btnSetinicio = new QPushButton(GroupBox1);
  btnSetFin = new QPushButton(GroupBox1);
  btnSetinicio->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  btnSetFin->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  btnSetinicio->setToolTip("Tomar la hora que se está reproduciendo");
  btnSetFin->setToolTip("Tomar la hora que se está reproduciendo");
  btnGenera = new QPushButton("Generar archivo", GroupBox1);
  QFont negrita = btnGenera->font();
  negrita.setBold(true);
  btnGenera->setFont(negrita);

  // Replaces the base window's elements: time left and levels instead of intro and cue.
  NvoAudioProgress->SetVisibleElements({veTimeLeft, veLevels});

  // The window is 50 pixels wider than the base one, and the label and progress display grow from
  // 353 to 403 to fill it.
  setFixedSize(442, 284);
  NvoAudioProgress->setGeometry(24, 31, 403, 44);
  lblFileName->setGeometry(24, 12, 403, 16);
  JvSpeedButton1->setGeometry(135, 81, 28, 28);
  JvSpeedButton2->setGeometry(169, 81, 28, 28);
  GroupBox1->setGeometry(24, 115, 403, 112);
  lblHorarioLimite->setGeometry(15, 16, 370, 16);
  // The design places were measured in an 8-point Tahoma; this font needs wider labels.
  label1->setGeometry(15, 43, 92, 16);
  edTimeInicio->setGeometry(107, 40, 80, 21);
  btnSetinicio->setGeometry(191, 40, 40, 21);
  label2->setGeometry(15, 67, 92, 16);
  edTimeFin->setGeometry(107, 64, 80, 21);
  btnSetFin->setGeometry(191, 64, 40, 21);
  btnGenera->setGeometry(245, 44, 147, 38);

  // Both moves are in the player's seconds, counted from its current position.
  connect(JvSpeedButton1, &QToolButton::clicked, this,
          [this] { Reproductor->SetPosition(Reproductor->Position() - 10); });
  connect(JvSpeedButton2, &QToolButton::clicked, this,
          [this] { Reproductor->SetPosition(Reproductor->Position() + 30); });
  connect(btnSetinicio, &QPushButton::clicked, this, [this] { btnSetinicioClick(); });
  connect(btnSetFin, &QPushButton::clicked, this, [this] { btnSetFinClick(); });
  connect(btnGenera, &QPushButton::clicked, this, [this] { btnGeneraClick(); });
}

// The progress display is the only place the recording's start moment is kept, so it holds
// whatever SetTimeOffset last set.
TDateTime TFrmFidentesPlayer::Offset() const { return NvoAudioProgress->TimeleftOffset(); }

// Each of the three setters calls the base and then UpdateLimits; ShowAudioPlayer calls all three,
// so the range is worked out three times and the pass after the start position is the one that
// stands.
void TFrmFidentesPlayer::SetAudioFile(const std::string& archivo) {
  TFrmAudioPlayer::SetAudioFile(archivo);
  UpdateLimits();
}

void TFrmFidentesPlayer::SetTimeOffset(TDateTime offset) {
  TFrmAudioPlayer::SetTimeOffset(offset);
  UpdateLimits();
}

void TFrmFidentesPlayer::SetStartPosition(long long segundos) {
  TFrmAudioPlayer::SetStartPosition(segundos);
  UpdateLimits();
}

void TFrmFidentesPlayer::UpdateLimits() {
  // The range comes from the recording's start moment and the player's duration; both fields share
  // it.
  const TLimitesGrabacion l = LimitesDeGrabacion(Offset(), Reproductor->Duration());
  lblHorarioLimite->setText(QString::fromStdString(l.etiqueta));
  for (QTimeEdit* e : {edTimeInicio, edTimeFin})
    e->setTimeRange(AQTime(l.inicio), AQTime(l.finCampo));
  // StartPosition is in seconds and the offset in days, hence the division: 1800 seconds adds
  // 0.0208333 days, half an hour past the recording's start.
  edTimeInicio->setTime(AQTime(HoraDeCampo(Offset(), Offset() + StartPosition() / 86400.0)));
  // The end field starts at the far end of the range.
  edTimeFin->setTime(AQTime(l.finCampo));
}

void TFrmFidentesPlayer::btnSetinicioClick() {
  // The player's position, in seconds, turned into a start moment and then into the value its
  // field holds.
  edTimeInicio->setTime(
      AQTime(HoraDeCampo(Offset(), HoraDeInicioMarcada(Offset(), Reproductor->Position()))));
}

void TFrmFidentesPlayer::btnSetFinClick() {
  // As for the start, but through HoraDeFinMarcada for the end mark.
  edTimeFin->setTime(
      AQTime(HoraDeCampo(Offset(), HoraDeFinMarcada(Offset(), Reproductor->Position()))));
}

void TFrmFidentesPlayer::btnGeneraClick() {
  // The fields' times are checked against the recording's start and duration; the result gives the
  // stretch's start and end moments or the reasons it cannot be cut.
  TFidenteMarcado f = RevisaFidenteMarcado(Offset(), Reproductor->Duration(),
                                           DeQTime(edTimeInicio->time()),
                                           DeQTime(edTimeFin->time()));
  // Bad marks stop here, before any file dialog appears.
  if (!f.errores.empty()) {
    MuestraErroresDelFidente(f.errores);
    return;
  }
  std::string destino;
  // The proposed name comes from the marked start and the recording; cancelling the dialog ends
  // the click with nothing done.
  if (!Dialogos().ElegirArchivoGuardar("Guardar fidente como..",
                                       NombreDeFidenteMarcado(f.inicio, AudioFile()), "*.m4a",
                                       destino))
    return;
  // A name typed without an extension gets one: "spot" becomes "spot.m4a".
  if (ExtraeExtension(destino).empty()) destino += ".m4a";
  // The cut replaces a proof of that name, in one step once the new one is whole: the user
  // agrees first.
  fid::common::TReemplazo reemplazo;
  if (!ConfirmarReemplazo(destino, reemplazo)) return;
  // The cut keeps the window alive while it runs: a second click must not start another one.
  btnGenera->setEnabled(false);
  std::vector<std::string> errores;
  bool ok = false;
  try {
    // The recordings' folder is found from the playing file; the length passed is the marked
    // stretch as a day count (end minus start), followed by the start moment.
    ok = CortaFidente(CarpetaDelLogger(AudioFile()), destino, 0, errores, f.fin - f.inicio,
                      f.inicio);
  } catch (...) {
    // The button comes back before the exception goes on, so a failed cut never leaves generating
    // disabled.
    btnGenera->setEnabled(true);
    throw;
  }
  btnGenera->setEnabled(true);
  if (ok)
    MensajeInfo("El fidente fué generado exitosamente.", "Fidentes");
  else
    MuestraErroresDelFidente(errores);
}
