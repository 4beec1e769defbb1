/*
 * Builds a fixed-size modal dialog of developer tools: a query browser over the inspected form's
 * open connections, a modeless dataset viewer for that form and a data module, and a switch for
 * the global debug mode. AbrirVentanaDebug creates it, hands it the data module that owns the
 * default connection and the calling widget, and runs it modally. On its first non-spontaneous
 * show, and only outside debug mode, a warning is posted to run once the dialog's loop is going;
 * answering Cancel closes the dialog. Dataset viewers stay its children while it lives and become
 * top-level windows when it is destroyed.
 */
#include "forms/DebugFrm.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/NvoDialogos.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/QryBrowserFrm.h"
#include "forms/ViewDatasetFrm.h"

namespace {

const char* kAviso =
    "P E L I G R O - - - - P E L I G R O - - - - P E L I G R O\r\n\r\n"
    "Estra es una herramienta que debe de ser utilizada única y exclusivamente por los "
    "desarrolladores de Soluciones Norvo y puede inutilizar totalmente el sistema.\r\n\r\n"
    "Si usted no pertenece a Soluciones presione inmediatamente el botón\r\n\r\n"
    "CANCELAR\r\n\r\n"
    "para regresar al sistema de manera segura.\r\n\r\n"
    "Gracias.";

// Gives every tool button the same 387x41 bold look; autoDefault is off so pressing Enter in the
// dialog does not fire a tool.
QPushButton* Boton(QWidget* padre, const char* nombre, const QString& texto) {
  auto* b = new QPushButton(texto, padre);
  b->setObjectName(nombre);
  b->setFixedSize(387, 41);
  b->setAutoDefault(false);
  QFont f("MS Sans Serif");
  f.setBold(true);
  b->setFont(f);
  return b;
}

}  // namespace

TFrmDebug::TFrmDebug(QWidget* owner) : QDialog(owner) {
  setObjectName("FrmDebug");
  setWindowTitle("P E L I G R O - - - P E L I G R O");
  setFixedSize(405, 263);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(9, 9, 9, 0);
  lay->setSpacing(7);
  btnQueryBrowser = Boton(this, "btnQueryBrowser", "Query Browser");
  btnViewDataset = Boton(this, "btnViewDataset", "Ver dataset de la forma");
  BtnResetIniGrid = Boton(this, "BtnResetIniGrid", "Resetear Ini de propiedades de grid");
  // The caption is read from the mode once, at construction; btnToogleDebugClick closes the dialog
  // right after switching, so the caption is never shown stale.
  btnToogleDebug =
      Boton(this, "btnToogleDebug", ModoDebug() ? "Desactivar modo debug" : "Activar modo debug");
  for (QPushButton* b : {btnQueryBrowser, btnViewDataset, BtnResetIniGrid, btnToogleDebug})
    lay->addWidget(b);
  // The stretch pushes the Close panel to the bottom of the fixed-height dialog.
  lay->addStretch(1);
  auto* pnlBotones = new QFrame(this);
  pnlBotones->setObjectName("pnlBotones");
  pnlBotones->setFixedHeight(41);
  auto* fila = new QHBoxLayout(pnlBotones);
  fila->setContentsMargins(0, 6, 0, 7);
  fila->addStretch(1);
  btnCancelar = new QPushButton("Cerrar", pnlBotones);
  btnCancelar->setObjectName("btnCancelar");
  btnCancelar->setAutoDefault(false);
  fila->addWidget(btnCancelar);
  lay->addWidget(pnlBotones);

  connect(btnQueryBrowser, &QPushButton::clicked, this, [this] { btnQueryBrowserClick(); });
  connect(btnViewDataset, &QPushButton::clicked, this, [this] { btnViewDatasetClick(); });
  connect(BtnResetIniGrid, &QPushButton::clicked, this, [this] { BtnResetIniGridClick(); });
  connect(btnToogleDebug, &QPushButton::clicked, this, [this] { btnToogleDebugClick(); });
  // Close and reject both end with mrCancel, so the caller of exec cannot tell them apart.
  connect(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// setParent hides a widget and may move it, so each viewer's geometry is saved before the reparent
// and restored after it, and show is called again.
TFrmDebug::~TFrmDebug() {
  // Dataset viewers opened from here outlive this window: they become windows of their own.
  for (auto* v : findChildren<TFrmViewDataset*>(Qt::FindDirectChildrenOnly)) {
    const QRect lugar = v->geometry();
    v->setParent(nullptr, v->windowFlags());
    v->setGeometry(lugar);
    v->show();
  }
}

// Esc and the title-bar close go through here, giving the same result as the Close button.
void TFrmDebug::reject() { done(mrCancel); }

void TFrmDebug::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The warning comes once the window is up, so Cancel can end its modal run.
  if (!e->spontaneous() && !avisado_) {
    avisado_ = true;
    // The zero-delay timer runs FormShow after showEvent returns, once the dialog's own exec loop
    // is running, so done() there ends that loop.
    QTimer::singleShot(0, this, [this] { FormShow(); });
  }
}

void TFrmDebug::FormShow() {
  if (ModoDebug()) return;
  if (Dialogos().Mensaje(TTipoMensaje::Error, windowTitle().toStdString(), kAviso,
                         TBotones::OkCancel) == mrCancel)
    done(mrCancel);
}

void TFrmDebug::btnQueryBrowserClick() {
  // Runs modally on the stack; only connections that report Connected are offered, and with no
  // inspected form the browser gets none.
  TFrmQryBrowser b;
  if (InspectedForm_ != nullptr)
    for (auto* c : InspectedForm_->findChildren<TZConnection*>())
      if (c->Connected()) b.AddConnection(c);
  b.exec();
}

void TFrmDebug::btnViewDatasetClick() {
  if (InspectedForm_ == nullptr) return;
  // A child window of this one, so the modal debug window does not block it.
  auto* v = new TFrmViewDataset(this);
  v->SetInspectedForm(InspectedForm_);
  if (DataModule_ != nullptr)
    v->AddDatasetsOf(DataModule_, DataModule_->objectName().toStdString() + ".");
  v->SetModeless(true);
  v->show();
}

void TFrmDebug::btnToogleDebugClick() {
  PonerModoDebug(!ModoDebug());
  done(mrCancel);
}

// Returns the exec result; the data module is set only when the default connection exists and has
// a parent.
int AbrirVentanaDebug(QWidget* llamador) {
  TFrmDebug w;
  if (TZConnection* c = DefaultConnection(); c != nullptr && c->parent() != nullptr)
    w.SetDataModule(c->parent());
  w.SetInspectedForm(llamador);
  return w.exec();
}
