#pragma once
// The proof player: listens around one aired spot and cuts a hand-marked stretch.
#include "proofs/AudioPlayerFrm.h"

class QGroupBox;
class QPushButton;
class QTimeEdit;

class TFrmFidentesPlayer : public TFrmAudioPlayer {
  Q_OBJECT
 public:
  explicit TFrmFidentesPlayer(QWidget* owner = nullptr);

  void SetAudioFile(const std::string& archivo) override;
  void SetTimeOffset(TDateTime offset) override;
  void SetStartPosition(long long segundos) override;

  void UpdateLimits();
  void btnSetinicioClick();
  void btnSetFinClick();
  void btnGeneraClick();

  QToolButton* JvSpeedButton1;  // back 10 s
  QToolButton* JvSpeedButton2;  // forward 30 s
  QGroupBox* GroupBox1;
  QLabel* lblHorarioLimite;
  QTimeEdit* edTimeInicio;
  QTimeEdit* edTimeFin;
  QPushButton* btnSetinicio;
  QPushButton* btnSetFin;
  QPushButton* btnGenera;

 private:
  TDateTime Offset() const;
};
