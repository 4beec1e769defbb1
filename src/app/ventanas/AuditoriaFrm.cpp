/*
 * Shows an air audit's rows in a read-only table, one row per TFilaAuditoria, each row tinted by
 * its state, with the summary text above the table and an export to CSV. The constructor keeps the
 * rows in filas_, so Exportar writes the same rows the table shows, through CsvDeAuditoria, under
 * a name built from the title.
 */
#include "app/AuditoriaFrm.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"

namespace {

// Green when the report and the air agree, red and amber where they do not.
QColor ColorDeEstado(const std::string& estado) {
  // Every cell of a row takes the row's colour, so the whole row reads as one state; any state not
  // listed here falls to grey.
  if (estado == fid::app::kReportadoYAlAire) return QColor(0xd8, 0xf0, 0xd8);
  if (estado == fid::app::kAlAireSinReporte) return QColor(0xff, 0xe0, 0xb0);
  if (estado == fid::app::kReportadoSinAire) return QColor(0xf8, 0xc8, 0xc8);
  if (estado == kIncompleto) return QColor(0xff, 0xf3, 0xb0);
  return QColor(0xe8, 0xe8, 0xe8);
}

}  // namespace

TFrmAuditoria::TFrmAuditoria(const std::string& titulo, std::vector<fid::app::TFilaAuditoria> filas,
                             const std::string& resumen, QWidget* owner)
    : QDialog(owner), filas_(std::move(filas)), titulo_(titulo) {
  setWindowTitle(QString::fromStdString("Auditoría del aire - " + titulo));
  setObjectName("frmAuditoria");
  resize(980, 560);
  const QStringList columnas = {"Fecha y hora", "Estación", "Clave",     "Archivo",
                                "Estado",       "Coincidencia", "Diferencia (s)"};
  // One table row per audit row; celdas is indexed by column, so CeldasDeAuditoria must give at
  // least seven cells.
  tabla = new QTableWidget(static_cast<int>(filas_.size()), columnas.size(), this);
  tabla->setHorizontalHeaderLabels(columnas);
  tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabla->verticalHeader()->hide();
  for (int i = 0; i < static_cast<int>(filas_.size()); ++i) {
    const fid::app::TFilaAuditoria& f = filas_[static_cast<size_t>(i)];
    const std::vector<std::string> celdas = fid::app::CeldasDeAuditoria(f);
    for (int c = 0; c < columnas.size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(celdas[static_cast<size_t>(c)]));
      item->setBackground(QBrush(ColorDeEstado(f.estado)));
      // Column 4 is Estado; its tooltip carries the row's detail when there is one.
      if (c == 4 && !f.detalle.empty()) item->setToolTip(QString::fromStdString(f.detalle));
      // Coincidencia and Diferencia (s) hold numbers, so they are aligned right.
      if (c >= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      tabla->setItem(i, c, item);
    }
  }
  tabla->resizeColumnsToContents();
  tabla->horizontalHeader()->setStretchLastSection(true);
  lblResumen = new QLabel(QString::fromStdString(resumen));
  lblResumen->setWordWrap(true);
  btnExportar = new QPushButton("&Exportar…");
  auto* botones = new QDialogButtonBox;
  botones->addButton(btnExportar, QDialogButtonBox::ActionRole);
  botones->addButton("&Cerrar", QDialogButtonBox::RejectRole);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(btnExportar, &QPushButton::clicked, this, [this] { Exportar(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblResumen);
  v->addWidget(tabla, 1);
  v->addWidget(botones);
}

void TFrmAuditoria::Exportar() {
  std::string archivo;
  // Cancelling the dialog leaves without writing; the suggested name comes from the window's
  // title, so a title "X" offers Auditoria_X.csv.
  if (!Dialogos().ElegirArchivoGuardar("Exportar la auditoría", "Auditoria_" + titulo_ + ".csv",
                                       "Archivos CSV (*.csv)", archivo))
    return;
  // A name typed without an extension gets .csv, so "informe" becomes "informe.csv"; a name with
  // any other extension keeps it.
  if (ExtraeExtension(archivo).empty()) archivo += ".csv";
  fid::common::TReemplazo reemplazo;
  // Declining to replace an existing file stops here; reemplazo carries the answer into the write.
  if (!ConfirmarReemplazo(archivo, reemplazo)) return;
  const int e =
      fid::common::EscribirArchivoNuevo(archivo, fid::app::CsvDeAuditoria(filas_), reemplazo);
  // A nonzero e is a system error code, and its reason is appended to the message.
  if (e != 0) MensajeError("No se pudo guardar el archivo " + archivo + MotivoDelSistema(e));
}
