#pragma once
// A button-panel window whose main area is a rounded panel.
#include <QFrame>

#include "forms/BtnPanelBaseFrm.h"

// White panel with a grey border and rounded corners on the button panel's grey.
class TPanelRedondeado : public QFrame {
  Q_OBJECT
 public:
  explicit TPanelRedondeado(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class TFrmBtnPanel : public TFrmBtnPanelBase {
  Q_OBJECT
 public:
  explicit TFrmBtnPanel(QWidget* owner = nullptr);
  // The window's content goes here (give it a layout).
  TPanelRedondeado* pnlMain() const { return pnlMain_; }

 private:
  TPanelRedondeado* pnlMain_;
};
