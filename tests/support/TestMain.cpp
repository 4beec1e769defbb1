// Every test binary runs with a QApplication on the offscreen platform, so window code
// and main-thread dispatch behave as in the program, inside its own temporary and program
// folders, removed when it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestSupport.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TEntornoDePrueba entorno;
  int r = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    r = RUN_ALL_TESTS();
  }
  return r;
}
