/*
 * Declares a Qt widget that shows one level between a minimum and a maximum as a bar, drawn
 * horizontally or vertically, with a border style and three colour zones whose sizes come from the
 * hi and mid percentages. Each setter takes one property. The Dim colours have no setter and are
 * changed only inside the class. Pintar draws with a painter supplied by the caller. Mouse release
 * and double click are handled by overrides, and OnClick and OnDblClick are public callbacks that
 * receive the widget as sender.
 */
#pragma once
// One audio level as a segmented bar with a low, a middle and a high colour zone.
#include <QColor>
#include <QWidget>
#include <functional>

#include "audio/NvoAudioEnlaces.h"

enum TLevelStyle { lsHorizontal, lsVertical };
enum TBorderStyle { bsLowered, bsRaised, bsFlat, bsNone };

class TNvoLevel : public QWidget, public INvoLevel {
 public:
  using TNotifyEvent = std::function<void(TNvoLevel* sender)>;

  explicit TNvoLevel(QWidget* parent = nullptr);  // 15 × 100

  int TickHeight() const { return tickHeight_; }
  void SetTickHeight(int v);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  int Level() const { return level_; }
  // Overrides INvoLevel, so code holding only the interface sets the level through this.
  void SetLevel(int v) override;
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v);
  int MinValue() const override { return minValue_; }
  void SetMinValue(int v);
  QColor HiLevelColor() const { return hiColor_; }
  void SetHiLevelColor(const QColor& v);
  QColor LowLevelColor() const { return lowColor_; }
  void SetLowLevelColor(const QColor& v);
  QColor MidLevelColor() const { return midColor_; }
  void SetMidLevelColor(const QColor& v);
  int HiLevelPercent() const { return hiPercent_; }
  void SetHiLevelPercent(int v);
  int MidLevelPercent() const { return midPercent_; }
  void SetMidLevelPercent(int v);
  TLevelStyle Style() const { return style_; }
  void SetStyle(TLevelStyle v);

  QColor DimHiLevelColor() const { return dimHi_; }
  QColor DimMidLevelColor() const { return dimMid_; }
  QColor DimLowLevelColor() const { return dimLow_; }
  int Inset() const;  // B: 2 lowered or raised, 1 flat, 0 none

  // Empty by default; assign any callable that takes the sending widget.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  void Pintar(QPainter& p);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void Atenuar();

  int tickHeight_ = 0;
  TBorderStyle borderStyle_ = bsLowered;
  int level_ = 0;
  // The defaults give a range of 0 to 90 with level 0, drawn as a vertical, lowered bar.
  int maxValue_ = 90;
  int minValue_ = 0;
  QColor hiColor_{0xFF, 0x00, 0x00};
  QColor lowColor_{0x00, 0xFF, 0x00};
  QColor midColor_{0xFF, 0xFF, 0x00};
  // Readable only through the Dim accessors; no public setter changes them.
  QColor dimHi_, dimMid_, dimLow_;
  int hiPercent_ = 25;
  int midPercent_ = 20;
  TLevelStyle style_ = lsVertical;
};
