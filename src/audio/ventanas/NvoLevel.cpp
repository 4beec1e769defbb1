/*
 * A stand-alone level meter that draws the same three-zone bar as the progress control, vertically
 * or horizontally. The bar sits inside a chosen border and can carry tick lines. Dim colours are
 * cached and rebuilt by Atenuar whenever a zone colour changes, and the setters keep level_ within
 * the min..max range. Painting measures each zone as a distance from the bar's high end, and one
 * lambda places it for either orientation.
 */
#include "audio/NvoLevel.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "audio/NvoPintura.h"

using namespace nvo_pintura;

namespace {
int Redondea(double v) { return static_cast<int>(std::nearbyint(v)); }  // ties to even
}  // namespace

TNvoLevel::TNvoLevel(QWidget* parent) : QWidget(parent) {
  // Starts as a 15 by 100 pixel strip.
  resize(15, 100);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Pintar reads only the cached dim colours, so they are filled in from the default colours here.
  Atenuar();
}

void TNvoLevel::Atenuar() {
  dimHi_ = Atenuado(hiColor_);
  dimMid_ = Atenuado(midColor_);
  dimLow_ = Atenuado(lowColor_);
}

void TNvoLevel::SetTickHeight(int v) {
  if (v == tickHeight_) return;
  tickHeight_ = v;
  update();
}

void TNvoLevel::SetBorderStyle(TBorderStyle v) {
  if (v == borderStyle_) return;
  borderStyle_ = v;
  update();
}

void TNvoLevel::SetLevel(int v) {
  // The check runs before clamping, so repeating an out-of-range value still repaints.
  if (v == level_) return;
  level_ = std::clamp(v, minValue_, maxValue_);
  update();
}

// The level is brought into the range after the range itself is settled, so it never lies
// outside it.
void TNvoLevel::SetMaxValue(int v) {
  // With min 10, a max of 5 is stored as 10.
  maxValue_ = std::max(v, minValue_);
  level_ = std::clamp(level_, minValue_, maxValue_);
  update();
}

void TNvoLevel::SetMinValue(int v) {
  minValue_ = std::min(v, maxValue_);
  level_ = std::clamp(level_, minValue_, maxValue_);
  update();
}

void TNvoLevel::SetHiLevelColor(const QColor& v) {
  hiColor_ = v;
  Atenuar();
  update();
}
void TNvoLevel::SetLowLevelColor(const QColor& v) {
  lowColor_ = v;
  Atenuar();
  update();
}
void TNvoLevel::SetMidLevelColor(const QColor& v) {
  midColor_ = v;
  Atenuar();
  update();
}
void TNvoLevel::SetHiLevelPercent(int v) {
  hiPercent_ = v;
  update();
}
void TNvoLevel::SetMidLevelPercent(int v) {
  midPercent_ = v;
  update();
}
void TNvoLevel::SetStyle(TLevelStyle v) {
  style_ = v;
  update();
}

// Pixels the border takes on each side; bars and ticks are drawn inside them.
int TNvoLevel::Inset() const {
  switch (borderStyle_) {
    case bsLowered:
    case bsRaised:
      return 2;
    case bsFlat:
      return 1;
    case bsNone:
      return 0;
  }
  // Reached only for a value outside the enum.
  return 0;
}

void TNvoLevel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Pintar(p);
}

void TNvoLevel::Pintar(QPainter& p) {
  const int W = width(), H = height(), B = Inset();
  const bool vertical = style_ == lsVertical;
  const int L = vertical ? H : W;
  const int R = maxValue_ - minValue_;
  const int q = level_ - minValue_;

  // Background first, as the opaque-paint attribute leaves erasing to the widget.
  p.fillRect(rect(), palette().color(backgroundRole()));

  // Distances along the bar, measured from its high end (the top, or the right end).
  const int hiEnd = hiPercent_ > 0 ? Redondea((L - 2.0 * B) * hiPercent_ / 100) + B : B;
  const int midEnd =
      midPercent_ > 0 ? Redondea((L - 2.0 * B) * (hiPercent_ + midPercent_) / 100) + B : hiEnd;
  // A full value gives B and an empty one L + B: height 100, inset 2, range 90 and value 45 give
  // 100 - 48 + 2 = 54.
  const int lit = R > 0 ? L - Redondea((L - 2.0 * B) * q / R) + B : B;
  const double tHigh = (100.0 - hiPercent_) * R / 100;
  const double tMid = (100.0 - hiPercent_ - midPercent_) * R / 100;

  switch (borderStyle_) {
    case bsLowered:
      Bisel(p, W, H, false);
      break;
    case bsRaised:
      Bisel(p, W, H, true);
      break;
    case bsFlat:
      Contorno(p, 0, 0, W, H, Qt::black);
      break;
    case bsNone:
      break;
  }

  // A stretch [d0, d1) of distances from the high end, across the bar inside the inset.
  auto tramo = [&](int d0, int d1, const QColor& c) {
    if (vertical)
      Rellena(p, B, d0, W - B, d1, c);
    else
      Rellena(p, W - d1, B, W - d0, H - B, c);
  };
  const int finBajo = L - B;

  if (q >= tMid) {
    tramo(midEnd, finBajo, lowColor_);
  } else {
    tramo(midEnd, finBajo, dimLow_);
    if (q > 0) tramo(lit, finBajo, lowColor_);
  }
  if (q >= tHigh) {
    tramo(hiEnd, midEnd, midColor_);
  } else {
    tramo(hiEnd, midEnd, dimMid_);
    if (q > tMid) tramo(lit, midEnd, midColor_);
  }
  if (q >= R) {
    tramo(B, hiEnd, hiColor_);
  } else {
    tramo(B, hiEnd, dimHi_);
    if (q >= tHigh) tramo(lit, hiEnd, hiColor_);
  }

  // A black line every tickHeight_ + 1 pixels, so a tick height of 2 puts them 3 px apart; a
  // vertical bar counts up from its inner bottom row, while a horizontal one uses x values
  // divisible by the step.
  if (tickHeight_ > 0) {
    const int paso = tickHeight_ + 1;
    if (vertical) {
      for (int y = H - 1 - B; y >= B; --y)
        if ((H - 1 - B - y) % paso == 0) Linea(p, {B, y}, {W - B, y}, Qt::black);
    } else {
      for (int x = B; x <= W - 1 - B; ++x)
        if (x % paso == 0) Linea(p, {x, B}, {x, H - B}, Qt::black);
    }
  }
}

void TNvoLevel::mouseReleaseEvent(QMouseEvent* e) {
  QWidget::mouseReleaseEvent(e);
  // A left release inside the widget counts as a click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick(this);
}

void TNvoLevel::mouseDoubleClickEvent(QMouseEvent* e) {
  QWidget::mouseDoubleClickEvent(e);
  if (OnDblClick) OnDblClick(this);
}
