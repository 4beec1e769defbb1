// Tests of a core library run with a core application, as the command line does; tests that
// link a window library (FID_TEST_VENTANAS) run with a QApplication on the offscreen platform and
// the windows' dialogs and progress installed, as the program does. Either way inside their own
// temporary and program folders, removed when they end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TestSupport.h"

#ifdef FID_TEST_VENTANAS
#include <QApplication>

#include "common/NvoInterfazVentanas.h"
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
  TEntornoDePrueba entorno;
  int r = 0;
  {
#ifdef FID_TEST_VENTANAS
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstalarInterfazDeVentanas();
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    r = RUN_ALL_TESTS();
  }
  return r;
}
