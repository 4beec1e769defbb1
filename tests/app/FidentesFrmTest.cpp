#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "app/FidentesFrm.h"
#include "app/FidentesGeneracion.h"
#include "app/FidentesMainFrm.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/BaseFrm.h"
#include "forms/DebugFrm.h"

namespace fs = std::filesystem;

namespace {

class VentanaFidentes : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(RutaIniDelPrograma());
    CrearConfigDb(t_ / "Config.db", {{"Radio 98.5 FM", CabinaPrueba(), "/logger/985", "/salida"},
                                     {"Otra", "127.0.0.2", "/logger/otra", ""}});
  }
  void TearDown() override { fs::remove(RutaIniDelPrograma()); }
  TCarpetaTemporal t_;
  TDialogosGuion dialogos_;
};

TDateTime F(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return EncodeDateTime(y, m, d, h, n, s);
}

}  // namespace

TEST_F(VentanaFidentes, SinConfigDbLaVentanaQuedaVacia) {
  TFrmFidentesMain v((t_ / "no-esta/Config.db"));
  EXPECT_EQ(v.Fidentes(), nullptr);
  ASSERT_EQ(dialogos_.mostrados.size(), 1u);
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Error");
  EXPECT_NE(dialogos_.Ultimo().find(t_ / "no-esta/Config.db"), std::string::npos);
}

TEST_F(VentanaFidentes, TituloSegundosYSalir) {
  {
    TFrmFidentesMain v(t_ / "Config.db");
    ASSERT_NE(v.Fidentes(), nullptr);
    EXPECT_EQ(v.windowTitle().toStdString(), "Fidentes de transmisión v" FID_TEST_VERSION);
    EXPECT_EQ(v.Fidentes()->edSegundos->value(), 40);
    EXPECT_EQ(v.Fidentes()->cbEstaciones->currentText().toStdString(), "");  // none chosen yet
    v.Fidentes()->edSegundos->setValue(12);
    v.close();  // the title bar: the INI is left alone
    EXPECT_FALSE(fs::exists(RutaIniDelPrograma()));
  }
  {
    TFrmFidentesMain v(t_ / "Config.db");
    v.show();
    v.Fidentes()->edSegundos->setValue(25);
    v.Fidentes()->btnSalir->click();
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "Segundos", 0), 25);
  }
  TFrmFidentesMain v(t_ / "Config.db");
  EXPECT_EQ(v.Fidentes()->edSegundos->value(), 25);
}

TEST_F(VentanaFidentes, SalirCierraAunqueElIniNoSePuedaEscribir) {
  fs::create_directories(RutaIniDelPrograma());  // a folder where the file should go
  TFrmFidentesMain v(t_ / "Config.db");
  v.show();
  v.Fidentes()->btnSalir->click();
  EXPECT_FALSE(v.isVisible());
  ASSERT_EQ(dialogos_.mostrados.size(), 1u);
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Error");
  EXPECT_EQ(dialogos_.Ultimo(), "No se pudo escribir el archivo " + RutaIniDelPrograma());
}

// "Comprobar audio" is remembered; "Corregir reloj del grabador" shows only while it is on and is
// not remembered; the batch's request carries both, the search and the map of [RUTAS].
TEST_F(VentanaFidentes, ComprobarAudioYCorregirReloj) {
  EscribirArchivo(RutaIniDelPrograma(),
                  "[COMPROBACION]\nBusqueda=45\nMinimoAlAire=80\n[RUTAS]\nD:\\Audios\\=/srv/"
                  "audios/\n");
  {
    TFrmFidentesMain v(t_ / "Config.db");
    TfrmFidentes* f = v.Fidentes();
    v.show();
    EXPECT_FALSE(f->chkComprobar->isChecked());
    EXPECT_FALSE(f->chkCorregirReloj->isVisible());
    EXPECT_FALSE(f->chkComprobar->toolTip().isEmpty());
    EXPECT_FALSE(f->chkCorregirReloj->toolTip().isEmpty());
    struct Caso {
      bool comprobar, corregir;
      bool visible, pideComprobar, pideCorregir;
    } casos[] = {
        {true, false, true, true, false},
        {true, true, true, true, true},
        {false, true, false, false, false},  // hidden, so it asks for nothing
        {false, false, false, false, false},
        {true, true, true, true, true},
    };
    for (const auto& c : casos) {
      SCOPED_TRACE(std::to_string(c.comprobar) + std::to_string(c.corregir));
      f->chkComprobar->setChecked(c.comprobar);
      f->chkCorregirReloj->setChecked(c.corregir);
      EXPECT_EQ(f->chkCorregirReloj->isVisible(), c.visible);
      EXPECT_EQ(TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "ComprobarAudio", -1),
                c.comprobar ? 1 : 0);
      TPeticionGeneracion p;
      ASSERT_TRUE(f->PeticionGeneracion(p));
      EXPECT_EQ(p.comprobar, c.pideComprobar);
      EXPECT_EQ(p.corregirReloj, c.pideCorregir);
      EXPECT_EQ(p.busqueda, 45);
      EXPECT_EQ(p.minimoAlAire, 80);
      EXPECT_EQ(p.rutas.Traducir("d:\\audios\\Spot 30.mp3"), "/srv/audios/Spot 30.mp3");
    }
    EXPECT_TRUE(dialogos_.mostrados.empty());
  }
  // A new window: the check is still on, the correction off until asked for again.
  TFrmFidentesMain v(t_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  v.show();
  EXPECT_TRUE(f->chkComprobar->isChecked());
  EXPECT_TRUE(f->chkCorregirReloj->isVisible());
  EXPECT_FALSE(f->chkCorregirReloj->isChecked());

  // A search that is not one: the message, and no batch (no folder asked for, no empty-list
  // error). Without the check the setting is not read.
  TIniFile(RutaIniDelPrograma()).WriteString("COMPROBACION", "Busqueda", "0");
  f->btnGenera->click();
  ASSERT_EQ(dialogos_.mostrados.size(), 1u);
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Error");
  EXPECT_EQ(dialogos_.Ultimo(), "El valor de Busqueda (sección [COMPROBACION] de " +
                                    RutaIniDelPrograma() +
                                    ") debe ser un número entero de 1 a 3600; dice \"0\".");
  // Nor a share of the spot that is not a percent.
  TIniFile(RutaIniDelPrograma()).WriteString("COMPROBACION", "Busqueda", "45");
  TIniFile(RutaIniDelPrograma()).WriteString("COMPROBACION", "MinimoAlAire", "101");
  f->btnGenera->click();
  ASSERT_EQ(dialogos_.mostrados.size(), 2u);
  EXPECT_EQ(dialogos_.Ultimo(), "El valor de MinimoAlAire (sección [COMPROBACION] de " +
                                    RutaIniDelPrograma() +
                                    ") debe ser un número entero de 1 a 100; dice \"101\".");
  f->chkComprobar->setChecked(false);
  TPeticionGeneracion p;
  EXPECT_TRUE(f->PeticionGeneracion(p));
  EXPECT_FALSE(p.comprobar);
  EXPECT_EQ(dialogos_.mostrados.size(), 2u);

  // An INI that cannot be written: the choice still holds for this run, and nothing is shown.
  fs::remove(RutaIniDelPrograma());
  fs::create_directories(RutaIniDelPrograma());
  f->chkComprobar->setChecked(true);
  EXPECT_TRUE(f->chkCorregirReloj->isVisible());
  EXPECT_EQ(dialogos_.mostrados.size(), 2u);
  fs::remove_all(RutaIniDelPrograma());
}

TEST_F(VentanaFidentes, FechasYCarpetaDelLogger) {
  TFrmFidentesMain v(t_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  EXPECT_EQ(f->Fecha1->date(), QDate::currentDate());
  EXPECT_EQ(f->Fecha2->date(), QDate::currentDate());
  f->Fecha1->setDate(QDate(2024, 3, 10));
  EXPECT_EQ(f->Fecha2->date(), QDate(2024, 3, 10));  // Hasta follows Desde
  f->Fecha2->setDate(QDate(2024, 3, 20));
  EXPECT_EQ(f->Fecha1->date(), QDate(2024, 3, 10));  // later Hasta leaves Desde alone
  f->Fecha1->setDate(QDate(2024, 3, 25));
  EXPECT_EQ(f->Fecha2->date(), QDate(2024, 3, 25));
  f->Fecha2->setDate(QDate(2024, 3, 1));
  EXPECT_EQ(f->Fecha1->date(), QDate(2024, 3, 1));  // earlier Hasta takes Desde with it

  EXPECT_EQ(f->edRutaAuralog->text().toStdString(), "");
  f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText("Otra"));
  EXPECT_EQ(f->edRutaAuralog->text().toStdString(), "/logger/otra");
  f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText("Radio 98.5 FM"));
  EXPECT_EQ(f->edRutaAuralog->text().toStdString(), "/logger/985");
}

TEST_F(VentanaFidentes, MostrarSeleccionarYFiltrar) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{F(2024, 3, 15, 10), 30, 2, "COCA", "Spot coca"},
                               {F(2024, 3, 15, 11), 30, 2, "PEPSI", "Spot pepsi"},
                               {F(2024, 3, 15, 12), 30, 2, "COCA", "Spot coca 2"},
                               {F(2024, 3, 15, 13), 180, 1, "", "Cancion"}});
  TFrmFidentesMain v(t_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText("Radio 98.5 FM"));
  f->Fecha1->setDate(QDate(2024, 3, 15));
  f->btnAvanzado->click();
  ASSERT_EQ(f->cxgReportes->model()->rowCount(), 3) << dialogos_.Ultimo();
  EXPECT_EQ(f->lblCuenta->text(), "3");
  auto* m = f->cxgReportes->model();
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "15/03/2024 10:00:00");
  EXPECT_EQ(m->data(m->index(0, 3)).toString(), "COCA");
  EXPECT_EQ(m->data(m->index(0, 4)).toString(), "00:00:30");
  EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "Duración");
  EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(m->data(m->index(0, 1), Qt::DecorationRole).value<QIcon>().isNull());

  f->SpeedButton2->click();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m->data(m->index(i, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(f->Reporte()->ValorEn(1, f->Reporte()->FieldByName("Seleccionado").Index()),
            TValor(1LL));

  // Incremental search from the selection box looks in the key column.
  f->cxgReportes->setCurrentIndex(m->index(0, 0));
  f->cxgReportes->keyboardSearch("PEP");
  EXPECT_EQ(f->cxgReportes->currentIndex().row(), 1);

  f->filtrosColumnas[3]->setText("coca");
  EXPECT_EQ(m->rowCount(), 2);
  EXPECT_EQ(f->lblCuenta->text(), "2");
  EXPECT_EQ(f->FilasMostradas(), (std::vector<int>{0, 2}));
  f->SpeedButton1->click();  // every row of the list, also those the filter hides
  f->filtrosColumnas[3]->clear();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m->data(m->index(i, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

  // A failing listing keeps the rows and says why.
  f->chkComerciales->setChecked(false);
  f->btnAvanzado->click();
  EXPECT_EQ(dialogos_.Ultimo(), "No se ha seleccionado el tipo de audio a desplegar.");
  EXPECT_EQ(m->rowCount(), 3);
}

// A click in the bottom panel's top-left corner asks for the access code (none in debug
// mode); only the exact code opens the debug window, on the proof window.
TEST_F(VentanaFidentes, EsquinaOcultaAbreLaVentanaDebugConElCodigo) {
  TFrmFidentesMain v(t_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  v.show();
  PonerModoDebug(false);
  std::vector<QWidget*> inspeccionadas;
  // Closes the debug window once it is up; the deadline stops the watch if none opens.
  auto vigilar = [&] {
    auto* t = new QTimer;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(t, &QTimer::timeout, [t, limite, &inspeccionadas] {
      auto* d = qobject_cast<TFrmDebug*>(QApplication::activeModalWidget());
      if (d == nullptr && std::chrono::steady_clock::now() < limite) return;
      t->stop();
      t->deleteLater();
      if (d == nullptr) return;
      inspeccionadas.push_back(d->InspectedForm());
      d->btnCancelar->click();
    });
    t->start(5);
  };
  auto clic = [&](QPoint p) {
    QMouseEvent abajo(QEvent::MouseButtonPress, p, f->pnlBotones->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent arriba(QEvent::MouseButtonRelease, p, f->pnlBotones->mapToGlobal(p), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->pnlBotones, &abajo);
    QApplication::sendEvent(f->pnlBotones, &arriba);
  };

  clic({11, 5});
  clic({5, 11});
  EXPECT_TRUE(dialogos_.mostrados.empty());

  dialogos_.textos = {"31AGO64"};
  clic({5, 5});
  ASSERT_EQ(dialogos_.mostrados.size(), 1u);
  EXPECT_EQ(dialogos_.mostrados[0].titulo, "Insert password");
  EXPECT_EQ(dialogos_.mostrados[0].texto, "Insert code:");
  EXPECT_TRUE(inspeccionadas.empty());

  dialogos_.textos = {CodigoDebug()};
  vigilar();
  clic({10, 10});
  ASSERT_EQ(inspeccionadas.size(), 1u);
  EXPECT_EQ(inspeccionadas[0], f);
  // The prompt, then the warning; the code itself appears in no text shown.
  ASSERT_EQ(dialogos_.mostrados.size(), 3u);
  EXPECT_EQ(dialogos_.mostrados[2].texto.rfind("P E L I G R O", 0), 0u);
  for (const auto& m : dialogos_.mostrados)
    EXPECT_EQ(m.texto.find(CodigoDebug()), std::string::npos);

  PonerModoDebug(true);
  vigilar();
  clic({0, 0});
  PonerModoDebug(false);
  EXPECT_EQ(inspeccionadas.size(), 2u);
  EXPECT_EQ(dialogos_.mostrados.size(), 3u);  // neither code nor warning
}

// The window's batch refuses what the command line refuses, before asking for a folder: a
// station's folder that is a Windows path no [RUTAS] line maps, and an EsperaBloqueo that is not
// whole seconds from 0 to a day.
TEST_F(VentanaFidentes, CarpetasDeWindowsYEsperaBloqueo) {
  fs::remove(t_ / "Config.db");
  CrearConfigDb(t_ / "Config.db", {{"Grabador", "127.0.0.2", "\\\\SRV\\Grabaciones\\", "/salida"},
                                   {"Salida", "127.0.0.2", "/logger/", "D:\\Fidentes\\Win\\"},
                                   {"Local", "127.0.0.2", "/logger/", "/salida/"}});
  TFrmFidentesMain v(t_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  struct Caso {
    std::string estacion, esperaBloqueo, mensaje;  // no message: the request is made
  } casos[] = {
      {"Grabador", "",
       "La carpeta de grabaciones \"\\\\SRV\\Grabaciones\\\" de la estación es de Windows: "
       "agregue su línea en [RUTAS]."},
      {"Salida", "",
       "La carpeta de salida \"D:\\Fidentes\\Win\\\" de la estación es de Windows: agregue su "
       "línea en [RUTAS]."},
      {"Local", "", ""},
      {"Local", "mucho",
       "El valor de EsperaBloqueo (sección [CONFIG] de " + RutaIniDelPrograma() +
           ") debe ser un número entero de 0 a 86400; dice \"mucho\"."},
      {"Local", "86401",
       "El valor de EsperaBloqueo (sección [CONFIG] de " + RutaIniDelPrograma() +
           ") debe ser un número entero de 0 a 86400; dice \"86401\"."},
      {"Local", "45", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estacion + " " + c.esperaBloqueo);
    TIniFile(RutaIniDelPrograma()).WriteString("CONFIG", "EsperaBloqueo", c.esperaBloqueo);
    f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText(QString::fromStdString(c.estacion)));
    dialogos_.mostrados.clear();
    TPeticionGeneracion p;
    EXPECT_EQ(f->PeticionGeneracion(p), c.mensaje.empty());
    if (c.mensaje.empty()) {
      EXPECT_TRUE(dialogos_.mostrados.empty());
      EXPECT_EQ(p.esperaBloqueo, c.esperaBloqueo.empty() ? 600 : 45);
    } else {
      ASSERT_EQ(dialogos_.mostrados.size(), 1u);
      EXPECT_EQ(dialogos_.mostrados[0].tipo, "Error");
      EXPECT_EQ(dialogos_.Ultimo(), c.mensaje);
    }
  }
  // Mapped, the station's folders are this computer's.
  TIniFile(RutaIniDelPrograma()).WriteString("CONFIG", "EsperaBloqueo", "");
  EscribirArchivo(RutaIniDelPrograma(), "[RUTAS]\nd:\\fidentes\\=" + t_ / "salida/" + "\n");
  f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText("Salida"));
  TPeticionGeneracion p;
  EXPECT_TRUE(f->PeticionGeneracion(p));
  EXPECT_EQ(p.rutaGuardar, t_ / "salida/Win/");
}

// "Paquete para el cliente…" waits for a key in "Clave", then asks for the folder and makes the
// package of that key with the command line's function, telling where it is.
TEST_F(VentanaFidentes, PaqueteParaElCliente) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{F(2024, 3, 15, 10, 0, 30), 5, 2, "COCA", "Spot"},
                               {F(2024, 3, 15, 10, 0, 40), 5, 2, "OTRA", "Spot"}});
  ASSERT_TRUE(CrearCarpetas(t_ / "logger/2024 03"));
  CrearAudio(t_ / "logger/2024 03/20240315_100000.m4a", 60);
  CrearConfigDb(t_ / "Radio.db", {{"Radio", CabinaPrueba(), t_ / "logger/", ""}});
  TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  TFrmFidentesMain v(t_ / "Radio.db");
  TfrmFidentes* f = v.Fidentes();
  v.show();
  f->Fecha1->setDate(QDate(2024, 3, 15));
  f->Fecha2->setDate(QDate(2024, 3, 15));
  f->edSegundos->setValue(2);
  EXPECT_FALSE(f->btnPaquete->isEnabled());
  f->edClave->setText("  ");
  EXPECT_FALSE(f->btnPaquete->isEnabled());
  f->edClave->setText("COCA");
  ASSERT_TRUE(f->btnPaquete->isEnabled());
  dialogos_.carpetas.push_back(t_ / "salida");
  f->btnPaquete->click();
  ASSERT_EQ(dialogos_.mostrados.size(), 2u) << dialogos_.Ultimo();  // the folder, the report
  EXPECT_EQ(dialogos_.mostrados[1].tipo, "Informacion") << dialogos_.Ultimo();
  const std::string paquete = t_ / "salida/COCA_2024-03-15_2024-03-15";
  EXPECT_EQ(dialogos_.Ultimo().rfind("Paquete para el cliente: " + paquete + "\n1 anuncio al aire, 1 fidente escrito.", 0),
            0u)
      << dialogos_.Ultimo();
  EXPECT_TRUE(fs::exists(paquete + "/fidentes/Radio/Radio_20240315_100030.m4a"));
  EXPECT_TRUE(v.isEnabled());
  DropBDReportes(con.get(), 2024);
}
