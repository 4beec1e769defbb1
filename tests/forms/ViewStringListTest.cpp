// The line viewer, MostrarLineas/MostrarTexto, and the error boxes that show it.
#include <QApplication>
#include <QTimer>
#include <fstream>
#include <functional>

#include "common/NvoDialogosQt.h"
#include "FormsPrueba.h"
#include "common/NvoUtils.h"
#include "forms/ViewStringListFrm.h"

namespace {

// Runs `abrir`, which shows a modal viewer; `mirar` sees the open viewer and must close it.
int ConVisor(const std::function<int()>& abrir,
             const std::function<void(TFrmViewStringList*)>& mirar) {
  // The single shot fires once the modal loop of whatever abrir opened is running.
  bool visto = false;
  QTimer::singleShot(0, [&] {
    auto* v = qobject_cast<TFrmViewStringList*>(QApplication::activeModalWidget());
    visto = v != nullptr;
    if (v == nullptr) {
      // Closes any other modal window, so abrir returns and the test fails instead of hanging.
      if (QWidget* otra = QApplication::activeModalWidget()) otra->close();
      return;
    }
    mirar(v);
    if (v->isVisible()) {
      ADD_FAILURE() << "the viewer stayed open";
      // A viewer that stays open is closed with an unused code, so the run goes on.
      v->done(99);
    }
  });
  const int r = abrir();
  EXPECT_TRUE(visto) << "no line viewer was shown";
  return r;
}

// Tests with the program's own dialogs and the viewer installed, as main does.
class VisorDeLineas : public TEntornoVentanas {
 protected:
  // Installs the program's own dialogs and viewer. TearDown clears the viewer hook, so later tests
  // in the same process do not inherit it.
  void SetUp() override { InstalarVisorDeLineas(); }
  void TearDown() override { FijarVisorDeLineas({}); }
};

}  // namespace

TEST_F(VisorDeLineas, ShowsCaptionPromptAndLinesWithAnOptionalCancel) {
  const TStringList lineas = {"- Primera línea.", "", "  segunda con sangría"};
  int r = ConVisor(
      [&] { return MostrarLineas("Errores", "Ocurrieron los siguientes errores:", true, lineas); },
      [&](TFrmViewStringList* v) {
        EXPECT_EQ(v->windowTitle(), "Errores");
        EXPECT_EQ(v->lblPrompt()->text(), "Ocurrieron los siguientes errores:");
        EXPECT_EQ(v->Lines(), lineas);
        EXPECT_TRUE(v->memStrings()->isReadOnly());
        EXPECT_TRUE(v->btnCancelar()->isVisible());
        EXPECT_EQ(v->btnAceptar()->x(), 501);
        // The buttons sit 87 pixels apart at these fixed positions.
        EXPECT_EQ(v->btnCancelar()->x(), 588);
        QTest::keyClick(v, Qt::Key_Escape);
      });
  // Escape closes the viewer as a cancel when Cancelar is shown.
  EXPECT_EQ(r, mrCancel);

  // Without Cancelar, Aceptar stands where Cancelar would be and Escape does nothing.
  r = ConVisor([&] { return MostrarTexto("Avisos", "Lea:", false, "uno\r\ndos\ntres"); },
               [&](TFrmViewStringList* v) {
                 EXPECT_FALSE(v->ShowCancel());
                 EXPECT_FALSE(v->btnCancelar()->isVisible());
                 EXPECT_EQ(v->btnAceptar()->x(), 588);
                 // Both CRLF and LF split lines.
                 EXPECT_EQ(v->Lines(), (TStringList{"uno", "dos", "tres"}));
                 QTest::keyClick(v, Qt::Key_Escape);
                 EXPECT_TRUE(v->isVisible());
                 QTest::mouseClick(v->btnAceptar(), Qt::LeftButton);
               });
  EXPECT_EQ(r, mrOk);
}

TEST_F(VisorDeLineas, ErrorBoxesOfTheProgramOpenTheViewer) {
  int r = ConVisor(
      [] {
        // Leading and trailing spaces are trimmed from the text and from each line, and the CRLF
        // between them splits it into two lines.
        return MuestraErrores("  - No existe la carpeta.\r\n- Falta el archivo.  ", "",
                              "Generar archivos", true, "Se encontraron estos problemas:");
      },
      [](TFrmViewStringList* v) {
        EXPECT_EQ(v->windowTitle(), "Generar archivos");
        EXPECT_EQ(v->lblPrompt()->text(), "Se encontraron estos problemas:");
        EXPECT_EQ(v->Lines(), (TStringList{"- No existe la carpeta.", "- Falta el archivo."}));
        QTest::mouseClick(v->btnCancelar(), Qt::LeftButton);
      });
  EXPECT_EQ(r, mrCancel);

  r = ConVisor(
      [] {
        return MuestraListaErrores({"- Uno.", "- Dos."}, "", "Errores", false, "Vea:");
      },
      [](TFrmViewStringList* v) {
        EXPECT_EQ(v->Lines(), (TStringList{"- Uno.", "- Dos."}));
        EXPECT_FALSE(v->btnCancelar()->isVisible());
        QTest::mouseClick(v->btnAceptar(), Qt::LeftButton);
      });
  EXPECT_EQ(r, mrOk);
  // Nothing to show: no window.
  EXPECT_EQ(MuestraListaErrores({}, "", "Errores", false, ""), 0);
  EXPECT_EQ(MuestraErrores(" \r\n ", "", "Errores", false, ""), 0);
}

TEST_F(VisorDeLineas, SavesTheLinesToAChosenTextFile) {
  TDialogosGuion guion;
  TCarpetaTemporal carpeta;
  TFrmViewStringList v;
  v.SetLines({"- Uno.", "  ruta /srv/Auralog/2024 05"});
  // Scripted answers for two file choosers: a path for the first save and an empty answer, read as
  // cancel, for the second.
  guion.archivos = {carpeta / "lista", ""};
  v.actGuardar()->trigger();
  ASSERT_EQ(guion.mostrados.size(), 1u);
  EXPECT_EQ(guion.mostrados[0].tipo, "Guardar");
  EXPECT_EQ(guion.mostrados[0].titulo, "Guardar en archivo..");
  // The chooser opens in the program's folder, and .txt is appended to the chosen name.
  EXPECT_EQ(guion.mostrados[0].texto, CarpetaDelPrograma());
  std::ifstream f(carpeta / "lista.txt");
  const std::string contenido((std::istreambuf_iterator<char>(f)), {});
  // Lines are written as they stand, each ending in a single LF.
  EXPECT_EQ(contenido, "- Uno.\n  ruta /srv/Auralog/2024 05\n");
  // A cancelled chooser writes nothing and says nothing more.
  v.actGuardar()->trigger();
  // The second trigger shows only the chooser, and no further message follows its cancel.
  EXPECT_EQ(guion.mostrados.size(), 2u);
}
