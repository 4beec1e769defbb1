/*
 * Builds a fixed 688 by 466 window laid out as one column, with a grey 41 px button strip kept at
 * the bottom. AgregarArriba inserts content just above that strip, so widgets added later still
 * sit over the buttons. Panels passed to AgregarEsquinaDebug send their mouse events to this
 * window's filter. A left double-click near the strip's top-left corner opens the debug view at
 * once in debug mode, and otherwise only after the typed code matches CodigoDebug.
 */
#include "forms/BtnPanelBaseFrm.h"

#include <QMouseEvent>

#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

TFrmBtnPanelBase::TFrmBtnPanelBase(QWidget* owner) : TFrmBase(owner) {
  setFixedSize(688, 466);
  columna_ = new QVBoxLayout(this);
  columna_->setContentsMargins(0, 0, 0, 0);
  columna_->setSpacing(0);
  pnlBotones_ = new QFrame(this);
  pnlBotones_->setObjectName("pnlBotones");
  pnlBotones_->setFixedHeight(41);
  QPalette p = pnlBotones_->palette();
  p.setColor(QPalette::Window, QColor(210, 210, 210));
  pnlBotones_->setPalette(p);
  pnlBotones_->setAutoFillBackground(true);
  botones_ = new QHBoxLayout(pnlBotones_);
  // 11 px right margin and 6 px between buttons put two 81 px buttons at 501 and 588 of 680.
  botones_->setContentsMargins(11, 6, 11, 7);
  botones_->setSpacing(6);
  // The stretch is the strip's first item, so widgets appended after it sit at the right edge and
  // widgets inserted at lower indexes sit at the left.
  botones_->addStretch(1);
  columna_->addWidget(pnlBotones_);
  AgregarEsquinaDebug(pnlBotones_);
}

void TFrmBtnPanelBase::AgregarArriba(QWidget* w, int estiramiento) {
  // The strip's current index is looked up on every call, so each new widget lands directly above
  // the strip and the strip stays last.
  columna_->insertWidget(columna_->indexOf(pnlBotones_), w, estiramiento);
}

void TFrmBtnPanelBase::AgregarEsquinaDebug(QWidget* panel) { panel->installEventFilter(this); }

bool TFrmBtnPanelBase::eventFilter(QObject* objeto, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick && objeto->isWidgetType()) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) pnlBotonesDblClick(m->globalPosition().toPoint());
  }
  // The double-click is not consumed here; the base class's filter still decides what happens to
  // the event.
  return TFrmBase::eventFilter(objeto, e);
}

void TFrmBtnPanelBase::pnlBotonesDblClick(const QPoint& global) {
  // On a panel above the button panel the height is negative, so its whole left edge counts.
  const QPoint p = pnlBotones_->mapFromGlobal(global);
  // Only points at most 10 px right of and below the strip's top-left corner pass, so
  // double-clicks elsewhere are ignored.
  if (p.x() > 10 || p.y() > 10) return;
  if (ModoDebug()) {
    ShowDebug();
    return;
  }
  std::string codigo;
  if (PedirContrasena("Insert password", "Insert code:", codigo) && codigo == CodigoDebug())
    ShowDebug();
}
