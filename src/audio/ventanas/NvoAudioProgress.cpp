/*
 * A Qt widget that shows one player's state and turns clicks into seeks. It paints intro, middle
 * and cue zones, a played fill, an optional waveform, a fade line, a cue-in mark, captions and two
 * level bars. Setters store a value and call Repintar; level values call RepintarNiveles instead,
 * which repaints only while the bars show. SetPlayer links both ways with the player and is
 * guarded by enlazando_, because the player calls back while the link changes. Painting runs
 * paintEvent, then Pintar, then the Pintar* and Paint* helpers, and every x is derived from
 * ProgressWidth() and duration_. The waveform is cached in escalada_: it is cleared when the
 * samples change and rebuilt when its length no longer matches the bar width.
 */
#include "audio/NvoAudioProgress.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "audio/Reproductor.h"
#include "audio/NvoPintura.h"
#include "common/NvoCarpetas.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

using namespace nvo_pintura;

namespace {

int Redondea(double v) { return static_cast<int>(std::nearbyint(v)); }  // ties to even

// Drops the last character of a UTF-8 text, never half of one.
void QuitaUltimo(std::string& s) {
  if (s.empty()) return;
  // Bytes of the form 10xxxxxx continue a multi-byte character, so n walks back to its lead byte;
  // for text ending in the two bytes C3 A9, n stops on C3 and both bytes go.
  size_t n = s.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.erase(n);
}

// FormatDateTime and TDateTime take time as a fraction of a day, so seconds are divided by this:
// 90 s becomes 90 / 86400, about 0.00104.
constexpr double kSegundosPorDia = 86400.0;

}  // namespace

TNvoAudioProgress::TNvoAudioProgress(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted; Qt double-buffers it
  // Any change to the sample list drops the per-column peaks so the next paint rebuilds them; a
  // hidden wave needs no repaint.
  waveSamples_.OnChange([this](TIntegerList*) {
    escalada_.clear();
    if (showWave_) Repintar();
  });
}

TNvoAudioProgress::~TNvoAudioProgress() {
  // The destroyed connection captures this, so it is cut first; the player is unlinked only if it
  // still points back here, and enlazando_ makes any call it makes back into SetPlayer return at
  // once.
  disconnect(conexionPlayer_);
  if (player_ && player_->AudioProgress() == this) {
    enlazando_ = true;
    player_->SetAudioProgress(nullptr);
  }
  // Removes the change callback, which also captures this.
  waveSamples_.OnChange(nullptr);
}

void TNvoAudioProgress::Repintar() { update(); }
// Level values and colours only affect the bars, so nothing is repainted while they are hidden.
void TNvoAudioProgress::RepintarNiveles() {
  if (ShowAudioLevel()) update();
}

// ---- Settings ----

void TNvoAudioProgress::SetTimeleftStyle(TTimeleftStyle v) {
  timeleftStyle_ = v;
  Repintar();
}
void TNvoAudioProgress::SetTimeleftOffset(TDateTime v) {
  timeleftOffset_ = v;
  Repintar();
}
void TNvoAudioProgress::SetCaptionGutter(int v) {
  captionGutter_ = v;
  Repintar();
}
void TNvoAudioProgress::SetColor(const QColor& v) {
  color_ = v;
  Repintar();
}
void TNvoAudioProgress::SetCueColor(const QColor& v) {
  cueColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetIntroColor(const QColor& v) {
  introColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetProgressColor(const QColor& v) {
  progressColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetVisibleElements(const TProgressElementsSet& v) {
  visibleElements_ = v;
  Repintar();
}
void TNvoAudioProgress::SetLevelBackgroundColor(const QColor& v) {
  levelBackgroundColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetMaxLevelValue(int v) {
  maxLevelValue_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetMinLevelValue(int v) {
  minLevelValue_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetHiLevelColor(const QColor& v) {
  // An unchanged colour returns early and causes no repaint.
  if (v == hiLevelColor_) return;
  hiLevelColor_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetLowLevelColor(const QColor& v) {
  if (v == lowLevelColor_) return;
  lowLevelColor_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetMidLevelColor(const QColor& v) {
  if (v == midLevelColor_) return;
  midLevelColor_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetHiLevelPercent(int v) {
  if (v == hiLevelPercent_) return;
  hiLevelPercent_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetMidLevelPercent(int v) {
  if (v == midLevelPercent_) return;
  midLevelPercent_ = v;
  RepintarNiveles();
}
void TNvoAudioProgress::SetLevelsWidth(int v) {
  levelsWidth_ = v;
  Repintar();
}
void TNvoAudioProgress::SetShowWave(bool v) {
  showWave_ = v;
  Repintar();
}
void TNvoAudioProgress::SetLevelBorder(bool v) {
  levelBorder_ = v;
  Repintar();
}
void TNvoAudioProgress::SetWaveColor(const QColor& v) {
  waveColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetWaveSamples(const TIntegerList& v) {
  // When the caller hands back this control's own list from WaveSamples(), Assign is skipped; a
  // repaint is still asked for.
  if (&v != &waveSamples_) waveSamples_.Assign(v);
  Repintar();
}
void TNvoAudioProgress::SetCtl3D(bool v) {
  ctl3D_ = v;
  Repintar();
}
void TNvoAudioProgress::SetFadeTimeMS(int v) {
  // Zero and negative values become 0, which Pintar draws as a fade line of no width.
  fadeTimeMS_ = v < 1 ? 0 : v;
  Repintar();
}
void TNvoAudioProgress::SetPaintFadeTime(bool v) {
  paintFadeTime_ = v;
  Repintar();
}
void TNvoAudioProgress::SetPaintCueIn(bool v) {
  paintCueIn_ = v;
  Repintar();
}
void TNvoAudioProgress::SetCueInColor(const QColor& v) {
  cueInColor_ = v;
  Repintar();
}
void TNvoAudioProgress::SetFadeColor(const QColor& v) {
  fadeColor_ = v;
  Repintar();
}

// Dim colours follow the level colours at once, whether levels show or not.
QColor TNvoAudioProgress::DimHiLevelColor() const { return Atenuado(hiLevelColor_); }
QColor TNvoAudioProgress::DimMidLevelColor() const { return Atenuado(midLevelColor_); }
QColor TNvoAudioProgress::DimLowLevelColor() const { return Atenuado(lowLevelColor_); }

// ---- Player link ----

void TNvoAudioProgress::SetPlayer(fid::audio::TReproductor* v) {
  // The player calls back into this writer while the link is being changed.
  if (enlazando_ || v == player_) return;
  // enlazando_ stays set while the old and new players are told about the link, so their calls
  // back into SetPlayer return at once; player_ is switched first so those calls already see the
  // new value.
  enlazando_ = true;
  fid::audio::TReproductor* viejo = player_;
  player_ = v;
  disconnect(conexionPlayer_);
  // An old player now linked to another control is left alone.
  if (viejo && viejo->AudioProgress() == this) viejo->SetAudioProgress(nullptr);
  if (v) {
    // Clears player_ when the player object is destroyed, so painting and clicks stop using it.
    conexionPlayer_ = connect(v, &QObject::destroyed, this, [this] { player_ = nullptr; });
    v->SetAudioProgress(this);
  }
  enlazando_ = false;
  // The cue-in mark depends on the player, so the control is repainted.
  Repintar();
}

// ---- Values from the player ----

void TNvoAudioProgress::SetDuration(double segundos) {
  duration_ = segundos;
  Repintar();
}
void TNvoAudioProgress::SetPosition(double segundos) {
  position_ = segundos;
  Repintar();
}
void TNvoAudioProgress::SetTitle(const std::string& v) {
  title_ = v;
  Repintar();
}
void TNvoAudioProgress::SetPerformer(const std::string& v) {
  performer_ = v;
  Repintar();
}
void TNvoAudioProgress::SetAuthor(const std::string& v) {
  author_ = v;
  Repintar();
}
void TNvoAudioProgress::SetCode(const std::string& v) {
  code_ = v;
  Repintar();
}
void TNvoAudioProgress::SetCue(double segundosAntesDelFinal) {
  cue_ = segundosAntesDelFinal;
  try {
    // cue_ counts seconds back from the end of the item; the caption is formatted once here, kept
    // to at most 8 characters, and left empty if formatting fails.
    cueCaption_ = FormatDateTime("nn:ss.zzz", cue_ / kSegundosPorDia).substr(0, 8);
  } catch (const std::exception&) {
    cueCaption_.clear();
  }
  Repintar();
}
void TNvoAudioProgress::SetIntro(double segundos) {
  intro_ = segundos;
  Repintar();
}
void TNvoAudioProgress::SetLeftLevel(int v) {
  // The upper bound is raised to the minimum when the range is inverted, because std::clamp needs
  // lo <= hi; with 0 to 90, a value of 120 is stored as 90.
  leftLevel_ = std::clamp(v, minLevelValue_, std::max(minLevelValue_, maxLevelValue_));
  RepintarNiveles();
}
void TNvoAudioProgress::SetRightLevel(int v) {
  rightLevel_ = std::clamp(v, minLevelValue_, std::max(minLevelValue_, maxLevelValue_));
  RepintarNiveles();
}

// ---- Geometry ----

int TNvoAudioProgress::ProgressWidth() const {
  // The two level bars and 8 px of gaps come off the right: width 200 with levelsWidth_ 10 leaves
  // 200 - 20 - 8 = 172.
  return ShowAudioLevel() ? width() - 2 * levelsWidth_ - 8 : width();
}

int TNvoAudioProgress::TimeToX(double t) const {
  // With no length there is no scale, so every time maps to the left edge.
  if (duration_ <= 0) return 0;
  // Maps seconds onto the bar inside a 2 px margin at each end: width 172, length 100 s and t = 50
  // s give round(168 * 50 / 100) + 2 = 86.
  return Redondea((ProgressWidth() - 4) * t / duration_) + 2;
}

double TNvoAudioProgress::PercentPlayed() const {
  // Only an exact zero length is caught; the result is not limited to 0..100.
  return duration_ == 0 ? 0 : position_ * 100 / duration_;
}

// Computed from the current width and length, so a resize or a new length never leaves a
// stale bar.
int TNvoAudioProgress::ProgressX() const {
  // Rounded up so any progress shows: 168 px at 0.1 % gives ceil(0.168) + 2 = 3, one pixel past
  // the fill's left edge of 2 in 3D mode.
  return static_cast<int>(std::ceil((ProgressWidth() - 4) * PercentPlayed() / 100)) + 2;
}

int TNvoAudioProgress::CueLeft() const {
  const int W = ProgressWidth();
  // The cue is counted from the end: width 172, length 100 s and cue 10 s give TimeToX =
  // round(16.8) + 2 = 19, so the zone starts at 172 - 19 - 2 = 151; a hidden or unset cue leaves
  // only the last 2 px.
  if (visibleElements_.count(veCue) && cue_ > 0) return W - TimeToX(cue_) - 2;
  return W - 2;
}

double TNvoAudioProgress::IntroRemaining() const {
  // Zero once the position has passed the intro.
  return position_ <= intro_ ? intro_ - position_ : 0;
}

QRect TNvoAudioProgress::GetLevelBarBounds(TLevelBar barra) const {
  // For width 200 and 10 px bars the left bar starts at 176 and the right at 188, leaving 2 px
  // between them and 2 px at the right edge.
  const int x = barra == lbLeft ? width() - 2 * levelsWidth_ - 4 : width() - levelsWidth_ - 2;
  return QRect(x, 0, levelsWidth_, height());
}

// The time captions share one row below the names; it is counted whenever one of them can
// show, and follows the name rows actually used, so it never falls below the control.
int TNvoAudioProgress::RowCount() const {
  const bool filaTiempo = visibleElements_.count(veTimeLeft) ||
                          visibleElements_.count(veIntroTimeLeft) ||
                          visibleElements_.count(veCueTime);
  // TimeRow() - 1 is the number of name rows, 1 or 2; with the wave on, the rows are doubled so
  // the captions keep to the upper half, e.g. multi style with a title gives (2 + 1) * 2 = 6.
  const int filas = TimeRow() - 1 + (filaTiempo ? 1 : 0);
  return showWave_ ? filas * 2 : filas;
}

// Only the multi style with a title uses a second name row, which pushes the time captions to row
// 3.
int TNvoAudioProgress::TimeRow() const { return style_ == asMulti && !title_.empty() ? 3 : 2; }

int TNvoAudioProgress::CaptionTop(int fila) const {
  // r is the height of one row inside a 2 px margin at top and bottom.
  const double r = (height() - 4.0) / RowCount();
  int puntos = font().pointSize();
  // A font sized in pixels reports no point size, so one is estimated from its pixel height at 96
  // dpi: 12 px gives 9 points.
  if (puntos <= 0) puntos = QFontMetrics(font()).height() * 72 / 96;
  // Text is centred in its row by the point size and never placed above the row's top: height 60
  // with 3 rows gives r of about 18.67, and a 9-point font puts row 2 at 18 + 4 + 2 = 24.
  return static_cast<int>((fila - 1) * r) + std::max(0, static_cast<int>((r - puntos) / 2)) + 2;
}

int TNvoAudioProgress::TextWidth(const std::string& texto) const {
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(texto));
}

std::string TNvoAudioProgress::FitText(std::string texto) const {
  const int limite = ProgressWidth() - 3;
  while (!texto.empty() && TextWidth(texto) > limite) QuitaUltimo(texto);
  return texto;
}

int TNvoAudioProgress::CaptionLeft(const std::string& texto) const {
  // Centred on the bar, but no nearer the left than 3 px when the text is wider than the bar.
  return std::max(3, (ProgressWidth() - TextWidth(texto)) / 2);
}

// ---- Paint ----

void TNvoAudioProgress::paintEvent(QPaintEvent*) {
  // The painter is created outside the try so it still ends the paint when Pintar throws.
  QPainter p(this);
  try {
    Pintar(p);
  } catch (const std::exception& e) {
    // A Qt event handler must not raise: the error ends here, in the debug log.
    EscribirLog("TNvoAudioProgress.Paint: " + std::string(e.what()));
  }
}

// Layers go from back to front: background, intro, middle and cue zones, played fill, wave, fade
// line, cue-in mark, captions, and last the frame and level area.
void TNvoAudioProgress::Pintar(QPainter& p) {
  const int W = ProgressWidth(), H = height();
  p.save();
  // Covers every pixel first, as WA_OpaquePaintEvent promises Qt.
  p.fillRect(rect(), color_);  // the platform's erase
  // OriginOffset() is 0 in this class; an override shifts all later drawing.
  p.translate(OriginOffset(), OriginOffset());

  // A hidden intro gives a zone from 2 to 2, which Rellena draws as nothing.
  const int introDerecha = visibleElements_.count(veIntro) ? TimeToX(intro_) : 2;
  Rellena(p, 2, 2, introDerecha, H - 2, introColor_);
  const int cueLeft = CueLeft();
  Rellena(p, introDerecha, 2, cueLeft, H - 2, color_);
  // The cue zone reaches one pixel nearer the top and bottom than the other zones, and takes the
  // base colour while no cue is set.
  Rellena(p, cueLeft, 1, W, H - 1, cue_ > 0 ? cueColor_ : color_);

  if (PercentPlayed() > 0) {
    // A bevel takes two pixels and a plain outline one, so the played fill starts inside either.
    const int i = ctl3D_ ? 2 : 1;
    Rellena(p, i, i, ProgressX(), H - i, progressColor_);
  }

  PintarOnda(p);

  if (paintFadeTime_) {
    // The line slants from the top at the cue start down to where the fade ends, kept off the
    // frame: 3000 ms on a 100 s item in 172 px gives TimeToX(3) = 7, so it ends 7 px right of
    // cueLeft.
    const int f = fadeTimeMS_ >= 1 ? TimeToX(fadeTimeMS_ / 1000.0) : 0;
    Linea(p, {cueLeft, 0}, {std::min(cueLeft + f, W - 2), H}, fadeColor_);
  }

  // Drawn only when the linked player reports a cue-in that is enabled and above zero.
  if (paintCueIn_ && player_ && player_->CueInEnabled() && player_->CueInSecs() > 0) {
    const int x = TimeToX(player_->CueInSecs());
    Linea(p, {x, 4}, {x, H - 4}, cueInColor_);
  }

  // A throw from the cue caption restores the painter before passing on to paintEvent, which logs
  // it; the frame and level bars are skipped for that paint.
  try {
    PintarCaptions(p);
  } catch (...) {
    p.restore();
    throw;
  }

  // Drawn after the zones and wave so nothing covers the border.
  PaintFrame(p);
  PaintLevelBackground(p);
  if (ShowAudioLevel()) {
    PintarBarra(p, GetLevelBarBounds(lbLeft), leftLevel_);
    PintarBarra(p, GetLevelBarBounds(lbRight), rightLevel_);
  }
  p.restore();
}

void TNvoAudioProgress::PaintFrame(QPainter& p) {
  const int W = ProgressWidth(), H = height();
  // The outline spans W + 1 pixels because Contorno's right edge is exclusive, which puts its
  // right line at x = W.
  if (ctl3D_)
    Bisel(p, W, H, false);
  else
    Contorno(p, 0, 0, W + 1, H, Qt::black);
}

void TNvoAudioProgress::PaintLevelBackground(QPainter& p) {
  // The level area starts just right of the frame; with the bars hidden ProgressWidth() equals
  // width() and the rectangle is empty.
  Rellena(p, ProgressWidth() + 1, 0, width(), height(), levelBackgroundColor_);
}

void TNvoAudioProgress::TextOut(QPainter& p, int x, int y, const std::string& texto) {
  // y is the top of the text while drawText takes the baseline, so the ascent is added.
  p.drawText(x, y + QFontMetrics(font()).ascent(), QString::fromStdString(texto));
}

void TNvoAudioProgress::PintarCaptions(QPainter& p) {
  const int W = ProgressWidth();
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.setBrush(Qt::NoBrush);

  if (style_ == asMulti) {
    TextOut(p, CaptionLeft(performer_), CaptionTop(1), FitText(performer_));
    TextOut(p, CaptionLeft(title_), CaptionTop(2), FitText(title_));
  } else {
    // The dash goes in only when both parts are present.
    const std::string s =
        performer_ + (!performer_.empty() && !title_.empty() ? " - " : "") + title_;
    TextOut(p, CaptionLeft(s), CaptionTop(1), FitText(s));
  }

  const int fila = TimeRow();
  double valor = 0;
  std::string tiempo, intro;
  try {
    // Remaining mode shows length minus position; played mode shows the position plus
    // TimeleftOffset, both as day fractions for FormatDateTime.
    valor = timeleftStyle_ == tsShowRemaining ? (duration_ - position_) / kSegundosPorDia
                                              : position_ / kSegundosPorDia + timeleftOffset_;
    tiempo = FormatDateTime("hh:nn:ss.zzz", valor).substr(0, 10);
    intro = FormatDateTime("nn:ss.zzz", IntroRemaining() / kSegundosPorDia).substr(0, 7);
  } catch (const std::exception&) {
    tiempo.clear();
    intro.clear();
    // A failed format zeroes valor so the main time caption is not drawn.
    valor = 0;
  }
  // Nothing is shown at zero or below, e.g. once the remaining time runs out.
  if (visibleElements_.count(veTimeLeft) && valor > 0)
    TextOut(p, CaptionLeft(tiempo), CaptionTop(fila), tiempo);
  // The intro countdown sits at the left, the main time in the centre and the cue time at the
  // right, all on the time row.
  if (visibleElements_.count(veIntroTimeLeft) && IntroRemaining() > 0 && intro_ > 0)
    TextOut(p, 4, CaptionTop(fila), intro);
  if (visibleElements_.count(veCueTime) && cue_ > 0) {
    try {
      // Right-aligned 4 px inside the bar's right edge; a failure is written to the log file and
      // raised again to Pintar.
      TextOut(p, W - 4 - TextWidth(cueCaption_), CaptionTop(fila), cueCaption_);
    } catch (const std::exception& e) {
      AnotarFalloCue(e.what());
      throw;
    }
  }
}

void TNvoAudioProgress::AnotarFalloCue(const std::string& mensaje) {
  // Appends one record to a log named after the executable in the state-files folder, creating the
  // folder first: a time stamp, the message, a fixed line naming the failing call, the values it
  // used and a separator.
  const std::string carpeta = CarpetaDeArchivos(TArchivosDe::Estado);
  CrearCarpetas(carpeta);
  std::ofstream f(carpeta + NombreDelEjecutable() + ".log", std::ios::app);
  f << FormatDateTime("dd/mm/yyyy hh:nn:ss", Ahora()) << '\n'
    << mensaje << '\n'
    << "textout(ProgressWidth - 4 - Canvas.TextWidth(FCueCaption),lCaptionTop(lTimeRow),"
       "FCueCaption);\n"
    << "ProgressWidth: " << ProgressWidth() << '\n'
    << "FCueCaption: " << cueCaption_ << '\n'
    << "lTimeRow: " << TimeRow() << '\n'
    << "------------------------\n";
}

// Reduces the samples to one peak per pixel column of the bar, so the cache ends up with exactly
// ProgressWidth() entries.
void TNvoAudioProgress::ReconstruirOnda() {
  const int W = ProgressWidth();
  const int c = waveSamples_.Count();
  const auto& muestras = waveSamples_.Valores();
  escalada_.assign(static_cast<size_t>(std::max(W, 0)), 0);
  if (W <= 0) return;
  // ratio is samples per column, and column j reads samples int((j - 1) * ratio) + 1 to int(j *
  // ratio): 1000 over 200 columns gives 1..5, 6..10 and so on; with 100 over 200, lo is pulled
  // down to hi and one sample can fill two columns.
  const double ratio = static_cast<double>(c) / W;
  for (int j = 1; j <= W; ++j) {
    const int hi = std::min(static_cast<int>((j * ratio)), c - 1);
    const int lo = std::max(std::min(static_cast<int>((j - 1) * ratio) + 1, hi), 0);
    // Peaks start at 0, so negative samples count as 0.
    int pico = 0;
    for (int k = lo; k <= hi; ++k) pico = std::max(pico, static_cast<int>(muestras[k]));
    escalada_[static_cast<size_t>(j - 1)] = pico;
  }
}

void TNvoAudioProgress::PintarOnda(QPainter& p) {
  // pintandoOnda_ stops a nested call from drawing the wave again while one is under way.
  if (!showWave_ || pintandoOnda_) return;
  pintandoOnda_ = true;
  try {
    const int W = ProgressWidth(), H = height();
    if (waveSamples_.Count() > 0) {
      // A width change (a resize, or bars shown or hidden) or a cleared cache triggers a rebuild.
      if (static_cast<int>(escalada_.size()) != W) ReconstruirOnda();
      const int m = escalada_.empty() ? 0 : *std::max_element(escalada_.begin(), escalada_.end());
      const int n = static_cast<int>(escalada_.size());
      for (int i = 0; i < n; ++i) {
        int x = 0, y = 0;
        if (m != 0 && n != 0) {
          x = (W * i) / n;
          // The tallest peak m reaches half the height: H 60, m 200 and a peak of 100 give y = 60
          // - 100 * 30 / 200 = 45, a line from the bottom up to 45.
          y = H - (escalada_[static_cast<size_t>(i)] * (H / 2)) / m;
        }
        Linea(p, {x, H}, {x, y}, waveColor_);
      }
    }
  } catch (...) {
    // Drawn again from the samples on the next paint.
    escalada_.clear();
  }
  pintandoOnda_ = false;
}

// A vertical meter with the high zone at the top, then mid, then low down to the bottom; each zone
// is drawn dim and lit from the level's height down, or fully lit once the value passes the zone's
// lower bound.
void TNvoAudioProgress::PintarBarra(QPainter& p, const QRect& caja, int v) {
  const int x = caja.x(), y = caja.y(), w = caja.width(), h = caja.height();
  const int B = levelBorder_ ? 1 : 0;
  const int R = maxLevelValue_ - minLevelValue_;
  const int q = v - minLevelValue_;
  const int izq = x + B, der = x + w - B, arriba = y + B, abajo = y + h - B;
  // Zone ends are shares of the inner height: 25 % and 10 % with h 100 and a border give hiEnd = y
  // + 1 + round(24.5) = y + 25 and midEnd = y + 1 + round(34.3) = y + 35.
  const int hiEnd =
      hiLevelPercent_ > 0 ? y + B + Redondea((h - 2.0 * B) * hiLevelPercent_ / 100) : y + B;
  const int midEnd =
      midLevelPercent_ > 0
          ? y + B + Redondea((h - 2.0 * B) * (hiLevelPercent_ + midLevelPercent_) / 100)
          : hiEnd;
  // lit is the top of the lit part: range 0..90 and value 45 put it at y + 1 + 100 - 49 = y + 52;
  // an empty range lights from the top.
  const int lit = R > 0 ? y + B + h - Redondea((h - 2.0 * B) * q / R) : y + B;
  // The same bounds in value units: 90 * 75 % = 67.5 and 90 * 65 % = 58.5 with those shares.
  const double tHigh = (100.0 - hiLevelPercent_) * R / 100;
  const double tMid = (100.0 - hiLevelPercent_ - midLevelPercent_) * R / 100;

  if (levelBorder_) Contorno(p, x, y, x + w, y + h, Qt::black);

  // Value 45 is below 58.5, so the low zone is drawn dim and then lit from y + 52 down.
  if (q >= tMid) {
    Rellena(p, izq, midEnd, der, abajo, lowLevelColor_);
  } else {
    Rellena(p, izq, midEnd, der, abajo, DimLowLevelColor());
    if (q > 0) Rellena(p, izq, lit, der, abajo, lowLevelColor_);
  }
  if (q >= tHigh) {
    Rellena(p, izq, hiEnd, der, midEnd, midLevelColor_);
  } else {
    Rellena(p, izq, hiEnd, der, midEnd, DimMidLevelColor());
    if (q > tMid) Rellena(p, izq, lit, der, midEnd, midLevelColor_);
  }
  // The high zone is fully lit only at the maximum.
  if (q >= R) {
    Rellena(p, izq, arriba, der, hiEnd, hiLevelColor_);
  } else {
    Rellena(p, izq, arriba, der, hiEnd, DimHiLevelColor());
    if (q >= tHigh) Rellena(p, izq, lit, der, hiEnd, hiLevelColor_);
  }
}

// ---- Mouse ----

TShiftState TNvoAudioProgress::Estado(const QMouseEvent* e, bool doble) {
  TShiftState s;
  const auto mods = e->modifiers();
  if (mods & Qt::ShiftModifier) s.insert(ssShift);
  if (mods & Qt::AltModifier) s.insert(ssAlt);
  if (mods & Qt::ControlModifier) s.insert(ssCtrl);
  // On a release Qt no longer lists the released button in buttons(), so button() is added to keep
  // it in the state.
  const auto botones = e->buttons() | e->button();
  if (botones & Qt::LeftButton) s.insert(ssLeft);
  if (botones & Qt::RightButton) s.insert(ssRight);
  if (botones & Qt::MiddleButton) s.insert(ssMiddle);
  if (doble) s.insert(ssDouble);
  return s;
}

void TNvoAudioProgress::Presion(QMouseEvent* e, bool doble) {
  const TShiftState estado = Estado(e, doble);
  const int x = static_cast<int>(std::floor(e->position().x()));
  // Every key or button in shiftButtons_ must be held; an empty set lets any click through.
  const bool teclas = std::all_of(shiftButtons_.begin(), shiftButtons_.end(),
                                  [&](TShiftStateItem i) { return estado.count(i) > 0; });
  if (allowChangePosition_ && teclas) {
    // The click's x becomes seconds over the bar's inner width: x 86 with 168 px and 100 s gives
    // about 51.2 s.
    const double nueva = x * duration_ / (ProgressWidth() - 4);
    bool handled = false;
    // A handler that sets handled takes over the click, and the player is not moved.
    if (OnClickToPosition)
      OnClickToPosition(this, position_, nueva, duration_, e->button(), handled);
    if (!handled && player_) {
      // Left seeks to the clicked time; right jumps half a second before the cue zone, e.g. 180 s
      // with a 10 s cue gives 169.5 s.
      if (e->button() == Qt::LeftButton)
        player_->SetPosition(nueva);
      else if (e->button() == Qt::RightButton)
        player_->SetPosition(player_->Duration() - (player_->Cue() + 0.5));
    }
  }
  // Reported for every press, whether or not a seek happened.
  if (OnMouseDown)
    OnMouseDown(this, e->button(), estado, x, static_cast<int>(std::floor(e->position().y())));
}

void TNvoAudioProgress::mousePressEvent(QMouseEvent* e) {
  Presion(e, false);
  QWidget::mousePressEvent(e);
}

void TNvoAudioProgress::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click goes through the same seek path with ssDouble set, then OnDblClick fires.
  Presion(e, true);
  if (OnDblClick) OnDblClick(this);
}

void TNvoAudioProgress::mouseReleaseEvent(QMouseEvent* e) {
  QWidget::mouseReleaseEvent(e);
  const QPoint punto = e->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, e->button(), Estado(e, false), punto.x(), punto.y());
  // OnClick needs a left release inside the widget, so dragging out before letting go is not a
  // click.
  if (e->button() == Qt::LeftButton && rect().contains(punto) && OnClick) OnClick(this);
}

void TNvoAudioProgress::mouseMoveEvent(QMouseEvent* e) {
  // Without mouse tracking, Qt sends moves only while a button is held.
  QWidget::mouseMoveEvent(e);
  const QPoint punto = e->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, Estado(e, false), punto.x(), punto.y());
}
