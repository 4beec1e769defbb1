/*
 * Base dialog for the program's windows. Its constructor sets a shared look, takes the default
 * connection and installs an application-wide key filter that passes key releases inside the
 * window to FormKeyUp. It counts created and shown windows per class in a global table, holding
 * each window in a pending list until its class name is final. showEvent and hideEvent drive the
 * shown count and restore or store grid header layouts in a per-user INI file, under a group built
 * from RutaConfVisual and the class name. It also keeps at most one embedded window and offers
 * query helpers that fall back to the default connection.
 */
#include "forms/BaseFrm.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"
#include "forms/DebugFrm.h"
#include "forms/NvoDataSetModel.h"

namespace {

std::string gCodigoDebug = "31ago64";
// QPointer turns null if the embedded window is destroyed elsewhere, so EmbeddedForm never returns
// a dangling pointer.
QPointer<TFrmBase> gEmbebida;

// Searched linearly by upper-cased class name; entries are never removed.
std::vector<TFormCounter> gContadores;
// Windows whose creation is not counted yet: the class name is only known once the most
// derived constructor has finished.
std::vector<TFrmBase*> gPendientes;

// NORVO/FIDENTES/CONFVISUAL: organisation, application, then the group inside the file.
std::unique_ptr<QSettings> ConfVisual() {
  // Missing path parts become empty strings. Each call opens a fresh QSettings, which writes its
  // changes when destroyed.
  const QStringList partes = QString::fromStdString(RutaConfVisual()).split('/');
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, partes.value(0),
                                     partes.value(1));
}

QString GrupoDentroDelArchivo() {
  const QStringList partes = QString::fromStdString(RutaConfVisual()).split('/');
  // Everything after the second part is the group, with its slashes kept; the example above gives
  // "CONFVISUAL".
  return partes.mid(2).join('/');
}

// The grids of a control, itself included.
QList<QTableView*> Vistas(QWidget* control) {
  QList<QTableView*> vistas = control->findChildren<QTableView*>();
  if (auto* v = qobject_cast<QTableView*>(control)) vistas.prepend(v);
  return vistas;
}

TDataSet* DataSetDe(QAbstractItemModel* modelo) {
  while (auto* proxy = qobject_cast<QAbstractProxyModel*>(modelo)) modelo = proxy->sourceModel();
  auto* m = qobject_cast<TDataSetModel*>(modelo);
  return m != nullptr ? m->DataSet() : nullptr;
}

// Key preview: sees every key released in the application before its target does and hands
// the ones aimed inside the window to it.
class TVistaPreviaTeclas : public QObject {
 public:
  TVistaPreviaTeclas(TFrmBase* ventana, std::function<void(QKeyEvent*)> alSoltar)
      : QObject(ventana), ventana_(ventana), alSoltar_(std::move(alSoltar)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* objeto, QEvent* e) override {
    if (e->type() != QEvent::KeyRelease) return false;
    // An ignored key travels up to the parents; only its first target counts.
    QWidget* destino = QApplication::focusWidget();
    if (destino == nullptr) destino = QApplication::activeWindow();
    // Comparing with the first target handles each release once, even as an ignored key is
    // re-delivered to the parents.
    if (objeto != destino || destino == nullptr) return false;
    if (destino != ventana_ && !ventana_->isAncestorOf(destino)) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Auto-repeat releases are skipped so a held key acts once. The filter always returns false,
    // so the event continues normally.
    if (!k->isAutoRepeat()) alSoltar_(k);
    return false;
  }

 private:
  TFrmBase* ventana_;
  std::function<void(QKeyEvent*)> alSoltar_;
};

}  // namespace

std::string CodigoDebug() { return gCodigoDebug; }
void PonerCodigoDebug(const std::string& codigo) { gCodigoDebug = codigo; }

TFrmBase::TFrmBase(QWidget* owner) : QDialog(owner) {
  resize(678, 456);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);
  Connection_ = DefaultConnection();
  // Counted later, in Contar, because during construction metaObject() still reports TFrmBase.
  gPendientes.push_back(this);
  new TVistaPreviaTeclas(this, [this](QKeyEvent* k) { FormKeyUp(k); });
}

TFrmBase::~TFrmBase() {
  // A window never counted only has to leave the pending list.
  if (contada_) {
    Entrada(clase_).Created--;
    // Freed while still shown: it no longer is.
    if (mostrada_) Entrada(clase_).Shown--;
  } else {
    gPendientes.erase(std::remove(gPendientes.begin(), gPendientes.end(), this), gPendientes.end());
  }
}

void TFrmBase::Contar() {
  if (contada_) return;
  // Read only after construction has finished, so this is the most derived class.
  clase_ = metaObject()->className();
  contada_ = true;
  gPendientes.erase(std::remove(gPendientes.begin(), gPendientes.end(), this), gPendientes.end());
  Entrada(clase_).Created++;
}

void TFrmBase::ContarPendientes() {
  // A copy is iterated because Contar erases each window from gPendientes.
  const std::vector<TFrmBase*> pendientes = gPendientes;
  for (TFrmBase* v : pendientes) v->Contar();
}

// The returned reference points into the vector, and a later new entry can reallocate it, so
// callers call Entrada again each time instead of keeping the reference.
TFormCounter& TFrmBase::Entrada(const std::string& clase) {
  const std::string clave = UpperCase(clase);
  for (auto& c : gContadores)
    if (c.FormClass == clave) return c;
  gContadores.push_back({clave, 0, 0});
  return gContadores.back();
}

const std::vector<TFormCounter>& TFrmBase::FormCounters() {
  ContarPendientes();
  return gContadores;
}

// Returns a copy. A class never seen gets a zero entry added.
TFormCounter TFrmBase::FormCounter(const std::string& clase) {
  ContarPendientes();
  return Entrada(clase);
}

TNVOZQuery* TFrmBase::NuevoQuery(const std::string& nombre, int tag, const std::string& sql) {
  // The query is parented to the window and freed with it.
  auto* q = new TNVOZQuery(this);
  q->SetName(nombre);
  q->Tag = tag;
  q->SQL = sql;
  IncorporarDataSets();
  return q;
}

void TFrmBase::LogActivity(const std::string& accion, const std::string& usuario, int idObjeto,
                           const std::string& objeto, TZConnection* conexion) {
  RegistrarActividad(conexion, accion, usuario.empty() ? nullptr : &usuario, idObjeto,
                     objeto.empty() ? nullptr : &objeto);
}

void TFrmBase::SetConnection(TZConnection* conexion) {
  Connection_ = conexion;
  AssignConnections(conexion, this);
}

std::string TFrmBase::GetViewStorageName(QTableView* vista) const {
  std::vector<std::string> nombres;
  // Named ancestors up to the window, outermost first: view "Grid" in page "Pagina1" in "Tabs"
  // gives "Tabs_Pagina1_Grid".
  for (QWidget* w = vista->parentWidget(); w != nullptr && w != this; w = w->parentWidget()) {
    // Unnamed containers (a layout page, a scroll area's viewport) are not part of the name.
    if (!w->objectName().isEmpty()) nombres.insert(nombres.begin(), w->objectName().toStdString());
  }
  nombres.push_back(vista->objectName().toStdString());
  return JoinLines(nombres, "_");
}

std::string TFrmBase::GrupoConfVisual() const {
  return (GrupoDentroDelArchivo() + '/' + metaObject()->className()).toStdString();
}

void TFrmBase::RestoreGridLayouts(QWidget* control) {
  if (!UsesGridLayouts()) return;
  auto s = ConfVisual();
  s->beginGroup(QString::fromStdString(GrupoConfVisual()));
  for (QTableView* v : Vistas(control)) {
    // Unnamed views, views the window does not store, and views with no stored state keep their
    // design layout.
    if (v->objectName().isEmpty() || !StoresGridView(v)) continue;
    const QByteArray estado = s->value(QString::fromStdString(GetViewStorageName(v))).toByteArray();
    if (estado.isEmpty()) continue;
    // A layout stored for more columns than the grid now has would leave the header out of
    // step with the model: the design layout stays instead. Extra columns keep theirs.
    QHeaderView* h = v->horizontalHeader();
    const QByteArray diseno = h->saveState();
    // If restoreState fails the header is left unchanged and the design layout is not put back.
    if (h->restoreState(estado) && v->model() != nullptr && h->count() != v->model()->columnCount())
      h->restoreState(diseno);
  }
}

void TFrmBase::StoreGridLayouts(QWidget* control) {
  // After a reset, storing stays off for the rest of the window's life, so hiding the window does
  // not write back the layout just cleared.
  if (!UsesGridLayouts() || LayoutsReset_) return;
  auto s = ConfVisual();
  s->beginGroup(QString::fromStdString(GrupoConfVisual()));
  for (QTableView* v : Vistas(control)) {
    if (v->objectName().isEmpty() || !StoresGridView(v)) continue;
    s->setValue(QString::fromStdString(GetViewStorageName(v)), v->horizontalHeader()->saveState());
  }
}

void TFrmBase::ResetGridLayouts(QWidget* control) {
  {
    auto s = ConfVisual();
    s->beginGroup(QString::fromStdString(GrupoConfVisual()));
    // The entries of every view are removed, named or not and stored or not.
    for (QTableView* v : Vistas(control)) s->remove(QString::fromStdString(GetViewStorageName(v)));
  }
  LayoutsReset_ = true;
  if (control == this) RestoreGridLayouts(this);
}

void TFrmBase::ShowDebug() {
  if (!CanShowDebug()) return;
  // Only that particular result from the debug window clears the layouts. OnAfterDebug runs after
  // any result.
  if (AbrirVentanaDebug(this) == kResultadoResetGrid) ResetGridLayouts(this);
  if (OnAfterDebug) OnAfterDebug(this);
}

TFrmBase* TFrmBase::EmbeddedForm() { return gEmbebida; }

void TFrmBase::CerrarEmbebida() {
  if (gEmbebida == nullptr) return;
  TFrmBase* anterior = gEmbebida;
  // The pointer is cleared before close, so code running during the close sees no embedded window.
  gEmbebida = nullptr;
  anterior->close();
  delete anterior;
}

void TFrmBase::Embeber(TFrmBase* ventana, QWidget* parent) {
  gEmbebida = ventana;
  // Reparenting as Qt::Widget turns the dialog into a maximised child placed in the parent's
  // layout.
  ventana->setParent(parent, Qt::Widget);
  ventana->setWindowState(Qt::WindowMaximized);
  QLayout* lay = parent->layout();
  // A parent with no layout gets a zero-margin vertical one.
  if (lay == nullptr) {
    lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
  }
  lay->addWidget(ventana);
  ventana->show();
}

void TFrmBase::ShowFocusedControl() {
  QWidget* foco = QApplication::focusWidget();
  const std::string nombre = foco != nullptr ? foco->objectName().toStdString() : "";
  const std::string clase = foco != nullptr ? foco->metaObject()->className() : "";
  Dialogos().Mensaje(TTipoMensaje::Informacion, QApplication::applicationName().toStdString(),
                     "Focused control: " + nombre + "(" + clase + ") ", TBotones::Ok);
}

TNVOZQuery* TFrmBase::OpenQuery(const std::string& sql, TZConnection* conexion) {
  if (conexion == nullptr) conexion = DefaultConnection();
  // Throws when neither the argument nor the default connection is set.
  if (conexion == nullptr)
    throw EAssertionFailed("No se ha asignado la coneccion a la base de datos");
  return NuevoQry(conexion, sql, nullptr);
}

long long TFrmBase::RunSQL(const std::string& sql, TZConnection* conexion) {
  if (conexion == nullptr) conexion = DefaultConnection();
  if (conexion == nullptr) throw EAssertionFailed("No se ha asignado la Conección");
  return EjecutaSQL(conexion, sql, "");
}

void TFrmBase::showEvent(QShowEvent* e) {
  // Spontaneous show and hide events from the window system are ignored. mostrada_ pairs each
  // counted show with one hide.
  if (!e->spontaneous() && !mostrada_) {
    // Counting here makes clase_ final before the shown count uses it.
    Contar();
    RestoreGridLayouts(this);
    Entrada(clase_).Shown++;
    mostrada_ = true;
  }
  QDialog::showEvent(e);
}

void TFrmBase::hideEvent(QHideEvent* e) {
  if (!e->spontaneous() && mostrada_) {
    StoreGridLayouts(this);
    Entrada(clase_).Shown--;
    mostrada_ = false;
  }
  QDialog::hideEvent(e);
}

// Escape or closing the window ends it with mrCancel rather than QDialog::Rejected.
void TFrmBase::reject() { done(mrCancel); }

void TFrmBase::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Swallowing these keys keeps QDialog from pressing a default button or rejecting. Enter is
    // handled on release, in FormKeyUp.
    case Qt::Key_Escape:
      e->accept();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

void TFrmBase::FormKeyUp(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const Qt::KeyboardModifiers tres = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
  // Ctrl+Shift+Alt+D opens the debug window. Ctrl+Shift+Alt+F shows the focused control only in
  // debug mode.
  if ((m & tres) == tres) {
    if (e->key() == Qt::Key_D) ShowDebug();
    if (e->key() == Qt::Key_F && ModoDebug()) ShowFocusedControl();
    return;
  }
  // After the combination above, Enter with any of the three modifiers is ignored.
  if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) || (m & tres) != 0) return;
  QWidget* foco = QApplication::focusWidget();
  auto* vista = qobject_cast<QTableView*>(foco);
  if (vista == nullptr && foco != nullptr)
    vista = qobject_cast<QTableView*>(foco->parentWidget());  // the grid's viewport
  if (vista == nullptr) return;
  TDataSet* ds = DataSetDe(vista->model());
  // A dataset being edited or inserted keeps Enter for the editing.
  if (ds == nullptr || ds->State() == TDataSetState::dsEdit ||
      ds->State() == TDataSetState::dsInsert)
    return;
  // As a double click on no cell; the handler decides what it means.
  emit vista->doubleClicked(QModelIndex());
}
