#pragma once
// Shared fixtures of the window tests: grid layouts go to a private folder, never into the
// user's own settings.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include "TestSupport.h"

class TEntornoVentanas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new TCarpetaTemporal();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(carpeta_->Ruta()));
  }
  static void TearDownTestSuite() {
    delete carpeta_;
    carpeta_ = nullptr;
  }
  // The INI file that holds the stored layouts.
  static std::string ArchivoConfVisual() { return *carpeta_ / "NORVO/FIDENTES.ini"; }

  // Shows the window, makes it active and gives the widget the focus.
  static void Enfocar(QWidget* ventana, QWidget* control) {
    ventana->show();
    ventana->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ventana));
    control->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), control);
  }

  static inline TCarpetaTemporal* carpeta_ = nullptr;
};
