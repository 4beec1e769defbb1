/*
 * Drives the shared progress window through its free functions. IniciarProgreso opens the window
 * or adds a level and returns that level's number. AvanzarProgreso and MaximoProgreso act on a
 * level by its number, and TerminarProgreso closes it. The window goes away only when level 0
 * ends. The cancel flag, set by the button or by Escape, holds for every nested level until that
 * point. The layout checks pin the bar and button positions and show that the window grows but
 * never shrinks.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "common/NvoAsercion.h"
#include "common/NvoProgreso.h"
#include "common/NvoProgressFrm.h"

TEST(Progreso, NivelesAnidadosYCancelar) {
  const int n0 = IniciarProgreso(10, "Generando fidentes ...", 3, true, "Por favor espere ...");
  TNvofrmProgress* v = VentanaDeProgreso();
  ASSERT_NE(v, nullptr);
  // The first level is numbered 0; the true argument shows "Cancelar".
  EXPECT_EQ(n0, 0);
  EXPECT_EQ(v->windowTitle(), "Por favor espere ...");
  EXPECT_TRUE(v->btnCancelar->isVisible());
  // The bar sits 16 px from each side of the window, 23 px from the top, and is 16 px high.
  EXPECT_EQ(v->Barra(0)->geometry(), QRect(16, 23, v->width() - 32, 16));
  EXPECT_EQ(v->btnCancelar->y(), 64);  // moved under the bar
  const int alto1 = v->height();

  const int n1 = IniciarProgreso(5, "Cargando datos ...", 3, false, "Por favor espere ...");
  const int n2 = IniciarProgreso(5, "tercero", 3, false, "Por favor espere ...");
  const int n3 = IniciarProgreso(5, "cuarto", 3, false, "Por favor espere ...");
  EXPECT_EQ(n1, 1);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(n3, 3);
  // Levels 0 to 3 get numbers, but only three bars exist.
  EXPECT_EQ(v->Niveles(), 3);  // the fourth level has a number but no bar
  // Advancing a level that has no bar is accepted and changes no bar.
  AvanzarProgreso(n3, 1);
  // The second bar starts 40 px below the first one, which starts at 23.
  EXPECT_EQ(v->Barra(1)->geometry().top(), 63);
  EXPECT_GT(v->height(), alto1);
  const int altoConTres = v->height();

  // A level's number is also the index of its bar.
  AvanzarProgreso(n1, 2);
  EXPECT_EQ(v->Barra(1)->value(), 2);
  // Levels are ended in reverse order of opening. The window stays open while level 0 remains.
  TerminarProgreso(n2);
  TerminarProgreso(n1);
  EXPECT_EQ(VentanaDeProgreso(), v);
  EXPECT_EQ(v->Niveles(), 1);
  EXPECT_EQ(v->height(), altoConTres);  // the window never shrinks back

  EXPECT_FALSE(ProgresoCancelado());
  v->btnCancelar->click();
  // Clicking disables the button and sets the flag.
  EXPECT_FALSE(v->btnCancelar->isEnabled());
  EXPECT_TRUE(ProgresoCancelado());
  const int otro = IniciarProgreso(3, "anidado", 3, false, "x");
  EXPECT_TRUE(ProgresoCancelado());  // stays pressed for every nested level
  TerminarProgreso(otro);
  TerminarProgreso(n0);
  // Ending level 0 deletes the window and clears the flag, so the next run starts uncancelled.
  EXPECT_EQ(VentanaDeProgreso(), nullptr);
  EXPECT_FALSE(ProgresoCancelado());
  // n0 belongs to the closed window; the call is simply ignored.
  AvanzarProgreso(0, 1);  // on a closed window: nothing
}

TEST(Progreso, EtiquetaAnchaEnsanchaLaVentana) {
  const int n = IniciarProgreso(1, std::string(50, 'x'), 3, false, "t");
  TNvofrmProgress* v = VentanaDeProgreso();
  EXPECT_GT(v->width(), 271);
  // A 50-character label widens the window until the label plus 16 px margins on each side fits.
  EXPECT_GE(v->width(), v->Etiqueta(0)->width() + 32);
  const int m = IniciarProgreso(1, std::string(400, 'x'), 3, false, "t");
  EXPECT_LE(v->width(), v->screen()->availableGeometry().width());  // never past the screen
  TerminarProgreso(m);
  // After the wide level ends, the window keeps its width and the first bar still spans it minus
  // the margins.
  EXPECT_EQ(v->Barra(0)->width(), v->width() - 32);
  TerminarProgreso(n);
}

TEST(Progreso, PosicionFueraDeRangoYErroresDeProgramacion) {
  const int n = IniciarProgreso(4, "x", 3, false, "t");
  TNvofrmProgress* v = VentanaDeProgreso();
  AvanzarProgreso(n, 6);
  // The bar shows at most its maximum of 4, while Posicion keeps the requested 6.
  EXPECT_EQ(v->Barra(n)->value(), 4);  // past the maximum: a full bar
  EXPECT_EQ(TNvofrmProgress::Posicion(v->Barra(n)), 6);
  MaximoProgreso(n, 10);
  // Raising the maximum to 10 reveals the stored 6.
  EXPECT_EQ(v->Barra(n)->value(), 6);  // the position was kept, not clamped away
  // A negative first argument and a zero last argument each throw EAssertionFailed.
  EXPECT_THROW(v->AgregarNivel(-1, "y", false, false, 3), EAssertionFailed);
  EXPECT_THROW(v->AgregarNivel(1, "y", false, false, 0), EAssertionFailed);
  TerminarProgreso(n);
}

TEST(Progreso, NiEscapeNiCerrarOcultanLaVentanaDuranteElTrabajo) {
  const int n = IniciarProgreso(10, "Generando fidentes ...", 3, true, "Por favor espere ...");
  TNvofrmProgress* v = VentanaDeProgreso();
  // While a level is open, the close request is refused.
  EXPECT_FALSE(v->close());
  EXPECT_TRUE(v->isVisible());
  // With the button shown, Escape acts as "Cancelar": it sets the flag and disables the button,
  // yet the window stays.
  QTest::keyClick(v, Qt::Key_Escape);
  EXPECT_TRUE(v->isVisible());
  EXPECT_TRUE(ProgresoCancelado());  // Escape is "Cancelar"
  EXPECT_FALSE(v->btnCancelar->isEnabled());
  TerminarProgreso(n);

  // Without the button Escape cancels nothing.
  const int m = IniciarProgreso(10, "Cargando ...", 3, false, "Por favor espere ...");
  QTest::keyClick(VentanaDeProgreso(), Qt::Key_Escape);
  EXPECT_TRUE(VentanaDeProgreso()->isVisible());
  EXPECT_FALSE(ProgresoCancelado());
  TerminarProgreso(m);
}
