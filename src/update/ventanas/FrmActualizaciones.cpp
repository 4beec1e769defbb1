/*
 * Offers the pending updates in a modal dialog. Each AgregarPrograma call records a program for
 * installation and appends its pending catalogue entries to pendientes_; MostrarActualizaciones
 * must come after those calls. It turns the entries into grid rows and runs the dialog only when
 * there is at least one row. "Aceptar" installs every recorded program through InstalarProgramas,
 * shows any errors, then closes. RevisarActualizacionesAlCerrar runs this sequence when the
 * program closes.
 */
#include "update/FrmActualizaciones.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"

namespace {
// Every font of the window is Tahoma; only the point size and weight change.
QFont Letra(int puntos, bool negrita) {
  QFont f("Tahoma", puntos);
  f.setBold(negrita);
  return f;
}
}  // namespace

TFrmActualizaciones::TFrmActualizaciones(TServicioActualizaciones servicio, QWidget* parent)
    : QDialog(parent), servicio_(std::move(servicio)) {
  setWindowTitle("Actualizaciones disponibles");
  setFont(Letra(8, false));
  resize(1064, 364);
  Label1 = new QLabel("Los siguientes archivos  tienen actualizaciones disponibles:", this);
  Label1->setFont(Letra(12, true));
  Label2 = new QLabel("¿Desea actualizarlos?", this);
  Label2->setFont(Letra(12, true));

  // The five columns follow the order in which MostrarActualizaciones appends the items of each
  // row.
  memActualizaciones = new QStandardItemModel(0, 5, this);
  memActualizaciones->setHorizontalHeaderLabels(
      {"Archivo", "Versión", "Fecha", "Versión actual", "Fecha actual"});
  cxgActualizaciones = new QTableView(this);
  cxgActualizaciones->setModel(memActualizaciones);
  cxgActualizaciones->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cxgActualizaciones->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxgActualizaciones->setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows stay in the order FilasDeActualizaciones returns.
  cxgActualizaciones->setSortingEnabled(false);
  cxgActualizaciones->setFont(Letra(12, false));
  cxgActualizaciones->horizontalHeader()->setFont(Letra(12, true));
  cxgActualizaciones->horizontalHeader()->setSectionsMovable(false);
  cxgActualizaciones->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  cxgActualizaciones->verticalHeader()->hide();
  // The selection shows only while the grid has the focus.
  QPalette pal = cxgActualizaciones->palette();
  // The Inactive palette group applies while the grid lacks focus. Matching the highlight to the
  // background hides the selected row there.
  pal.setColor(QPalette::Inactive, QPalette::Highlight,
               pal.color(QPalette::Inactive, QPalette::Base));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Inactive, QPalette::Text));
  cxgActualizaciones->setPalette(pal);

  btnAceptar = new QPushButton("&Aceptar", this);
  btnCancelar = new QPushButton("&Cancelar", this);
  auto* pnlBotones = new QWidget(this);
  pnlBotones->setFixedHeight(41);
  auto* botones = new QHBoxLayout(pnlBotones);
  botones->addStretch();
  botones->addWidget(btnAceptar);
  botones->addWidget(btnCancelar);

  auto* cuerpo = new QVBoxLayout(this);
  cuerpo->addWidget(Label1);
  cuerpo->addWidget(Label2);
  cuerpo->addWidget(cxgActualizaciones, 1);
  cuerpo->addWidget(pnlBotones);

  connect(btnAceptar, &QPushButton::clicked, this, &TFrmActualizaciones::btnAceptarClick);
  connect(btnCancelar, &QPushButton::clicked, this, &TFrmActualizaciones::btnCancelarClick);
}

void TFrmActualizaciones::AgregarPrograma(const std::string& programa, int version,
                                          const TAntesDeInstalar& antesDeInstalar) {
  // The program is recorded even when it has nothing pending, because InstalarProgramas receives
  // the whole list.
  programas_.push_back({programa, version, antesDeInstalar});
  TArchivosActualizacion pendientes;
  // This overload takes no connection and no tokens.
  ObtenerActualizaciones(servicio_, programa, version, pendientes, {});
  pendientes_.insert(pendientes_.end(), pendientes.begin(), pendientes.end());
}

bool TFrmActualizaciones::MostrarActualizaciones(bool reportarSinActualizaciones) {
  // Clearing first lets a second call rebuild the grid instead of adding duplicate rows.
  memActualizaciones->removeRows(0, memActualizaciones->rowCount());
  // Painting is switched off while rows are added, so the grid repaints once.
  cxgActualizaciones->setUpdatesEnabled(false);
  for (const TFilaActualizacion& f : FilasDeActualizaciones(pendientes_)) {
    QList<QStandardItem*> fila;
    for (const std::string& t : {f.Archivo, f.VersionArchivo, FechaSinHora(f.FechaActualizacion),
                                 f.VersionLocal, FechaSinHora(f.FechaLocal)})
      fila.append(new QStandardItem(QString::fromStdString(t)));
    memActualizaciones->appendRow(fila);
  }
  cxgActualizaciones->setUpdatesEnabled(true);
  if (memActualizaciones->rowCount() > 0) {
    // exec() blocks until one of the buttons calls done(). The result is true whichever button
    // closed the window.
    exec();
    return true;
  }
  if (reportarSinActualizaciones) MensajeInfo("No hay actualizaciones disponibles.");
  return false;
}

void TFrmActualizaciones::btnAceptarClick() {
  // The progress window lets clicks through while files download: one installation only.
  btnAceptar->setEnabled(false);
  btnCancelar->setEnabled(false);
  // Called without `intentados` or a connection (the defaults), so nothing is recorded in the
  // register.
  const std::string errores = InstalarProgramas(servicio_, programas_, tokens_);
  if (!errores.empty()) MostrarErroresDeActualizacion(errores);
  // The dialog closes as accepted even after errors were shown.
  done(QDialog::Accepted);
}

void TFrmActualizaciones::btnCancelarClick() { done(QDialog::Rejected); }

void RevisarActualizacionesAlCerrar() {
  // A packaged install updates through the package manager.
  if (ProgramaInstalado()) return;
  const TServicioActualizaciones servicio = LeerServicioActualizaciones();
  if (servicio.url.empty()) return;
  TFrmActualizaciones ventana(servicio);
  for (const TProgramaVersion& p : ProgramasDelPrograma())
    ventana.AgregarPrograma(p.Programa, p.Version, p.AntesDeInstalar);
  // false: with nothing pending, no message appears.
  ventana.MostrarActualizaciones(false);
}
