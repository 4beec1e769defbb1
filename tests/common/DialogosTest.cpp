// The program's own input box and Qt's standard dialogs in Spanish, on real (offscreen) windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoDialogosQt.h"
#include "common/NvoUtils.h"

namespace {

// Runs `accion` on the modal box once it is open.
void AlAbrirse(std::function<void(QDialog*)> accion) {
  QTimer::singleShot(0, [accion] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    accion(d);
  });
}

}  // namespace

// CrearCajaDeTexto hands the box to the caller, and unique_ptr deletes it when the test ends. The
// last argument true turns on masked input, as the echo-mode check below shows.
TEST(CajaDeTexto, OkYCancelarMascaraYLimite) {
  std::unique_ptr<QDialog> d(CrearCajaDeTexto("Insert password", "Insert code:", "abc", true));
  EXPECT_EQ(d->windowTitle().toStdString(), "Insert password");
  // The buttons are looked up by object name, so "OK" and "Cancelar" must also be set as names and
  // not only as texts. The texts are checked on their own lines below.
  auto* ok = d->findChild<QPushButton*>("OK");
  auto* cancelar = d->findChild<QPushButton*>("Cancelar");
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancelar, nullptr);
  EXPECT_EQ(ok->text().toStdString(), "OK");
  EXPECT_EQ(cancelar->text().toStdString(), "Cancelar");
  // As the default button, "OK" is the one that Enter presses.
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(d->findChildren<QPushButton*>().size(), 2);
  auto* edit = d->findChild<QLineEdit*>();
  // The edit starts with the given text fully selected, so the first keystroke replaces it. Its
  // limit is 255 characters.
  EXPECT_EQ(edit->maxLength(), 255);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->text().toStdString(), "abc");
  EXPECT_EQ(edit->selectedText().toStdString(), "abc");
  // Side by side under the edit, "OK" left of "Cancelar", inside the box.
  auto* etiqueta = d->findChild<QLabel*>();
  // QRect::bottom() is the last row inside the widget, so the +1 gives the first row below it. The
  // gaps are therefore 5 px from label to edit, 15 px from edit to buttons and 13 px from the
  // buttons to the bottom of the box. For example, a label ending on row 20 puts the edit at y 26.
  EXPECT_EQ(edit->y(), etiqueta->geometry().bottom() + 1 + 5);
  EXPECT_EQ(ok->y(), edit->geometry().bottom() + 1 + 15);
  EXPECT_EQ(ok->y(), cancelar->y());
  // right() is also inclusive, so "strictly less" means the two buttons do not touch.
  EXPECT_LT(ok->geometry().right(), cancelar->x());
  EXPECT_EQ(d->height(), cancelar->geometry().bottom() + 1 + 13);
  EXPECT_LE(cancelar->geometry().right(), d->width());
}

TEST(CajaDeTexto, PedirContrasenaConfirmaOCancela) {
  std::string valor = "viejo";
  AlAbrirse([](QDialog* d) {
    // setText is cut by maxLength just as typing is, so 300 characters come back as 255.
    d->findChild<QLineEdit*>()->setText(QString(300, 'x'));  // cut at 255
    d->findChild<QPushButton*>("OK")->click();
  });
  // OK makes PedirContrasena return true and copy the edit's text into valor.
  EXPECT_TRUE(PedirContrasena("Clave", "Escriba:", valor));
  EXPECT_EQ(valor, std::string(255, 'x'));

  valor = "viejo";
  AlAbrirse([](QDialog* d) {
    d->findChild<QLineEdit*>()->setText("nuevo");
    d->findChild<QPushButton*>("Cancelar")->click();
  });
  // Cancelar returns false and leaves valor as it was, even though the edit was changed.
  EXPECT_FALSE(PedirContrasena("Clave", "Escriba:", valor));
  EXPECT_EQ(valor, "viejo");

  AlAbrirse([](QDialog* d) { d->reject(); });  // what Escape does
  EXPECT_FALSE(PedirContrasena("Clave", "Escriba:", valor));
  EXPECT_EQ(valor, "viejo");
}

TEST(CajaDeTexto, DialogosDeQtEnEspanol) {
  // The translations are loaded before any widget below is built.
  ASSERT_TRUE(CargarTraduccionesDeQt());
  QDialogButtonBox botones(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // The '&' mnemonic is removed before comparing, because its position depends on the translation.
  EXPECT_EQ(botones.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), "Cancelar");
  QFileDialog elegir(nullptr, "Carpeta");
  // A non-native dialog is made of Qt child widgets, which is what lets findChildren read its
  // texts.
  elegir.setOption(QFileDialog::DontUseNativeDialog);
  // Directory mode is what makes the accept button read "Choose".
  elegir.setFileMode(QFileDialog::Directory);
  std::vector<std::string> textos;
  for (auto* l : elegir.findChildren<QLabel*>()) textos.push_back(l->text().toStdString());
  for (auto* b : elegir.findChildren<QPushButton*>()) textos.push_back(b->text().toStdString());
  // No English text may remain, with or without its mnemonic. Each Spanish text must appear
  // exactly once among the labels and buttons.
  for (const std::string ingles : {"Look in:", "&Choose", "Choose", "Cancel", "&Cancel"})
    EXPECT_EQ(std::count(textos.begin(), textos.end(), ingles), 0) << ingles;
  for (const std::string espanol : {"Ver en:", "&Seleccionar", "Cancelar"})
    EXPECT_EQ(std::count(textos.begin(), textos.end(), espanol), 1) << espanol;
}
