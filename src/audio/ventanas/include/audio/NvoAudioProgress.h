/*
 * Declares the progress widget with its option enums and event types. The player pushes length,
 * position, names, cue, intro and levels through the INvoAudioProgress overrides. Inline getters
 * and the setters in the source hold the display options, and most of those setters ask for a
 * repaint. Each event is a std::function the control checks before calling, so any of them can
 * stay empty. Geometry, the frame, the level background and text output are virtual so a subclass
 * can move or redraw them, and ProgressWidth() feeds both painting and click positions.
 */
#pragma once
// The display of one linked player: progress bar over the item's length, intro and cue zones,
// fade line, cue-in mark, captions, optional waveform and left and right level bars.
#include <QColor>
#include <QMetaObject>
#include <QRect>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/NvoAudioEnlaces.h"
#include "common/NvoFechas.h"
#include "common/NvoLists.h"

namespace fid::audio {
class TReproductor;
}

// tsShowRemaining shows length minus position; tsShowPlayed shows position plus TimeleftOffset().
enum TTimeleftStyle { tsShowRemaining, tsShowPlayed };
// veLevels turns on the level bars and narrows the bar; veCueTime and the two time-left entries
// share the time row.
enum TVisibleElements { veIntro, veCue, veTimeLeft, veIntroTimeLeft, veCueTime, veLevels };
using TProgressElementsSet = std::set<TVisibleElements>;
// asMulti puts performer and title on separate rows; asSingle joins them on one.
enum TAudioProgressStyle { asSingle, asMulti };
// Keys and mouse buttons held during a click.
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::set<TShiftStateItem>;
enum TLevelBar { lbLeft, lbRight };

class TNvoAudioProgress : public QWidget, public INvoAudioProgress {
 public:
  using TNotifyEvent = std::function<void(TNvoAudioProgress* sender)>;
  using TMouseEvent = std::function<void(TNvoAudioProgress* sender, Qt::MouseButton button,
                                         const TShiftState& shift, int x, int y)>;
  using TMouseMoveEvent =
      std::function<void(TNvoAudioProgress* sender, const TShiftState& shift, int x, int y)>;
  using TClickToPositionEvent =
      std::function<void(TNvoAudioProgress* sender, double ACurrentPosition, double ANewPosition,
                         double ADuration, Qt::MouseButton AButton, bool& Handled)>;

  explicit TNvoAudioProgress(QWidget* parent = nullptr);
  ~TNvoAudioProgress() override;

  // Settings.
  TTimeleftStyle TimeleftStyle() const { return timeleftStyle_; }
  void SetTimeleftStyle(TTimeleftStyle v);
  TDateTime TimeleftOffset() const { return timeleftOffset_; }
  void SetTimeleftOffset(TDateTime v);
  bool AllowChangePosition() const { return allowChangePosition_; }
  // No repaint, since only clicks read it.
  void SetAllowChangePosition(bool v) { allowChangePosition_ = v; }
  const TShiftState& ChangePositionShiftButtons() const { return shiftButtons_; }
  // Keys and buttons that must all be held for a click to seek.
  void SetChangePositionShiftButtons(const TShiftState& v) { shiftButtons_ = v; }
  int CaptionGutter() const { return captionGutter_; }
  void SetCaptionGutter(int v);
  QColor Color() const { return color_; }
  void SetColor(const QColor& v);
  QColor CueColor() const { return cueColor_; }
  void SetCueColor(const QColor& v);
  QColor IntroColor() const { return introColor_; }
  void SetIntroColor(const QColor& v);
  QColor ProgressColor() const { return progressColor_; }
  void SetProgressColor(const QColor& v);
  TAudioProgressStyle Style() const { return style_; }
  // No repaint here; the new style shows at the next paint.
  void SetStyle(TAudioProgressStyle v) { style_ = v; }
  const TProgressElementsSet& VisibleElements() const { return visibleElements_; }
  void SetVisibleElements(const TProgressElementsSet& v);
  fid::audio::TReproductor* Player() const { return player_; }
  // Links both ways: the player is told through SetAudioProgress, and the link is dropped if the
  // player is destroyed.
  void SetPlayer(fid::audio::TReproductor* v) override;
  QColor LevelBackgroundColor() const { return levelBackgroundColor_; }
  void SetLevelBackgroundColor(const QColor& v);
  int MaxLevelValue() const { return maxLevelValue_; }
  void SetMaxLevelValue(int v);
  int MinLevelValue() const { return minLevelValue_; }
  void SetMinLevelValue(int v);
  QColor HiLevelColor() const { return hiLevelColor_; }
  void SetHiLevelColor(const QColor& v);
  QColor LowLevelColor() const { return lowLevelColor_; }
  void SetLowLevelColor(const QColor& v);
  QColor MidLevelColor() const { return midLevelColor_; }
  void SetMidLevelColor(const QColor& v);
  int HiLevelPercent() const { return hiLevelPercent_; }
  void SetHiLevelPercent(int v);
  int MidLevelPercent() const { return midLevelPercent_; }
  void SetMidLevelPercent(int v);
  int LevelsWidth() const { return levelsWidth_; }
  void SetLevelsWidth(int v);
  bool ShowWave() const { return showWave_; }
  virtual void SetShowWave(bool v);
  bool LevelBorder() const { return levelBorder_; }
  void SetLevelBorder(bool v);
  QColor WaveColor() const { return waveColor_; }
  void SetWaveColor(const QColor& v);
  TIntegerList& WaveSamples() override { return waveSamples_; }
  void SetWaveSamples(const TIntegerList& v) override;  // copies the list
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v);
  int FadeTimeMS() const { return fadeTimeMS_; }
  // Values below 1 are stored as 0.
  void SetFadeTimeMS(int v) override;
  bool PaintFadeTime() const { return paintFadeTime_; }
  void SetPaintFadeTime(bool v);
  bool PaintCueIn() const { return paintCueIn_; }
  void SetPaintCueIn(bool v);
  QColor CueInColor() const { return cueInColor_; }
  void SetCueInColor(const QColor& v);
  QColor FadeColor() const { return fadeColor_; }
  void SetFadeColor(const QColor& v);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;  // after the control's own click handling
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Called before the default seek; setting Handled stops it.
  TClickToPositionEvent OnClickToPosition;

  // Values the player writes.
  double Duration() const { return duration_; }
  void SetDuration(double segundos) override;
  double Position() const { return position_; }
  void SetPosition(double segundos) override;
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& v) override;
  const std::string& Performer() const { return performer_; }
  void SetPerformer(const std::string& v) override;
  const std::string& Author() const { return author_; }
  void SetAuthor(const std::string& v) override;
  const std::string& Code() const { return code_; }
  void SetCode(const std::string& v) override;
  double Cue() const { return cue_; }
  // Seconds counted back from the end of the item.
  void SetCue(double segundosAntesDelFinal) override;
  double Intro() const { return intro_; }
  void SetIntro(double segundos) override;
  int LeftLevel() const { return leftLevel_; }
  // Clamped into the level range.
  void SetLeftLevel(int v) override;
  int RightLevel() const { return rightLevel_; }
  void SetRightLevel(int v) override;
  // Also decides whether level changes cause a repaint.
  bool ShowAudioLevel() const override { return visibleElements_.count(veLevels) > 0; }

  // Geometry and derived state.
  virtual int ProgressWidth() const;
  virtual int OriginOffset() const { return 0; }
  virtual QRect GetLevelBarBounds(TLevelBar barra) const;
  int TimeToX(double segundos) const;
  double PercentPlayed() const;
  int ProgressX() const;
  int CueLeft() const;
  double IntroRemaining() const;
  const std::string& CueCaption() const { return cueCaption_; }
  int RowCount() const;
  int TimeRow() const;
  int CaptionTop(int fila) const;
  int CaptionLeft(const std::string& texto) const;
  std::string FitText(std::string texto) const;
  int TextWidth(const std::string& texto) const;
  // One peak per pixel column, sized to ProgressWidth() once built.
  const std::vector<int>& ScaledWave() const { return escalada_; }
  QColor DimHiLevelColor() const;
  QColor DimMidLevelColor() const;
  QColor DimLowLevelColor() const;

  // Paints the whole control; a failure drawing the cue caption is written to the
  // diagnostic file and raised again.
  void Pintar(QPainter& p);

 protected:
  virtual void PaintFrame(QPainter& p);
  virtual void PaintLevelBackground(QPainter& p);
  // Every caption goes through here; y is the top of the text.
  virtual void TextOut(QPainter& p, int x, int y, const std::string& texto);

  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Repintar();
  void RepintarNiveles();
  void PintarOnda(QPainter& p);
  void ReconstruirOnda();
  void PintarCaptions(QPainter& p);
  void PintarBarra(QPainter& p, const QRect& caja, int valor);
  void AnotarFalloCue(const std::string& mensaje);
  void Presion(QMouseEvent* e, bool doble);
  static TShiftState Estado(const QMouseEvent* e, bool doble);

  TTimeleftStyle timeleftStyle_ = tsShowRemaining;
  // A day fraction added to the position in played mode.
  TDateTime timeleftOffset_ = 0;
  bool allowChangePosition_ = true;
  // Ctrl must be held to seek by default.
  TShiftState shiftButtons_{ssCtrl};
  int captionGutter_ = 2;
  QColor color_{0xC0, 0xC0, 0xC0};
  QColor cueColor_{0xC0, 0xC0, 0xC0};
  QColor introColor_{0xC0, 0xC0, 0xC0};
  QColor progressColor_{0x00, 0xFF, 0x00};
  TAudioProgressStyle style_ = asMulti;
  // Level bars and cue time are hidden by default.
  TProgressElementsSet visibleElements_{veIntro, veCue, veTimeLeft, veIntroTimeLeft};
  fid::audio::TReproductor* player_ = nullptr;
  // Connection to the player's destroyed signal, cut on relink and in the destructor.
  QMetaObject::Connection conexionPlayer_;
  // Set while the link is being changed, to stop re-entry.
  bool enlazando_ = false;
  QColor levelBackgroundColor_{0x00, 0x00, 0x00};
  // Range of level values that SetLeftLevel and SetRightLevel clamp into.
  int maxLevelValue_ = 90;
  int minLevelValue_ = 0;
  QColor hiLevelColor_{0xFF, 0x00, 0x00};
  QColor lowLevelColor_{0x00, 0xFF, 0x00};
  QColor midLevelColor_{0xFF, 0xFF, 0x00};
  // Shares of the bar height, from the top, for the high and mid zones; the low zone takes the
  // rest.
  int hiLevelPercent_ = 25;
  int midLevelPercent_ = 10;
  int levelsWidth_ = 10;
  bool showWave_ = false;
  bool levelBorder_ = true;
  QColor waveColor_{0x00, 0x00, 0xFF};
  TIntegerList waveSamples_;
  bool ctl3D_ = true;
  // Fade length drawn as a slanted line from the cue start.
  int fadeTimeMS_ = 3000;
  bool paintFadeTime_ = true;
  bool paintCueIn_ = false;
  QColor cueInColor_{0xFF, 0x00, 0x00};
  QColor fadeColor_{0xFF, 0x00, 0x00};

  // Seconds; zero means nothing to scale.
  double duration_ = 0;
  double position_ = 0;
  // author_ and code_ are stored, while only performer and title are painted.
  std::string title_, performer_, author_, code_;
  double cue_ = 0;
  double intro_ = 0;
  int leftLevel_ = 0;
  int rightLevel_ = 0;
  // Cue time text formatted once by SetCue.
  std::string cueCaption_;
  // Cleared whenever the samples change or drawing the wave fails.
  std::vector<int> escalada_;
  bool pintandoOnda_ = false;
};
