/*
 * Puts the program's dialogs on Qt. InstalarDialogosQt installs one static TDialogosQt as the
 * program's IDialogos. Each of its methods opens a modal Qt box over the active window and turns
 * the user's answer into an mr* result, or into true or false plus the chosen value. MostrarLineas
 * hands over to the line viewer set with FijarVisorDeLineas when there is one. CrearCajaDeTexto
 * builds the text prompt sized in dialog units of the window font. CargarTraduccionesDeQt installs
 * Qt's own Spanish (Mexico) translations.
 */
#include "common/NvoDialogosQt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <memory>

#include "common/NvoDialogos.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Function-local static, so the viewer exists at its first use whatever the order of static
// initialisation; it stays empty until FijarVisorDeLineas fills it.
TVisorDeLineas& VisorDeLineas() {
  static TVisorDeLineas visor;
  return visor;
}

class TDialogosQt : public IDialogos {
 public:
  // The icon follows the message type, and Informacion keeps the information icon. Any TBotones
  // value not tested below, such as plain Ok, gets a single Ok button.
  int Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
              TBotones botones) override {
    QMessageBox::Icon icono = QMessageBox::Information;
    switch (tipo) {
      case TTipoMensaje::Error:
        icono = QMessageBox::Critical;
        break;
      case TTipoMensaje::Advertencia:
        icono = QMessageBox::Warning;
        break;
      case TTipoMensaje::Confirmacion:
        icono = QMessageBox::Question;
        break;
      case TTipoMensaje::Informacion:
        break;
    }
    QMessageBox::StandardButtons b = QMessageBox::Ok;
    if (botones == TBotones::OkCancel) b = QMessageBox::Ok | QMessageBox::Cancel;
    if (botones == TBotones::YesNo) b = QMessageBox::Yes | QMessageBox::No;
    if (botones == TBotones::YesNoCancel)
      b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (botones == TBotones::OkIgnore) b = QMessageBox::Ok | QMessageBox::Ignore;
    QMessageBox caja(icono, Q(titulo), Q(texto), b, QApplication::activeWindow());
    // Only the buttons the box holds are relabelled, because button() returns null for a standard
    // button that is not there; "&" marks the keyboard accelerator.
    if (auto* s = caja.button(QMessageBox::Yes)) s->setText("&Sí");
    if (auto* n = caja.button(QMessageBox::No)) n->setText("&No");
    if (auto* c = caja.button(QMessageBox::Cancel)) c->setText("Cancelar");
    if (auto* i = caja.button(QMessageBox::Ignore)) i->setText("&Ignorar");
    // Ok gets a Spanish caption only beside Ignorar; in the other button sets it keeps Qt's own
    // text.
    if (botones == TBotones::OkIgnore) caja.button(QMessageBox::Ok)->setText("&Aceptar");
    // Any result not listed here, Cancel included, comes back as mrCancel.
    switch (caja.exec()) {
      case QMessageBox::Ok:
        return mrOk;
      case QMessageBox::Ignore:
        return mrIgnore;
      case QMessageBox::Yes:
        return mrYes;
      case QMessageBox::No:
        return mrNo;
      default:
        return mrCancel;
    }
  }

  bool ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                     std::string& elegida) override {
    // An empty string means the user cancelled: the result is false and `elegida` keeps what it
    // held.
    const QString r =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(titulo), Q(inicial));
    if (r.isEmpty()) return false;
    elegida = r.toStdString();
    return true;
  }

  bool ElegirArchivoGuardar(const std::string& titulo, const std::string& inicial,
                            const std::string& filtro, std::string& elegido) override {
    // The caller asks before replacing (ConfirmarReemplazo), on the name it will write.
    const QString r =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(titulo), Q(inicial), Q(filtro),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (r.isEmpty()) return false;
    elegido = r.toStdString();
    return true;
  }

  bool ElegirArchivoAbrir(const std::string& titulo, const std::string& inicial,
                          const std::string& filtro, std::string& elegido) override {
    const QString r = QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(titulo),
                                                   Q(inicial), Q(filtro));
    if (r.isEmpty()) return false;
    elegido = r.toStdString();
    return true;
  }

  bool PedirTexto(const std::string& titulo, const std::string& prompt, bool oculto,
                  std::string& valor) override {
    // The unique_ptr deletes the dialog that CrearCajaDeTexto allocates, on both return paths. The
    // value is read from the one QLineEdit that function puts in the box.
    std::unique_ptr<QDialog> caja(CrearCajaDeTexto(titulo, prompt, valor, oculto));
    // When the box is cancelled, `valor` keeps the text it came in with.
    if (caja->exec() != QDialog::Accepted) return false;
    valor = caja->findChild<QLineEdit*>()->text().toStdString();
    return true;
  }

  int MostrarLineas(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                    const std::string& texto) override {
    // A viewer set with FijarVisorDeLineas takes over completely, and no Qt dialog is built.
    if (VisorDeLineas()) return VisorDeLineas()(titulo, prompt, mostrarCancelar, texto);
    QDialog d(QApplication::activeWindow());
    d.setWindowTitle(Q(titulo));
    // The layout and widgets created with new become children of `d`, so they are destroyed with
    // it when the method returns.
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(new QLabel(Q(prompt)));
    auto* edit = new QPlainTextEdit(Q(texto));
    edit->setReadOnly(true);
    lay->addWidget(edit);
    auto* botones = new QDialogButtonBox(
        mostrarCancelar ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
    if (auto* c = botones->button(QDialogButtonBox::Cancel)) c->setText("Cancelar");
    QObject::connect(botones, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(botones, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    lay->addWidget(botones);
    d.resize(600, 400);
    // Closing with Escape or the title bar counts as mrCancel, even when only OK is shown.
    return d.exec() == QDialog::Accepted ? mrOk : mrCancel;
  }
};

}  // namespace

// The static object lasts for the whole run, so the pointer handed to FijarDialogosDelPrograma
// stays valid; a second call installs the same object again.
void InstalarDialogosQt() {
  static TDialogosQt dialogos;
  FijarDialogosDelPrograma(&dialogos);
}

void FijarVisorDeLineas(TVisorDeLineas visor) { VisorDeLineas() = std::move(visor); }

// Returns a new dialog that the caller owns and deletes (PedirTexto holds it in a unique_ptr).
QDialog* CrearCajaDeTexto(const std::string& titulo, const std::string& prompt,
                          const std::string& valor, bool oculto) {
  auto* d = new QDialog(QApplication::activeWindow(),
                        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d->setWindowTitle(Q(titulo));
  // Dialog units of the window font: a quarter of the average letter width, an eighth of the
  // character height.
  const QFontMetrics fm(d->font());
  // Average letter width is the width of the 52 letters divided by 52, and one horizontal unit is
  // a quarter of it. Example: a 364 px string gives 7 px per letter and h = 1.75, so x(164) =
  // int(287 + 0.5) = 287.
  const double h =
      fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
  const double v = fm.height() / 8.0;
  // Adding 0.5 and truncating rounds each unit count to the nearest pixel. With a 16 px line, v =
  // 2 and y(14) = 28.
  const auto x = [h](int u) { return static_cast<int>(u * h + 0.5); };
  const auto y = [v](int u) { return static_cast<int>(u * v + 0.5); };

  auto* etiqueta = new QLabel(Q(prompt), d);
  etiqueta->setWordWrap(true);
  etiqueta->setFixedWidth(x(164));
  etiqueta->move(x(8), y(8));
  etiqueta->adjustSize();
  // This is the label's height when wrapped at the fixed width. When heightForWidth gives no
  // positive height, the size hint is used instead.
  const int altoEtiqueta = etiqueta->heightForWidth(x(164));
  etiqueta->resize(x(164), altoEtiqueta > 0 ? altoEtiqueta : etiqueta->sizeHint().height());

  auto* edit = new QLineEdit(Q(valor), d);
  edit->setMaxLength(255);
  if (oculto) edit->setEchoMode(QLineEdit::Password);
  // The edit goes 5 px below the label. QRect::bottom() is the last pixel row, hence the +1.
  edit->setGeometry(x(8), etiqueta->geometry().bottom() + 1 + 5, x(164), edit->sizeHint().height());
  edit->selectAll();

  const int arribaBotones = edit->geometry().bottom() + 1 + 15;
  auto* ok = new QPushButton("OK", d);
  ok->setObjectName("OK");
  // OK spans units 38–88 and Cancelar 92–142, leaving 38 units on each side of the 180-unit-wide
  // box.
  ok->setGeometry(x(38), arribaBotones, x(50), y(14));
  // As the default button, OK is the one Enter presses.
  ok->setDefault(true);
  auto* cancelar = new QPushButton("Cancelar", d);
  cancelar->setObjectName("Cancelar");
  cancelar->setGeometry(x(92), arribaBotones, x(50), y(14));
  QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
  QObject::connect(cancelar, &QPushButton::clicked, d, &QDialog::reject);  // Escape as well

  // The box is 180 units wide and ends 13 px below the buttons; it cannot be resized.
  d->setFixedSize(x(180), cancelar->geometry().bottom() + 1 + 13);
  edit->setFocus();
  return d;
}

// Returns false when there is no application or when the Spanish qtbase catalogue cannot be loaded
// from Qt's translations folder. The translator is a child of the application, so it lives as long
// as the application does.
bool CargarTraduccionesDeQt() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  auto* traductor = new QTranslator(app);
  if (!traductor->load(QLocale(QLocale::Spanish, QLocale::Mexico), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete traductor;
    return false;
  }
  QCoreApplication::installTranslator(traductor);
  return true;
}
