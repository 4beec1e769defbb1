// The main thread waiting for a worker: woken by the worker, the progress window's "Cancelar"
// reaching the worker while the window turns, and a worker joined without being stopped.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/EsperaDeTrabajo.h"
#include "common/NvoProgreso.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoTrabajador.h"

using fid::common::TEsperaDeTrabajo;

TEST(EsperaDeTrabajo, DespiertaAlTerminarAntesODuranteLaEspera) {
  for (int demora : {0, 50}) {
    TEsperaDeTrabajo espera;
    bool hecho = false;
    TTrabajador t([&](const std::atomic<bool>&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(demora));
      hecho = true;
      espera.Terminado();
    });
    if (demora == 0) t.Esperar();  // done before the wait begins
    EXPECT_FALSE(espera.Esperar());
    EXPECT_TRUE(hecho) << demora;
  }
}

TEST(EsperaDeTrabajo, CancelarDetieneAlTrabajador) {
  IniciarProgreso(1, "Cortando ...", 1, true, "Por favor espere ...");
  TNvofrmProgress* v = VentanaDeProgreso();
  ASSERT_NE(v, nullptr);
  TEsperaDeTrabajo espera;
  std::atomic<bool> detenido{false};
  bool cancelado;
  {
    TTrabajador t([&](const std::atomic<bool>& detener) {
      // Runs until stopped, well past any wait a poll would make.
      const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!detener && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      detenido = detener.load();
      espera.Terminado();
    });
    QTimer::singleShot(20, v->btnCancelar, &QPushButton::click);
    cancelado = espera.Esperar([&] { t.Detener(); });
  }
  TerminarProgreso(0);
  EXPECT_TRUE(cancelado);
  EXPECT_TRUE(detenido);
}

TEST(Trabajador, EsperarNoPideDetenerse) {
  bool pedida = true;
  int resultado = 0;
  TTrabajador t([&](const std::atomic<bool>& detener) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pedida = detener.load();
    resultado = 42;
  });
  t.Esperar();
  EXPECT_FALSE(pedida);
  EXPECT_EQ(resultado, 42);
  EXPECT_FALSE(t.EnCurso());
}
