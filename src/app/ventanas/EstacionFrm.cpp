/*
 * Builds the station edit window: labels and line edits sit at fixed positions on the general-data
 * page that TFrmItem provides, and each edit is bound to a station column. Two buttons fill the
 * path boxes from a folder dialog. RegistrarVentanaEstacion makes the window available under the
 * station class's name.
 */
#include "app/EstacionFrm.h"

#include <QLabel>

#include "common/NvoDialogos.h"

void RegistrarVentanaEstacion() {
  // The factory builds a new window on each call, and the registry keys it by the class name.
  RegistrarVentana(ClaseEstacion().ClassName(), [] { return new TfrmEstacion(); });
}

namespace {

// Makes a bold Tahoma label at an absolute position, sized to its text.
QLabel* Etiqueta(const char* texto, int x, int y, QWidget* padre) {
  auto* l = new QLabel(texto, padre);
  QFont f("Tahoma");
  f.setBold(true);
  l->setFont(f);
  l->move(x, y);
  l->adjustSize();
  return l;
}

QLineEdit* Caja(const char* nombre, int x, int y, int ancho, QWidget* padre) {
  auto* e = new QLineEdit(padre);
  e->setObjectName(nombre);
  // Every box is 21 pixels high; only the width varies.
  e->setGeometry(x, y, ancho, 21);
  return e;
}

}  // namespace

TfrmEstacion::TfrmEstacion(QWidget* owner) : TFrmItem(ClaseEstacion(), owner) {
  setObjectName("frmEstacion");
  // The page area plus its margins, fixed so the absolute positions below stay valid.
  setFixedSize(546 + 20, 296 + 41 + 20);
  QWidget* p = tsDatosGenerales();
  Etiqueta("Nombre de la estación:", 19, 22, p);
  cxDBTextEdit1 = Caja("cxDBTextEdit1", 19, 40, 222, p);
  cxDBTextEdit1->setMaxLength(50);
  Etiqueta("Nombre de la máquina o IP de cabina:", 259, 22, p);
  cxDBTextEdit2 = Caja("cxDBTextEdit2", 259, 40, 222, p);
  cxDBTextEdit2->setMaxLength(50);
  Etiqueta("Ruta a los archivos de Norvo Auralog:", 19, 78, p);
  edRutaAuralog = Caja("edRutaAuralog", 19, 96, 438, p);
  Etiqueta("Ruta donde se generan los fidentes:", 19, 134, p);
  edRutaFidentes = Caja("edRutaFidentes", 19, 152, 438, p);
  btnRutaAuralog = new QToolButton(p);
  btnRutaAuralog->setObjectName("btnRutaAuralog");
  btnRutaAuralog->setText("...");
  btnRutaAuralog->setGeometry(457, 97, 24, 19);
  btnRutaFidentes = new QToolButton(p);
  btnRutaFidentes->setObjectName("btnRutaFidentes");
  btnRutaFidentes->setText("...");
  btnRutaFidentes->setGeometry(457, 153, 24, 19);
  connect(btnRutaAuralog, &QToolButton::clicked, this, [this] { btnRutaAuralogClick(); });
  connect(btnRutaFidentes, &QToolButton::clicked, this, [this] { btnRutaFidentesClick(); });
  // Each box is tied to the station's column of that name: Nombre, CabinaIP, RutaAuralog and
  // RutaGuardar.
  Enlazar(cxDBTextEdit1, "Nombre");
  Enlazar(cxDBTextEdit2, "CabinaIP");
  Enlazar(edRutaAuralog, "RutaAuralog");
  Enlazar(edRutaFidentes, "RutaGuardar");
}

void TfrmEstacion::btnRutaAuralogClick() {
  std::string carpeta;
  // The dialog opens at the root folder; cancelling leaves the box as it was.
  if (Dialogos().ElegirCarpeta("Seleccione la carpeta que contiene las grabaciones de Norvo "
                               "Auralog.",
                               "/", carpeta))
    edRutaAuralog->setText(QString::fromStdString(carpeta));
}

void TfrmEstacion::btnRutaFidentesClick() {
  std::string carpeta;
  if (Dialogos().ElegirCarpeta("Seleccione la carpeta donde se generarán los archivos de "
                               "fidentes.",
                               "/", carpeta))
    edRutaFidentes->setText(QString::fromStdString(carpeta));
}
