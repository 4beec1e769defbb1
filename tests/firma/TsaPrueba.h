#pragma once
// A time-stamping authority of the test's own: a CA and a TSA certificate (timeStamping,
// critical) made with openssl, and tsa_prueba.py answering each request with `openssl ts
// -reply` on a free port of 127.0.0.1. Paths: /bien (granted), /otro (another imprint),
// /nonce (another nonce), /noconfiable (signed under another CA), /rechazo (not granted).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServidorPython.h"
#include "TestSupport.h"

// openssl with `args`, run in `carpeta`; throws with its output when it fails.
void Openssl(const std::string& args, const std::string& carpeta);

// The authority's certificates and configuration, in a folder of their own.
class TCertificadosTsa {
 public:
  TCertificadosTsa();
  std::string CA() const { return carpeta_ / "ca.pem"; }
  std::string OtraCA() const { return carpeta_ / "otraca.pem"; }
  std::string Config() const { return carpeta_ / "ts.cnf"; }

 private:
  TCarpetaTemporal carpeta_;
};

// tsa_prueba.py on a free port of its own, stopped when the object goes.
class TTsaPrueba {
 public:
  explicit TTsaPrueba(const TCertificadosTsa& certificados);
  void Detener() { servidor_.Detener(); }
  std::string Url(const std::string& ruta) const {
    return "http://127.0.0.1:" + std::to_string(servidor_.Puerto()) + ruta;
  }

 private:
  TServidorPython servidor_;
};

// Tests that share one authority, made once for the suite.
class ConAutoridadDeSellado : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificados_ = std::make_unique<TCertificadosTsa>();
    tsa_ = std::make_unique<TTsaPrueba>(*certificados_);
  }
  static void TearDownTestSuite() {
    tsa_.reset();
    certificados_.reset();
  }
  static inline std::unique_ptr<TCertificadosTsa> certificados_;
  static inline std::unique_ptr<TTsaPrueba> tsa_;
};
