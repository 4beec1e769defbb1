// The update check when the program closes, in the main window and on the command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "../app/AppPrueba.h"
#include "ServidorPrueba.h"
#include "app/FidentesMainFrm.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "update/FrmActualizaciones.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The settings the program reads, in its INI, removed at the end.
class TIniActualizaciones {
 public:
  // Writes the service URL and CA file into the INI at ruta; the destructor deletes the whole
  // file, so any other settings in it go too.
  TIniActualizaciones(const std::string& ruta, const std::string& url, const std::string& ca)
      : ruta_(ruta) {
    TIniFile ini(ruta_);
    ini.WriteString("ACTUALIZACIONES", "URL", url);
    ini.WriteString("ACTUALIZACIONES", "ArchivoCA", ca);
  }
  ~TIniActualizaciones() { fs::remove(ruta_); }

 private:
  std::string ruta_;
};

// Records the updates windows that show while `accion` runs, and cancels them.
std::vector<std::vector<std::string>> VentanasMostradas(const std::function<void()>& accion) {
  std::vector<std::vector<std::string>> vistas;
  // Polls every 10 ms; the timer only fires while accion has entered an event loop, such as the
  // modal loop of the window shown on close.
  QTimer vigia;
  vigia.setInterval(10);
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    // Only updates windows are recorded and cancelled; other modal widgets are left alone.
    if (auto* v = qobject_cast<TFrmActualizaciones*>(QApplication::activeModalWidget())) {
      vistas.emplace_back();
      // Records the first column of each row in display order, then Cancelar ends the modal loop
      // so accion can return.
      for (int i = 0; i < v->memActualizaciones->rowCount(); ++i)
        vistas.back().push_back(v->memActualizaciones->item(i, 0)->text().toStdString());
      v->btnCancelar->click();
    }
  });
  vigia.start();
  accion();
  return vistas;
}

class AlCerrar : public ::testing::Test {
 protected:
  // Each test gets a fresh Config.db in its own temporary folder, and dialogos_ records the
  // dialogs shown.
  void SetUp() override { CrearConfigDb(t_ / "Config.db", {}); }
  TCarpetaTemporal t_;
  TDialogosGuion dialogos_;
};

}  // namespace

// The file on disk already carries the catalogue's version, so nothing is pending: closing shows
// no window and still reads both catalogues.
TEST_F(AlCerrar, SinPendientesNoSeMuestraNada) {
  TServidorPrueba s;
  fs::create_directories(t_ / "P");
  EscribirArchivo(t_ / "P/fidentes.bin", ConVersion("1.5.7.36"));
  s.Catalogo(NombreDelProducto(), std::stoi(VersionMayor()),
             Catalogo({RegistroDeArchivo("fidentes.bin", "1.5.7.36", s.Base() + "fidentes.bin",
                                         t_ / "P")}));
  s.Catalogo("norvo", 0, Catalogo({}));
  TIniActualizaciones ini(RutaIniDelPrograma(), s.Base(), s.CA());
  TFrmFidentesMain v(t_ / "Config.db");
  v.show();
  const auto vistas = VentanasMostradas([&] { v.close(); });
  EXPECT_FALSE(v.isVisible());
  EXPECT_TRUE(vistas.empty());
  EXPECT_TRUE(dialogos_.mostrados.empty());
  EXPECT_EQ(s.Peticiones().size(), 2u);  // both catalogues were read
}

// Three files from two catalogues are merged into one window sorted by name; cancelling installs
// nothing, so P is never created.
TEST_F(AlCerrar, LasPendientesSeOfrecen) {
  TServidorPrueba s;
  s.Catalogo(NombreDelProducto(), std::stoi(VersionMayor()),
             Catalogo({RegistroDeArchivo("zz.dat", "1.0", s.Base() + "zz.dat", t_ / "P"),
                       RegistroDeArchivo("aa.dat", "1.0", s.Base() + "aa.dat", t_ / "P")}));
  s.Catalogo("norvo", 0,
             Catalogo({RegistroDeArchivo("mm.dat", "1.0", s.Base() + "mm.dat", t_ / "N")}));
  TIniActualizaciones ini(RutaIniDelPrograma(), s.Base(), s.CA());
  TFrmFidentesMain v(t_ / "Config.db");
  v.show();
  const auto vistas = VentanasMostradas([&] { v.close(); });
  EXPECT_FALSE(v.isVisible());
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0], (std::vector<std::string>{"aa.dat", "mm.dat", "zz.dat"}));
  EXPECT_FALSE(fs::exists(t_ / "P"));  // cancelled: nothing installed
}

// A closed port refuses at once: the close ends within 10 s with no window and no dialog, so a
// failed check stays silent.
TEST_F(AlCerrar, ServicioInalcanzableNoDetieneElCierre) {
  TIniActualizaciones ini(RutaIniDelPrograma(),
                          "https://127.0.0.1:" + std::to_string(PuertoCerrado()) + "/", "");
  TFrmFidentesMain v(t_ / "Config.db");
  v.show();
  const auto inicio = std::chrono::steady_clock::now();
  const auto vistas = VentanasMostradas([&] { v.close(); });
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  EXPECT_FALSE(v.isVisible());
  EXPECT_TRUE(vistas.empty());
  EXPECT_TRUE(dialogos_.mostrados.empty());
}

// A port that never takes the connection: the close still ends within 10 s and shows no window.
TEST_F(AlCerrar, ServicioQueNoContestaNoDetieneElCierre) {
  TPuertoMudo mudo;  // both catalogue reads wait for the connection until they give up
  TIniActualizaciones ini(RutaIniDelPrograma(),
                          "https://127.0.0.1:" + std::to_string(mudo.Puerto()) + "/", "");
  TFrmFidentesMain v(t_ / "Config.db");
  v.show();
  const auto inicio = std::chrono::steady_clock::now();
  const auto vistas = VentanasMostradas([&] { v.close(); });
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  EXPECT_FALSE(v.isVisible());
  EXPECT_TRUE(vistas.empty());
}
