/*
 * The program's progress window. TProgresoVentana, installed by InstalarProgresoEnVentana,
 * forwards the IProgreso calls to one shared TNvofrmProgress held in gVentana; the first Iniciar
 * creates it and Terminar(0) deletes it. Each Iniciar adds a nested level made of a label over a
 * TBarraProgreso, 40 px below the level before it, and the window widens or grows taller to fit.
 * Each bar keeps its true position in a "posicion" property and shows it clamped to its range.
 * Updates call Procesar to let the event loop turn. Cancelar or Escape sets Cancelado and calls
 * the notice registered with AlCancelar.
 */
#include "common/NvoProgressFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "common/NvoAsercion.h"
#include "common/NvoHilos.h"
#include "common/NvoProgreso.h"

namespace {

// The one progress window, or null when none is open. The QPointers turn null by themselves if the
// window or control they remember is destroyed while progress shows.
TNvofrmProgress* gVentana = nullptr;
QPointer<QWidget> gVentanaActiva;
QPointer<QWidget> gControlActivo;

// A bar that shows its percentage in white over the navy part and in black over the rest.
class TBarraProgreso : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

 protected:
  // Draws a gray frame and a navy fill in proportion to the value, then draws the text twice,
  // clipped to the fill in white and to the rest in black. Example: range 0–200, value 50 and
  // width 202 give a 50 px fill and "25%". An empty range shows 0%.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(r);
    const int rango = maximum() - minimum();
    const double parte = rango > 0 ? double(value() - minimum()) / rango : 0.0;
    const QRect lleno(1, 1, int((width() - 2) * std::clamp(parte, 0.0, 1.0)), height() - 2);
    p.fillRect(lleno, QColor(0, 0, 128));
    const QString texto = QString::number(int(parte * 100)) + "%";
    p.setClipRect(lleno);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, texto);
    p.setClipRegion(QRegion(rect()).subtracted(lleno));
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, texto);
  }
};

// Centres on one axis or both, within the screen's available area; the window's screen is used,
// else the primary one, and nothing moves when there is no screen.
void CentrarEnPantalla(QWidget* w, bool horizontal, bool vertical) {
  const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (s == nullptr) return;
  const QRect r = s->availableGeometry();
  QPoint p = w->pos();
  if (horizontal) p.setX(r.x() + (r.width() - w->frameGeometry().width()) / 2);
  if (vertical) p.setY(r.y() + (r.height() - w->frameGeometry().height()) / 2);
  w->move(p);
}

}  // namespace

// A title bar with no close button, not modal, starting at 271×44; Cancelar stays hidden until a
// level asks for it.
TNvofrmProgress::TNvofrmProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("NvofrmProgress");
  setWindowTitle("Por favor espere...");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);
  setFixedSize(271, 44);
  btnCancelar = new QPushButton("Cancelar", this);
  btnCancelar->setGeometry(97, 0, 75, 25);
  btnCancelar->hide();
  connect(btnCancelar, &QPushButton::clicked, this, [this] { btnCancelarClick(); });
  CentrarEnPantalla(this, true, true);
}

// Restarts the timer that AvanzarNivel uses to skip redraws for 50 ms after each turn of the event
// loop.
void TNvofrmProgress::Procesar() {
  Ceder();
  ultimoTurno_.start();
}

// Returns the next level number. NivelesMaximos keeps the most levels any caller has announced,
// and once that many bars exist a further level gets a number but no bar. Example: Iniciar with
// niveles = 2 gives level 0 with a bar; a nested Iniciar with 1 gives level 1 with a bar; a third
// gives 2 and adds no bar.
int TNvofrmProgress::AgregarNivel(int maximo, const std::string& etiqueta, bool mostrarCancelar,
                                  bool siempreEncima, int niveles) {
  FijarSiempreEncima(siempreEncima);
  Asercion(maximo >= 0 && niveles >= 1, "AgregarNivel: máximo o niveles inválidos");
  NivelesMaximos = std::max({Niveles(), niveles, NivelesMaximos});
  const int resultado = SiguienteNivel++;
  if (Niveles() >= NivelesMaximos) return resultado;

  auto* barra = new TBarraProgreso(this);
  // Niveles() is still the new bar's index here. Level 0 puts its label at y 8 and its bar at 23;
  // level 1 puts them at 48 and 63.
  barra->setGeometry(16, Niveles() * 40 + 23, width() - 32, 16);
  barra->setRange(0, std::max(0, maximo));
  FijarPosicion(barra, 0);
  barra->show();
  auto* label = new QLabel(QString::fromStdString(etiqueta), this);
  label->move(16, Niveles() * 40 + 8);
  label->adjustSize();
  label->show();
  Barras.push_back(barra);
  Etiquetas.push_back(label);
  // A label wider than the window widens it, up to the screen's available width (4096 without a
  // screen). Every bar then follows the new width, and the window is recentred only horizontally.
  if (width() < label->width() + 32) {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const int maxAncho = s ? s->availableGeometry().width() : 4096;
    setFixedWidth(std::min(label->width() + 32, maxAncho));
    for (QProgressBar* b : Barras) b->setFixedWidth(width() - 32);
    CentrarEnPantalla(this, true, false);
  }
  if (mostrarCancelar) btnCancelar->show();
  // Example: with 2 levels h = 104, so Cancelar moves down to y 104 and h becomes 104 + 25 + 16 =
  // 145.
  int h = Niveles() * 40 + 24;
  if (!btnCancelar->isHidden()) {
    if (btnCancelar->y() < h) btnCancelar->move(btnCancelar->x(), h);
    h += btnCancelar->height() + 16;
  }
  if (h > height()) setFixedHeight(h);  // never shrinks
  CentrarEnPantalla(this, false, true);
  show();
  // The first level turns the event loop at once, so the window paints before the work starts.
  if (resultado == 0) Procesar();
  return resultado;
}

void TNvofrmProgress::AvanzarNivel(int nivel, int cantidad, const std::string* etiqueta) {
  QProgressBar* b = Barra(nivel);
  if (b == nullptr) return;
  // A skipped step still stores its position, so no amount is lost. The step that reaches the
  // maximum is always drawn, and no step is skipped before Procesar has first run.
  const int posicion = Posicion(b) + cantidad;
  // A load steps once per row: the bar and the events follow at most every 50 ms. Where
  // Cancelar is offered every step shows, so a click lands on the step it was made at.
  if (etiqueta == nullptr && btnCancelar->isHidden() && ultimoTurno_.isValid() &&
      ultimoTurno_.elapsed() < 50 && posicion < b->maximum()) {
    b->setProperty("posicion", posicion);
    return;
  }
  FijarPosicion(b, posicion);
  if (etiqueta != nullptr) EtiquetaNivel(nivel, *etiqueta);
  Procesar();
}

void TNvofrmProgress::PosicionNivel(int nivel, int posicion) {
  if (QProgressBar* b = Barra(nivel)) {
    FijarPosicion(b, posicion);
    Procesar();
  }
}

void TNvofrmProgress::MaximoNivel(int nivel, int maximo) {
  if (QProgressBar* b = Barra(nivel)) {
    b->setMaximum(maximo);
    // Reapplies the stored position, so a position that was clamped under the old maximum shows
    // correctly under the new one.
    FijarPosicion(b, Posicion(b));
    Procesar();
  }
}

int TNvofrmProgress::Posicion(const QProgressBar* barra) {
  // A bar without the property would read as 0; FijarPosicion sets it when each bar is created.
  return barra->property("posicion").toInt();
}

// QProgressBar ignores a value outside its range; the position is kept whole and the bar shows it
// clamped, so a position past the maximum shows a full bar.
void TNvofrmProgress::FijarPosicion(QProgressBar* barra, int posicion) {
  // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
  // Example: range 0–100 and position 130 store 130 and show a full bar.
  barra->setProperty("posicion", posicion);
  barra->setValue(
      std::clamp(posicion, barra->minimum(), std::max(barra->minimum(), barra->maximum())));
}

void TNvofrmProgress::closeEvent(QCloseEvent* e) {
  // The window lives exactly as long as the work it shows: only the work closes it.
  e->ignore();
}

void TNvofrmProgress::reject() {
  // Escape is "Cancelar" when the button is offered; it never hides the window.
  if (btnCancelar->isVisible() && btnCancelar->isEnabled()) btnCancelarClick();
}

void TNvofrmProgress::EtiquetaNivel(int nivel, const std::string& etiqueta) {
  if (QLabel* l = Etiqueta(nivel)) {
    l->setText(QString::fromStdString(etiqueta));
    l->adjustSize();
    Procesar();
  }
}

// Removes the bars and labels of `nivel` and above, newest first, turning the event loop after
// each one. SiguienteNivel goes back to `nivel`, so the next level reuses that number; the window
// does not shrink.
void TNvofrmProgress::QuitarNiveles(int nivel) {
  while (Niveles() > nivel && Niveles() > 0) {
    delete Barras.back();
    Barras.pop_back();
    delete Etiquetas.back();
    Etiquetas.pop_back();
    Procesar();
  }
  SiguienteNivel = nivel;
}

void TNvofrmProgress::FijarSiempreEncima(bool valor) {
  SiempreEncima = valor;
  const bool visible = isVisible();
  // Changing a window flag can hide a visible window in Qt, so it is shown again.
  setWindowFlag(Qt::WindowStaysOnTopHint, valor);
  if (visible) show();
}

namespace {
std::function<void()> gAlCancelar;  // who waits on the main thread for work to stop
}  // namespace

void TNvofrmProgress::btnCancelarClick() {
  // Disabling the button makes the notice run at most once for a click or Escape on this window.
  btnCancelar->setEnabled(false);
  Cancelado = true;
  if (gAlCancelar) gAlCancelar();
}

TNvofrmProgress* VentanaDeProgreso() { return gVentana; }

namespace {

// The shared window as the program's progress display.
class TProgresoVentana : public IProgreso {
 public:
  // The first call remembers the active window and the focused control, then creates the window
  // without a parent. Later calls only retitle it and add a level, never kept on top.
  int Iniciar(int maximo, const std::string& etiqueta, int niveles, bool mostrarCancelar,
              const std::string& titulo) override {
    if (gVentana == nullptr) {
      gVentanaActiva = QApplication::activeWindow();
      gControlActivo = QApplication::focusWidget();
      gVentana = new TNvofrmProgress(nullptr);
    }
    gVentana->setWindowTitle(QString::fromStdString(titulo));
    return gVentana->AgregarNivel(maximo, etiqueta, mostrarCancelar, false, niveles);
  }
  void Avanzar(int nivel, int cantidad, const std::string* etiqueta) override {
    if (gVentana != nullptr) gVentana->AvanzarNivel(nivel, cantidad, etiqueta);
  }
  void Posicion(int nivel, int posicion) override {
    if (gVentana != nullptr) gVentana->PosicionNivel(nivel, posicion);
  }
  void Maximo(int nivel, int maximo) override {
    if (gVentana != nullptr) gVentana->MaximoNivel(nivel, maximo);
  }
  // Reports false when no window is open.
  bool Cancelado() override { return gVentana != nullptr && gVentana->Cancelado; }
  // The notice is kept apart from any window, so it outlasts the windows that are closed and
  // opened.
  void AlCancelar(std::function<void()> aviso) override { gAlCancelar = std::move(aviso); }
  bool Abierto() override { return gVentana != nullptr; }
  // Ending a nested level only removes its bars. Ending level 0 deletes the window and gives focus
  // back to the control active at the start, when that control still exists.
  void Terminar(int nivel) override {
    if (gVentana == nullptr) return;
    gVentana->QuitarNiveles(nivel);
    if (nivel != 0) return;
    delete gVentana;
    gVentana = nullptr;
    if (gControlActivo) {
      if (gVentanaActiva) gVentanaActiva->activateWindow();
      gControlActivo->setFocus();
    }
    gControlActivo = nullptr;
    gVentanaActiva = nullptr;
  }
};

}  // namespace

void InstalarProgresoEnVentana() {
  // The static object lasts for the run, because FijarProgresoDelPrograma keeps the pointer
  // without owning it.
  static TProgresoVentana progreso;
  FijarProgresoDelPrograma(&progreso);
}
