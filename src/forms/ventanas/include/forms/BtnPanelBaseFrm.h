#pragma once
// A data window with a button panel along the bottom edge; a double click in the panel's
// top-left corner leads to the debug window after the access code.
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "forms/BaseFrm.h"

class TFrmBtnPanelBase : public TFrmBase {
  Q_OBJECT
 public:
  explicit TFrmBtnPanelBase(QWidget* owner = nullptr);

  QFrame* pnlBotones() const { return pnlBotones_; }
  // The panel's row: a stretch first, so buttons appended sit at the right.
  QHBoxLayout* LayoutBotones() const { return botones_; }
  // Puts a widget into the window's column, just above the button panel.
  void AgregarArriba(QWidget* w, int estiramiento = 0);

  // The hidden debug corner, for a double click at that global position.
  void pnlBotonesDblClick(const QPoint& global);
  // Another panel whose double click runs the same handler (measured against pnlBotones).
  void AgregarEsquinaDebug(QWidget* panel);

 protected:
  bool eventFilter(QObject* objeto, QEvent* e) override;

 private:
  QVBoxLayout* columna_;
  QFrame* pnlBotones_;
  QHBoxLayout* botones_;
};
