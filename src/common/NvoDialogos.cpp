#include "common/NvoDialogos.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

TVisorDeLineas& VisorDeLineas() {
  static TVisorDeLineas visor;
  return visor;
}

class TDialogosQt : public IDialogos {
 public:
  int Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
              TBotones botones) override {
    QMessageBox::Icon icono = QMessageBox::Information;
    switch (tipo) {
      case TTipoMensaje::Error: icono = QMessageBox::Critical; break;
      case TTipoMensaje::Advertencia: icono = QMessageBox::Warning; break;
      case TTipoMensaje::Confirmacion: icono = QMessageBox::Question; break;
      case TTipoMensaje::Informacion: break;
    }
    QMessageBox::StandardButtons b = QMessageBox::Ok;
    if (botones == TBotones::OkCancel) b = QMessageBox::Ok | QMessageBox::Cancel;
    if (botones == TBotones::YesNo) b = QMessageBox::Yes | QMessageBox::No;
    if (botones == TBotones::YesNoCancel)
      b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox caja(icono, Q(titulo), Q(texto), b, QApplication::activeWindow());
    if (auto* s = caja.button(QMessageBox::Yes)) s->setText("&Sí");
    if (auto* n = caja.button(QMessageBox::No)) n->setText("&No");
    if (auto* c = caja.button(QMessageBox::Cancel)) c->setText("Cancelar");
    switch (caja.exec()) {
      case QMessageBox::Ok: return mrOk;
      case QMessageBox::Yes: return mrYes;
      case QMessageBox::No: return mrNo;
      default: return mrCancel;
    }
  }

  bool ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                     std::string& elegida) override {
    const QString r =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(titulo), Q(inicial));
    if (r.isEmpty()) return false;
    elegida = r.toStdString();
    return true;
  }

  bool ElegirArchivoGuardar(const std::string& titulo, const std::string& inicial,
                            const std::string& filtro, std::string& elegido) override {
    const QString r = QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(titulo),
                                                   Q(inicial), Q(filtro));
    if (r.isEmpty()) return false;
    elegido = r.toStdString();
    return true;
  }

  bool PedirTexto(const std::string& titulo, const std::string& prompt, bool oculto,
                  std::string& valor) override {
    bool ok = false;
    const QString r = QInputDialog::getText(QApplication::activeWindow(), Q(titulo), Q(prompt),
                                            oculto ? QLineEdit::Password : QLineEdit::Normal,
                                            Q(valor), &ok);
    if (ok) valor = r.toStdString();
    return ok;
  }

  int MostrarLineas(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                    const std::string& texto) override {
    if (VisorDeLineas()) return VisorDeLineas()(titulo, prompt, mostrarCancelar, texto);
    QDialog d(QApplication::activeWindow());
    d.setWindowTitle(Q(titulo));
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
    return d.exec() == QDialog::Accepted ? mrOk : mrCancel;
  }
};

TDialogosQt gDialogosQt;
IDialogos* gDialogos = nullptr;

}  // namespace

IDialogos& Dialogos() { return gDialogos != nullptr ? *gDialogos : gDialogosQt; }

void FijarDialogos(IDialogos* dialogos) { gDialogos = dialogos; }

void FijarVisorDeLineas(TVisorDeLineas visor) { VisorDeLineas() = std::move(visor); }

int MensajeError(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Error, titulo, texto, TBotones::Ok);
}

int MensajeInfo(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Informacion, titulo, texto, TBotones::Ok);
}

int MensajeAdvertencia(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Advertencia, titulo, texto, TBotones::Ok);
}

bool Confirmar(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Confirmacion, titulo, texto, TBotones::YesNo) == mrYes;
}

int TDialogosConsola::Mensaje(TTipoMensaje, const std::string&, const std::string& texto,
                              TBotones botones) {
  std::cerr << texto << std::endl;
  return botones == TBotones::YesNo || botones == TBotones::YesNoCancel ? mrYes : mrOk;
}

int TDialogosConsola::MostrarLineas(const std::string&, const std::string& prompt, bool,
                                    const std::string& texto) {
  if (!prompt.empty()) std::cerr << prompt << std::endl;
  std::cerr << texto << std::endl;
  return mrOk;
}
