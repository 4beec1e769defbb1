/*
 * Exercises the updates window on its own against the local test server: AgregarPrograma reads one
 * program's catalogue, and MostrarActualizaciones shows what is pending in a modal table or
 * reports that nothing is. Helpers build catalogue entries and a service aimed at the server, act
 * on the window once it is modal by re-queuing a zero-delay timer, read the table model as text
 * and count file downloads among the server's requests. The tests cover cancelling, accepting with
 * one failed download, nothing pending, and a check that never gets an answer and is cancelled
 * from the progress window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ServidorPrueba.h"
#include "common/NvoProgreso.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "update/FrmActualizaciones.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Catalogue entry with a fixed file version and date, keyed as the service sends them.
json Registro(const std::string& programa, int version, const std::string& archivo,
              const std::string& ubicacion, const std::string& destino) {
  return {{"programa", programa},
          {"version", version},
          {"archivo", archivo},
          {"versionarchivo", "1.0"},
          {"ubicacion", ubicacion},
          {"destino", destino},
          {"fechaactualizacion", "2024-05-01"}};
}

// Service aimed at the test server with its HTTP options.
TServicioActualizaciones Servicio(const TServidorPrueba& s) {
  TServicioActualizaciones v;
  v.url = s.Base();
  v.http = s.Opciones();
  return v;
}

// Runs `accion` on the updates window once it is showing modally.
void AlMostrarse(std::function<void(TFrmActualizaciones&)> accion) {
  // singleShot(0) fires once an event loop runs; until the window is the active modal widget the
  // lambda queues itself again, holding its own copy of accion.
  QTimer::singleShot(0, [accion] {
    auto* v = qobject_cast<TFrmActualizaciones*>(QApplication::activeModalWidget());
    if (v == nullptr) {
      AlMostrarse(accion);  // not shown yet: try at the next pass
      return;
    }
    accion(*v);
  });
}

std::vector<std::vector<std::string>> Filas(const TFrmActualizaciones& v) {
  std::vector<std::vector<std::string>> r;
  const QStandardItemModel* m = v.memActualizaciones;
  for (int i = 0; i < m->rowCount(); ++i) {
    r.emplace_back();
    for (int j = 0; j < m->columnCount(); ++j)
      r.back().push_back(m->item(i, j)->text().toStdString());
  }
  return r;
}

int Descargas(const TServidorPrueba& s) {
  int n = 0;
  // A request whose path does not start with /api/ counts as a file download; catalogue reads go
  // under /api/.
  for (const std::string& p : s.Peticiones())
    if (p.find("/api/") != 0) ++n;
  return n;
}

}  // namespace

// Two programs give three pending rows; the window is closed once with Cancelar and once with
// Escape, and both reject it.
TEST(VentanaActualizaciones, TresPendientesDeDosProgramasYCancelar) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  s.Publicar("zeta.dll", "z");
  s.Publicar("alfa.dll", "a");
  s.Publicar("media.dll", "m");
  s.Catalogo("PRUEBA", 3,
             Catalogo({Registro("PRUEBA", 3, "zeta.dll", s.Base() + "zeta.dll", t / "P"),
                       Registro("PRUEBA", 3, "lib/alfa.dll", s.Base() + "alfa.dll", t / "P")}));
  s.Catalogo("norvo", 0,
             Catalogo({Registro("norvo", 0, "media.dll", s.Base() + "media.dll", t / "N")}));
  for (const bool escape : {false, true}) {
    TFrmActualizaciones v(Servicio(s));
    v.AgregarPrograma("PRUEBA", 3);
    v.AgregarPrograma("norvo", 0);
    std::vector<std::vector<std::string>> filas;
    std::vector<std::string> encabezados;
    AlMostrarse([&](TFrmActualizaciones& w) {
      filas = Filas(w);
      for (int j = 0; j < w.memActualizaciones->columnCount(); ++j)
        encabezados.push_back(w.memActualizaciones->horizontalHeaderItem(j)->text().toStdString());
      if (escape)
        QTest::keyClick(&w, Qt::Key_Escape);
      else
        w.btnCancelar->click();
    });
    // True because the window was shown, whatever the user chose.
    EXPECT_TRUE(v.MostrarActualizaciones(false));
    EXPECT_EQ(v.result(), QDialog::Rejected);
    EXPECT_EQ(v.windowTitle().toStdString(), "Actualizaciones disponibles");
    EXPECT_EQ(encabezados, (std::vector<std::string>{"Archivo", "Versión", "Fecha",
                                                     "Versión actual", "Fecha actual"}));
    // Rows are sorted by name across both programs, lib/alfa.dll shows without its folder, and the
    // date reads day/month/year.
    const std::vector<std::vector<std::string>> esperadas = {
        {"alfa.dll", "1.0", "01/05/2024", "", ""},
        {"media.dll", "1.0", "01/05/2024", "", ""},
        {"zeta.dll", "1.0", "01/05/2024", "", ""}};
    EXPECT_EQ(filas, esperadas);
  }
  // Across both runs nothing was downloaded or written.
  EXPECT_EQ(Descargas(s), 0);
  EXPECT_TRUE(Contenido(t.Ruta()).empty());
}

// One download fails and one succeeds: the good file is installed, and the failure is reported
// once, in a single list dialog.
TEST(VentanaActualizaciones, AceptarInstalaYReportaUnaVez) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  s.Publicar("bueno.dll", "bueno");
  s.Catalogo("PRUEBA", 3,
             Catalogo({Registro("PRUEBA", 3, "falta.dll", s.Base() + "falta.dll", t / "P"),
                       Registro("PRUEBA", 3, "bueno.dll", s.Base() + "bueno.dll", t / "P")}));
  TDialogosGuion dialogos;
  TFrmActualizaciones v(Servicio(s));
  v.AgregarPrograma("PRUEBA", 3);
  v.AgregarPrograma("norvo", 0);  // nothing for it
  AlMostrarse([](TFrmActualizaciones& w) { w.btnAceptar->click(); });
  EXPECT_TRUE(v.MostrarActualizaciones(false));
  EXPECT_EQ(v.result(), QDialog::Accepted);
  EXPECT_EQ(LeerArchivo(t / "P/bueno.dll"), "bueno");
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.mostrados[0].tipo, "Lineas");
  EXPECT_EQ(dialogos.mostrados[0].titulo, "Ver errores...");
  EXPECT_EQ(dialogos.mostrados[0].texto,
            "Se produjeron los siguientes errores:\n" +
                FormateaError("No se pudo descargar el archivo \"" + s.Base() +
                              "falta.dll\" en \"" + CarpetaTemporal() +
                              "falta.dll\" (CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 404 File not "
                              "found)"));
}

// An empty server and a closed port behave alike: false with no dialog when quiet, and one
// information dialog when asked to report.
TEST(VentanaActualizaciones, SinPendientesNoSeMuestra) {
  TServidorPrueba s;
  TServicioActualizaciones cerrado;
  cerrado.url = "https://127.0.0.1:" + std::to_string(PuertoCerrado()) + "/";
  for (const TServicioActualizaciones& servicio : {Servicio(s), cerrado}) {
    TDialogosGuion dialogos;
    TFrmActualizaciones v(servicio);
    v.AgregarPrograma("PRUEBA", 3);  // the server has no catalogue for it
    v.AgregarPrograma("norvo", 0);
    EXPECT_FALSE(v.MostrarActualizaciones(false));
    EXPECT_TRUE(dialogos.mostrados.empty());
    EXPECT_FALSE(v.MostrarActualizaciones(true));
    ASSERT_EQ(dialogos.mostrados.size(), 1u);
    EXPECT_EQ(dialogos.mostrados[0].tipo, "Informacion");
    EXPECT_EQ(dialogos.mostrados[0].texto, "No hay actualizaciones disponibles.");
  }
}

// The window's update check waits on a service that never answers (a port that never takes the
// connection, a server that takes the request and says nothing): the window's event loop keeps
// turning, and "Cancelar" of the progress window ends the check at once with nothing pending and
// no thread left.
TEST(VentanaActualizaciones, LaRevisionNoDetieneLaVentanaYCancelarLaTermina) {
  using Reloj = std::chrono::steady_clock;
  TServidorPrueba s;
  TPuertoMudo puerto;
  TServicioActualizaciones sinAceptar;
  sinAceptar.url = "https://127.0.0.1:" + std::to_string(puerto.Puerto()) + "/";
  TServicioActualizaciones sinContestar = Servicio(s);
  sinContestar.url = s.BaseMuda();
  // Thread count before the checks, compared after each one to show the check's thread has ended.
  const int hilos = HilosEnElProceso();
  for (const TServicioActualizaciones& servicio : {sinAceptar, sinContestar}) {
    // For the server that takes the request, cancelling waits until the request has arrived, so it
    // interrupts the wait for data rather than for the connection.
    const bool alServidor = servicio.url == sinContestar.url;
    TDialogosGuion dialogos;
    TFrmActualizaciones v(servicio);
    int vueltas = 0;
    Reloj::time_point cancelado{};
    QTimer reloj;
    reloj.setInterval(10);
    // At least 20 ticks of 10 ms, about 200 ms, prove the event loop kept turning while
    // AgregarPrograma waited; cancelado makes the click happen only once.
    QObject::connect(&reloj, &QTimer::timeout, [&] {
      ++vueltas;
      const bool pedido = !alServidor || !s.Peticiones().empty();
      if (vueltas >= 20 && pedido && cancelado == Reloj::time_point{}) {
        cancelado = Reloj::now();
        VentanaDeProgreso()->btnCancelar->click();
      }
    });
    // The progress window needs its cancel button (the true argument) and must exist before
    // AgregarPrograma, since the timer clicks its Cancelar.
    const int nivel =
        IniciarProgreso(0, "Buscando actualizaciones", 1, true, "Por favor espere ...");
    reloj.start();
    v.AgregarPrograma("PRUEBA", 3);
    const auto fin = Reloj::now();
    reloj.stop();
    TerminarProgreso(nivel);
    ASSERT_NE(cancelado, Reloj::time_point{}) << servicio.url;
    EXPECT_GE(vueltas, 20);
    // Left alone it would wait 4 s for the connection or 20 s for data.
    EXPECT_LT(fin - cancelado, std::chrono::seconds(2)) << servicio.url;
    EXPECT_TRUE(v.Pendientes().empty());
    EXPECT_FALSE(v.MostrarActualizaciones(false));
    EXPECT_TRUE(dialogos.mostrados.empty());
    EXPECT_TRUE(CumpleAntesDe([&] { return HilosEnElProceso() == hilos; }, 2000))
        << servicio.url << ": " << HilosEnElProceso() << " hilos, antes " << hilos;
  }
  // Only the silent server's one catalogue read reached it; the other case never connects.
  ASSERT_EQ(s.Peticiones().size(), 1u);
  EXPECT_EQ(s.Peticiones()[0].find("/mudo/api/actualizaciones/"), 0u) << s.Peticiones()[0];
}
