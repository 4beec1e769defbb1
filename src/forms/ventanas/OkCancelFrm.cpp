/*
 * Builds an OK/Cancel dialog on a button panel, with both buttons driven by actions.
 * `BotonDeAccion` makes each button follow its action's text, icon, enabled state and visibility
 * changes, and clicking the button triggers the action. Accepting runs `Validate`, then the
 * `BeforeAccept` hook, then `done(mrOk)`. A rejection either cancels or lists its causes under
 * `GetRejectHeader`. The Cancel button, Escape and `reject` all reach `actCancel_`, then
 * `BeforeCancel`, then `done(mrCancel)`. The four virtual hooks default to accepting and closing.
 */
#include "forms/OkCancelFrm.h"

#include <QKeyEvent>
#include <QStyle>
#include <memory>

#include "common/NvoDialogos.h"

// Creates a button owned by `padre` that mirrors `accion` through its `changed` signal.
QPushButton* BotonDeAccion(QAction* accion, QWidget* padre) {
  auto* b = new QPushButton(padre);
  b->setFixedSize(81, 28);
  QFont f("MS Sans Serif");
  f.setBold(true);
  b->setFont(f);
  QPalette p = b->palette();
  p.setColor(QPalette::Button, QColor(210, 210, 210));
  b->setPalette(p);
  // Enter belongs to the grids (a double click there), never to these buttons.
  b->setAutoDefault(false);
  b->setDefault(false);
  // Visibility is copied only when the action's changes, so hiding the button itself holds.
  auto visible = std::make_shared<bool>(accion->isVisible());
  auto copiar = [b, accion, visible] {
    b->setText(accion->text());
    b->setIcon(accion->icon());
    b->setEnabled(accion->isEnabled());
    if (accion->isVisible() != *visible) {
      *visible = accion->isVisible();
      b->setVisible(*visible);
    }
  };
  copiar();
  // The button is the connection's context object, so the copying stops once the button is
  // destroyed.
  QObject::connect(accion, &QAction::changed, b, copiar);
  QObject::connect(b, &QPushButton::clicked, accion, &QAction::trigger);
  return b;
}

TFrmOKCancel::TFrmOKCancel(QWidget* owner) : TFrmBtnPanel(owner) {
  setFixedSize(680, 458);
  // No title-bar buttons: the window closes through its own buttons only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  actOK_ = new QAction(style()->standardIcon(QStyle::SP_DialogOkButton), "&Aceptar", this);
  actOK_->setObjectName("actOK");
  actCancel_ = new QAction(style()->standardIcon(QStyle::SP_DialogCancelButton), "&Cancelar", this);
  actCancel_->setObjectName("actCancel");
  connect(actOK_, &QAction::triggered, this, [this] { actOKExecute(); });
  connect(actCancel_, &QAction::triggered, this, [this] { actCancelExecute(); });
  btnAceptar_ = BotonDeAccion(actOK_, pnlBotones());
  btnAceptar_->setObjectName("btnAceptar");
  btnCancelar_ = BotonDeAccion(actCancel_, pnlBotones());
  btnCancelar_->setObjectName("btnCancelar");
  LayoutBotones()->addWidget(btnAceptar_);
  LayoutBotones()->addWidget(btnCancelar_);
}

// Returns `this` so the call can be chained right after construction.
TFrmOKCancel* TFrmOKCancel::SetCancelOnReject(bool valor) {
  CancelOnReject_ = valor;
  return this;
}

// If `Validate` fails with `CancelOnReject_` set, the dialog closes as a cancel with no message.
// If it fails with no causes and that flag is clear, nothing is shown and the dialog stays open.
void TFrmOKCancel::actOKExecute() {
  TStringList causas;
  if (Validate(causas)) {
    bool puedeCerrar = true;
    // An override can set the flag to false to keep the dialog open after a valid entry.
    BeforeAccept(puedeCerrar);
    if (puedeCerrar) done(mrOk);
  } else if (CancelOnReject_) {
    actCancelExecute();
  } else if (!causas.empty()) {
    std::string texto;
    UneLineas(causas, texto);
    MensajeError(GetRejectHeader() + "\r\n\r\n" + texto);
  }
}

void TFrmOKCancel::actCancelExecute() {
  bool puedeCerrar = true;
  BeforeCancel(puedeCerrar);
  if (puedeCerrar) done(mrCancel);
}

// Replaces `QDialog::reject`, so closing by Escape never bypasses `BeforeCancel`. With the cancel
// button hidden or disabled, Escape does nothing.
void TFrmOKCancel::reject() {
  // As the window's cancel button: it only answers while it can be pressed.
  if (btnCancelar_->isVisibleTo(this) && btnCancelar_->isEnabled() && actCancel_->isEnabled())
    actCancel_->trigger();
}

void TFrmOKCancel::keyPressEvent(QKeyEvent* e) {
  // Escape with any modifier held falls through to the base handling.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    reject();
    return;
  }
  TFrmBtnPanel::keyPressEvent(e);
}

// Default hooks leave the flag true, so the dialog closes.
void TFrmOKCancel::BeforeAccept(bool&) {}
void TFrmOKCancel::BeforeCancel(bool&) {}

std::string TFrmOKCancel::GetRejectHeader() const {
  return "No es posible aceptar por las siguientes causas:";
}

// Default validation accepts every entry and adds no causes.
bool TFrmOKCancel::Validate(TStringList&) { return true; }
