#pragma once
// The .deb built by CPack from this build tree into a temporary folder, once per test process,
// and the unpacked program run as a user whose home is a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

struct TSalida {
  int estado;
  std::string salida, errores;
};

// Every path of a tree with its size, permissions and modification time: any write shows.
std::vector<std::string> Huella(const std::string& carpeta);

class Paquete : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static std::string Deb();
  void SetUp() override;

  // Unpacks the package into `raiz` (dpkg-deb -x); false when it fails.
  static bool Desempacar(const std::string& raiz);
  // The unpacked program with HOME, the XDG settings given ("VAR=valor ...") and no
  // FIDENTES_CARPETA.
  static TSalida Correr(const std::string& raiz, const std::string& casa, const std::string& xdg,
                        const std::string& args);

 private:
  static TCarpetaTemporal* paquetes_;
  static int estadoCpack_;
  static std::string salidaCpack_;
};
