/*
 * Provides a white panel with a grey 1 px border and 10 px rounded corners, painted over the
 * strip's grey, and a window that stretches one such panel above its button strip as the main
 * content area.
 */
#include "forms/BtnPanelFrm.h"

#include <QPainter>

TPanelRedondeado::TPanelRedondeado(QWidget* parent) : QFrame(parent) {
  // Children and layouts stay clear of the border and the corner arcs.
  setContentsMargins(6, 6, 6, 6);
}

void TPanelRedondeado::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(210, 210, 210));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(128, 128, 128), 1));
  p.setBrush(Qt::white);
  // The half-pixel inset keeps the antialiased 1 px border inside the widget instead of split
  // across its edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

TFrmBtnPanel::TFrmBtnPanel(QWidget* owner) : TFrmBtnPanelBase(owner) {
  pnlMain_ = new TPanelRedondeado(this);
  pnlMain_->setObjectName("pnlMain");
  AgregarArriba(pnlMain_, 1);
}
