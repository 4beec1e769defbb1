/*
 * Inspects the data sets under a chosen widget. `ListarDataSets` walks the object tree and names
 * each data set by the named widgets that hold data sets. `AddDatasetsOf` merges what it finds
 * with the combo's current entries, sorts them, and `Llenar` refills the combo. `ShowDataset`
 * switches `shown_`, restoring the earlier data set's filter flag. `MostrarEstado` then shows it
 * in a `TGridDebug`, together with its SQL, its connection and its Active/Filtered/filter state,
 * which the developer can change. Windows marked modeless delete themselves when they finish, and
 * `NuevaVentana` opens another window on the same inspected control.
 */
#include "forms/ViewDatasetFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoFiltroTexto.h"
#include "diag/NvoDebugUtils.h"

// Recurses through the tree. A `TFrmBase` adds its own debug data sets first, direct data set
// children are added with `prefijo`, and only widget children are descended. For example, a query
// "qry" in a frame "frmCli" lying on an unnamed panel becomes "frmCli.qry".
void ListarDataSets(QObject* componente, const std::string& prefijo, TListaDataSets& lista) {
  if (auto* ventana = qobject_cast<TFrmBase*>(componente)) ventana->AddDebugDatasets(lista);
  for (QObject* hijo : componente->children()) {
    if (auto* ds = qobject_cast<TDataSet*>(hijo)) {
      lista.push_back({prefijo + ds->Name(), ds});
    } else if (auto* w = qobject_cast<QWidget*>(hijo)) {
      // A widget that holds data sets of its own (a frame) names them; containers that only
      // lay out other widgets (panels, splitters, viewports) add nothing to the name.
      const std::string nombre = w->objectName().toStdString();
      const bool marco =
          !nombre.empty() && !w->findChildren<TDataSet*>(Qt::FindDirectChildrenOnly).isEmpty();
      ListarDataSets(w, marco ? prefijo + nombre + "." : prefijo, lista);
    }
  }
}

TFrmViewDataset::TFrmViewDataset(QWidget* owner) : QDialog(owner) {
  // A child window of its owner (so a modal owner does not block it), never embedded in it.
  setWindowFlags(Qt::Window);
  setObjectName("FrmViewDataset");
  setWindowTitle("Ver dataset de una forma");
  resize(787, 408);

  cboDebug = new QComboBox(this);
  cboDebug->setObjectName("cboDebug");
  cboDebug->setMinimumWidth(220);
  lblConnection = new QLabel(this);
  lblConnection->setObjectName("lblConnection");
  lblServer = new QLabel(this);
  lblServer->setObjectName("lblServer");
  lblBD = new QLabel(this);
  lblBD->setObjectName("lblBD");
  auto* arriba = new QHBoxLayout();
  arriba->addWidget(cboDebug);
  arriba->addSpacing(12);
  arriba->addWidget(new QLabel("Conección:", this));
  arriba->addWidget(lblConnection);
  arriba->addStretch(1);
  arriba->addWidget(new QLabel("Servidor:", this));
  arriba->addWidget(lblServer);
  arriba->addStretch(1);
  arriba->addWidget(new QLabel("BD:", this));
  arriba->addSpacing(4);
  arriba->addWidget(lblBD);

  cxgDebug = new TGridDebug("dbtvDebug", this);
  cxgDebug->setObjectName("cxgDebug");
  dbtvDebug = cxgDebug->Vista();
  dbtvDebug->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(dbtvDebug, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu(dbtvDebug);
    connect(menu.addAction("Apply Best Fit"), &QAction::triggered, this,
            [this] { ApplyBestFit(); });
    connect(menu.addAction("Column Auto-Width"), &QAction::triggered, this,
            [this] { ColumnAutoWidth(); });
    connect(menu.addAction("Tipo de dato de columna"), &QAction::triggered, this,
            [this] { TipoDeDatoDeColumna(); });
    menu.exec(dbtvDebug->viewport()->mapToGlobal(p));
  });
  connect(dbtvDebug, &QTableView::clicked, this,
          [this](const QModelIndex& i) { SelectedColumn_ = i.column(); });
  connect(dbtvDebug->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int c) { SelectedColumn_ = c; });

  memSQL = new QPlainTextEdit(this);
  memSQL->setObjectName("memSQL");
  memSQL->setReadOnly(true);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  memSQL->setFont(courier);
  memSQL->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memSQL, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu(memSQL);
    connect(menu.addAction("Abrir en Query Browser"), &QAction::triggered, this,
            [this] { AbrirEnQueryBrowser(); });
    connect(menu.addAction("Guardar en archivo"), &QAction::triggered, this,
            [this] { GuardarEnArchivo(); });
    connect(menu.addAction("Copiar a portapapeles"), &QAction::triggered, this,
            [this] { CopiarAPortapapeles(); });
    menu.exec(memSQL->mapToGlobal(p));
  });
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(cxgDebug);
  splitter->addWidget(memSQL);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);

  chkReadOnly = new QCheckBox("Read Only", this);
  chkReadOnly->setObjectName("chkReadOnly");
  chkReadOnly->setChecked(true);
  chkActive = new QCheckBox("Active", this);
  chkActive->setObjectName("chkActive");
  chkActive->setChecked(true);
  // Active and the filter text start locked, since Read Only starts checked; `chkReadOnlyClick`
  // unlocks them.
  chkActive->setEnabled(false);
  chkFiltered = new QCheckBox("Filtered", this);
  chkFiltered->setObjectName("chkFiltered");
  edFilter = new QLineEdit(this);
  edFilter->setObjectName("edFilter");
  edFilter->setReadOnly(true);
  cxButton1 = new QPushButton("Nueva ventana", this);
  cxButton1->setObjectName("cxButton1");
  cxButton1->setAutoDefault(false);
  btnCancelar = new QPushButton("Cerrar", this);
  btnCancelar->setObjectName("btnCancelar");
  btnCancelar->setAutoDefault(false);
  auto* abajo = new QHBoxLayout();
  abajo->addWidget(chkReadOnly);
  abajo->addWidget(chkActive);
  abajo->addWidget(chkFiltered);
  abajo->addWidget(edFilter, 1);
  abajo->addWidget(cxButton1);
  abajo->addWidget(btnCancelar);

  auto* lay = new QVBoxLayout(this);
  lay->addLayout(arriba);
  lay->addWidget(splitter, 1);
  lay->addLayout(abajo);

  connect(cboDebug, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    ShowDataset(qobject_cast<TDataSet*>(cboDebug->itemData(i).value<QObject*>()));
  });
  connect(chkActive, &QCheckBox::clicked, this, [this] { chkActiveClick(); });
  connect(chkFiltered, &QCheckBox::clicked, this, [this] { chkFilteredClick(); });
  // The filter is read when the developer finishes it (Enter or leaving the box): a text
  // half typed is not an error.
  connect(edFilter, &QLineEdit::editingFinished, this, [this] { edFilterChange(); });
  connect(chkReadOnly, &QCheckBox::clicked, this, [this] { chkReadOnlyClick(); });
  connect(cxButton1, &QPushButton::clicked, this, [this] { NuevaVentana(); });
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
  // Only modeless windows live on the heap. The modal copies made in `NuevaVentana` are stack
  // objects and must not be deleted here.
  connect(this, &QDialog::finished, this, [this] {
    if (Modeless_) deleteLater();
  });
}

// Must be set before the window finishes, since the `finished` handler and `NuevaVentana` read it
// then.
void TFrmViewDataset::SetModeless(bool valor) { Modeless_ = valor; }

// Rebuilds the list from the control. A data set is shown at once only when exactly one is found;
// otherwise the developer picks one. A null control leaves the list empty.
void TFrmViewDataset::SetInspectedForm(QWidget* control) {
  InspectedControl_ = control;
  setWindowTitle("Ver dataset de la forma: " +
                 (control != nullptr ? control->windowTitle() : QString()));
  cboDebug->clear();
  if (control == nullptr) return;
  AddDatasetsOf(control, "");
  if (cboDebug->count() == 1) {
    cboDebug->setCurrentIndex(0);
    ShowDataset(qobject_cast<TDataSet*>(cboDebug->itemData(0).value<QObject*>()));
  }
}

// Starts from the entries already listed, so repeated calls add to the list. The stable,
// case-insensitive sort keeps equal names in their found order.
void TFrmViewDataset::AddDatasetsOf(QObject* componente, const std::string& prefijo) {
  TListaDataSets lista;
  for (int i = 0; i < cboDebug->count(); ++i)
    lista.push_back({cboDebug->itemText(i).toStdString(),
                     qobject_cast<TDataSet*>(cboDebug->itemData(i).value<QObject*>())});
  ListarDataSets(componente, prefijo, lista);
  std::stable_sort(lista.begin(), lista.end(),
                   [](const TDataSetListado& a, const TDataSetListado& b) {
                     return QString::fromStdString(a.nombre).compare(
                                QString::fromStdString(b.nombre), Qt::CaseInsensitive) < 0;
                   });
  Llenar(lista);
}

// Skips null data sets. The earlier selection is found again by text, and only while a data set is
// shown; when that text is missing, `findText` gives -1 and nothing is selected.
void TFrmViewDataset::Llenar(const TListaDataSets& lista) {
  const QString actual = cboDebug->currentText();
  cboDebug->clear();
  for (const auto& e : lista)
    if (e.ds != nullptr)
      cboDebug->addItem(QString::fromStdString(e.nombre),
                        QVariant::fromValue(static_cast<QObject*>(e.ds.data())));
  const int i = cboDebug->findText(actual);
  cboDebug->setCurrentIndex(shown_ != nullptr ? i : -1);
}

void TFrmViewDataset::ShowDataset(TDataSet* ds) {
  // A null data set, or the one already shown, changes nothing.
  if (ds == nullptr || ds == shown_) return;
  ds->DisableControls();
  // The earlier data set gets back the filter flag it had when it was picked, so toggling Filtered
  // here does not stay on it.
  if (shown_ != nullptr && shown_->Filtered() != SavedFiltered_)
    shown_->SetFiltered(SavedFiltered_);
  shown_ = ds;
  // -1 makes "Tipo de dato de columna" answer "No asignado" until a cell or header is clicked.
  SelectedColumn_ = -1;
  SavedFiltered_ = ds->Filtered();
  MostrarEstado();
  ds->EnableControls();
  // A closed data set is still selected and shown; the message only warns about it.
  if (!ds->Active()) MensajeInfo("El dataset no está abierto");
}

// Rebuilds the grid's model on every call. The SQL and connection fields are cleared, then
// refilled only for a `TZQuery` that has a connection.
void TFrmViewDataset::MostrarEstado() {
  TDataSet* ds = shown_;
  cxgDebug->Mostrar(ds);
  if (ds == nullptr) return;
  chkFiltered->setChecked(ds->Filtered());
  chkActive->setChecked(ds->Active());
  edFilter->setText(QString::fromStdString(ds->FilterText()));
  memSQL->clear();
  lblConnection->clear();
  lblServer->clear();
  lblBD->clear();
  if (auto* q = qobject_cast<TZQuery*>(ds)) {
    memSQL->setPlainText(QString::fromStdString(q->SQL));
    if (TZConnection* c = q->Connection()) {
      lblConnection->setText(c->objectName());
      lblServer->setText(QString::fromStdString(c->HostName));
      lblBD->setText(QString::fromStdString(c->Database));
    }
  }
}

void TFrmViewDataset::chkActiveClick() {
  if (shown_ == nullptr) return;
  try {
    if (chkActive->isChecked())
      shown_->Open();
    else
      shown_->Close();
  } catch (const std::exception& e) {
    MensajeError(NombreDeClase(e) + ": " + e.what());
  }
  // Runs after failures too, so the check boxes show the data set's real state.
  MostrarEstado();
}

void TFrmViewDataset::chkFilteredClick() {
  if (shown_ == nullptr) return;
  try {
    shown_->SetFiltered(chkFiltered->isChecked());
  } catch (const std::exception& e) {
    MensajeError(NombreDeClase(e) + ": " + e.what());
    // After a failed switch, the filter is turned off, and the box below shows the actual flag.
    shown_->SetFiltered(false);
  }
  chkFiltered->setChecked(shown_->Filtered());
}

void TFrmViewDataset::edFilterChange() {
  if (shown_ == nullptr) return;
  const std::string texto = edFilter->text().toStdString();
  // Reapplies only changed text, so leaving the box without an edit does not touch the data set.
  if (texto != shown_->FilterText()) {
    try {
      PonerFiltroTexto(*shown_, texto);
    } catch (const std::exception& e) {
      MensajeError(NombreDeClase(e) + ": " + e.what());
      // A filter text that fails leaves filtering off.
      shown_->SetFiltered(false);
    }
  }
  chkFiltered->setChecked(shown_->Filtered());
}

// Read-only locks grid editing, the Active box and the filter text; the Filtered box stays usable.
void TFrmViewDataset::chkReadOnlyClick() {
  const bool soloLectura = chkReadOnly->isChecked();
  cxgDebug->SetSoloLectura(soloLectura);
  chkActive->setEnabled(!soloLectura);
  edFilter->setReadOnly(soloLectura);
}

void TFrmViewDataset::ApplyBestFit() {
  // Sets the header back to interactive first: under `Stretch`, the header sizes the columns
  // itself and fitted widths are not kept.
  dbtvDebug->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  dbtvDebug->resizeColumnsToContents();
}

void TFrmViewDataset::ColumnAutoWidth() {
  dbtvDebug->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void TFrmViewDataset::TipoDeDatoDeColumna() {
  TField* f = cxgDebug->CampoDeColumna(SelectedColumn_);
  // With no column recorded, or with one out of range, this shows "No asignado".
  MensajeInfo(f != nullptr ? NombreTipoCampo(f->DataType()) : "No asignado", "Tipo de dato");
}

// Opens a modal browser on the shown query's SQL and runs it at once. The browser binds to its
// default connection, not to the query's. For other data sets, the editor stays empty.
void TFrmViewDataset::AbrirEnQueryBrowser() {
  TFrmQryBrowser b(this);
  if (auto* q = qobject_cast<TZQuery*>(shown_.data()))
    b.memQry->setPlainText(QString::fromStdString(q->SQL));
  b.btnEjecutar->click();
  b.exec();
}

void TFrmViewDataset::GuardarEnArchivo() {
  auto* q = qobject_cast<TZQuery*>(shown_.data());
  if (q == nullptr) return;
  std::string archivo;
  // The suggested name is the query's name in the state-files folder, such as "qryClientes.sql".
  if (!Dialogos().ElegirArchivoGuardar("Guardar Query como ...",
                                       CarpetaDeArchivos(TArchivosDe::Estado) + q->Name() + ".sql",
                                       "*.sql", archivo))
    return;
  if (ExtraeExtension(archivo).empty()) archivo += ".sql";
  fid::common::TReemplazo reemplazo;
  if (!ConfirmarReemplazo(archivo, reemplazo)) return;
  const int e = fid::common::EscribirArchivoNuevo(archivo, q->SQL, reemplazo);
  if (e != 0) MensajeError("No se pudo guardar el archivo " + archivo + MotivoDelSistema(e));
}

void TFrmViewDataset::CopiarAPortapapeles() {
  QApplication::clipboard()->setText(memSQL->toPlainText());
}

void TFrmViewDataset::NuevaVentana() {
  if (Modeless_) {
    // The copy's parent is this window's parent, so closing this window does not take the copy
    // with it.
    auto* v = new TFrmViewDataset(parentWidget());
    v->SetInspectedForm(InspectedControl_);
    v->SetModeless(true);
    v->show();
    return;
  }
  // The modal copy blocks here until it is closed, and it is destroyed on return.
  TFrmViewDataset v(this);
  v.SetInspectedForm(InspectedControl_);
  v.exec();
}
