// A window stays alive while "Mostrar" waits for a report server that never
// answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "reports/FidentesListado.h"

namespace {

class TVentanaContada : public QWidget {
 public:
  int pintadas = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), pintadas % 2 ? Qt::white : Qt::gray);
    ++pintadas;
  }
};

}  // namespace

TEST(ListadoVentana, SeRepintaConCursorDeEsperaMientrasEsperaAlServidor) {
  TServidorMudo mudo;
  TDialogosGuion dialogos;
  TVentanaContada ventana;
  ventana.resize(200, 100);
  ventana.show();
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ventana.pintadas == 0 && std::chrono::steady_clock::now() < limite)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_GT(ventana.pintadas, 0);

  // Asks for a repaint every 50 ms and notes what the user sees meanwhile.
  int pintadasAntes = 0, pedidas = 0;
  bool cursorDeEspera = false;
  QTimer pulso;
  QObject::connect(&pulso, &QTimer::timeout, [&] {
    if (pedidas++ == 0) pintadasAntes = ventana.pintadas;
    const QCursor* c = QApplication::overrideCursor();
    cursorDeEspera = cursorDeEspera || (c != nullptr && c->shape() == Qt::WaitCursor);
    ventana.update();
  });
  pulso.start(50);

  TFiltrosListado f;
  f.desde = f.hasta = EncodeDate(2024, 3, 15);
  TCuentaReportes cuenta;
  cuenta.segundosConexion = 2;
  TMemTable mem;
  const std::string cabina = "127.0.0.1:" + std::to_string(mudo.Puerto());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ListarReportes(
                f, true, [&] { return cabina; }, cuenta, &mem),
            TResultadoListado::SinConexion);
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  pulso.stop();

  EXPECT_LT(segundos, 2 + 2);
  EXPECT_EQ(dialogos.Ultimo(), "No fué posible conectarse a " + cabina);
  EXPECT_TRUE(cursorDeEspera);
  // About 40 requests in 2 s; the window painted for most of them while the
  // listing waited.
  EXPECT_GE(pedidas, 20);
  EXPECT_GE(ventana.pintadas - pintadasAntes, 15);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
