#pragma once
// A window closed by Aceptar (after validation) or Cancelar. exec() returns mrOk or
// mrCancel; Escape presses Cancelar while that button is visible and enabled.
#include <QAction>
#include <QPushButton>

#include "forms/BtnPanelFrm.h"

// A button-panel button (81 x 28, bold) that follows the action: text, icon, enabled, visible.
QPushButton* BotonDeAccion(QAction* accion, QWidget* padre);

class TFrmOKCancel : public TFrmBtnPanel {
  Q_OBJECT
 public:
  explicit TFrmOKCancel(QWidget* owner = nullptr);

  // Buttons follow their actions: text, icon, enabled and visible are set on the action.
  QAction* actOK() const { return actOK_; }
  QAction* actCancel() const { return actCancel_; }
  QPushButton* btnAceptar() const { return btnAceptar_; }
  QPushButton* btnCancelar() const { return btnCancelar_; }

  bool CancelOnReject() const { return CancelOnReject_; }
  // When set, an Aceptar that fails validation acts as Cancelar. Returns the window.
  TFrmOKCancel* SetCancelOnReject(bool valor);

  int ModalResult() const { return result(); }

  void actOKExecute();
  void actCancelExecute();
  // Escape and closing requests go through Cancelar.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  virtual void BeforeAccept(bool& puedeCerrar);
  virtual void BeforeCancel(bool& puedeCerrar);
  virtual std::string GetRejectHeader() const;
  // Adds the reasons why the window cannot be accepted; true when it can.
  virtual bool Validate(TStringList& causas);

 private:
  QAction* actOK_;
  QAction* actCancel_;
  QPushButton* btnAceptar_;
  QPushButton* btnCancelar_;
  bool CancelOnReject_ = false;
};
