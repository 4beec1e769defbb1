#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "AireDePrueba.h"
#include "AudioFixtures.h"
#include "TestSupport.h"
#include "app/FidentesConstancia.h"
#include "app/FidentesGeneracion.h"
#include "app/VerificarConstancia.h"
#include "common/NvoIni.h"
#include "common/NvoProgreso.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarFidente.h"
#include "proofs/PlanDeCorte.h"

using fid::app::TVerificacionFidente;
using fid::app::VerificarConstancia;

namespace {

namespace fs = std::filesystem;

TDateTime F(int h, int n, double s) { return EncodeDateTime(2024, 3, 15, h, n, 0) + s / 86400.0; }

// The logger's clock runs 37.4 s ahead of the automation's: its recordings, named by its own
// clock, hold each spot 37.4 s after the report's start. Two recordings, 10:56 and 11:00, as an
// hour's end cuts them; the automation's report, in its own clock:
//   10:56:20 speech spot (verified)         10:57:30 music spot (verified)
//   10:59:19 speech spot, crossing the hour 11:00:30 a spot that never aired (another airs)
//   11:02:00 speech spot lost to dead air   11:03:00 a path no [RUTAS] line maps
constexpr double kReloj = 37.4;
constexpr int kMargen = 3;

class GeneracionComprobada : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    datos_ = new TCarpetaTemporal;
    CrearCarpetas(*datos_ / "audios");
    CrearCarpetas(*datos_ / "logger/2024 03");
    CrearLocucion(*datos_ / "audios/Locucion.wav",
                  "Ferretería La Tuerca, todo para su casa. Visítenos en avenida Juárez.", "es", 1);
    CrearMusica(*datos_ / "audios/Musica.wav", 20, 3);
    CrearMusica(*datos_ / "audios/Nunca.wav", 20, 9);
    CrearMusica(*datos_ / "audios/Otra.wav", 20, 5);
    locucion_ = Duracion(*datos_ / "audios/Locucion.wav");
    // Air positions from 10:56:00 on the logger's clock.
    auto en = [](double desdeLas1056) { return desdeLas1056 + kReloj; };
    CrearAire({{*datos_ / "logger/2024 03/20240315_105600.m4a", 0, 240},
               {*datos_ / "logger/2024 03/20240315_110000.m4a", 240, 480}},
              480,
              {{*datos_ / "audios/Locucion.wav", en(20), 0},
               {*datos_ / "audios/Musica.wav", en(90), 0},
               {*datos_ / "audios/Locucion.wav", en(199), 0},
               {*datos_ / "audios/Otra.wav", en(270), 0},
               // Dead air where either clock would look.
               {"", 355, 60}});
  }
  static void TearDownTestSuite() { delete datos_; }

  void SetUp() override {
    TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  }
  void TearDown() override { fs::remove(RutaIniDelPrograma()); }

  TPeticionGeneracion Peticion(bool corregir) {
    TPeticionGeneracion p;
    p.listaVacia = false;
    p.nombreEstacion = "Radio";
    p.rutaAuralog = *datos_ / "logger";
    auto fila = [&](TDateTime fecha, double segundos, const std::string& archivo) {
      return TFilaFidente{fecha, true,   segundos / 86400.0, true, "C", "Spot " + archivo,
                          "T",   archivo};
    };
    p.filas = {fila(F(10, 56, 20), locucion_, "D:\\Audios\\Locucion.wav"),
               fila(F(10, 57, 30), 20, "D:\\Audios\\Musica.wav"),
               fila(F(10, 59, 19), locucion_, "d:\\audios\\Locucion.wav"),
               fila(F(11, 0, 30), 20, "D:\\Audios\\Nunca.wav"),
               fila(F(11, 2, 0), locucion_, "D:\\Audios\\Locucion.wav"),
               fila(F(11, 3, 0), 10, "E:\\Otros\\Spot.wav")};
    p.rutas.Agregar("D:\\Audios\\", *datos_ / "audios/");
    p.elegirCarpeta = [this](const std::string&, std::string& c) {
      c = salida_.Ruta();
      return true;
    };
    p.guardarCarpeta = [](const std::string&) {};
    p.segundos = [] { return kMargen; };
    p.comprobar = true;
    p.corregirReloj = corregir;
    p.busqueda = 60;
    return p;
  }

  // Checks a proof against its reference where the report's start (moved by `correccion`)
  // falls in it; every proof here starts in the 10:56 recording.
  TResultadoComprobacion ComprobarPrueba(const TPeticionGeneracion& p, size_t fila,
                                         double correccion) {
    const TDateTime inicioGrabacion = F(10, 56, 0);
    const TFilaFidente& f = p.filas[fila];
    TPlanDeCorte plan = PlaneaCorte(f.fecha + correccion / 86400.0, f.durAire, kMargen);
    plan.Ubicar(inicioGrabacion, inicioGrabacion);
    const double inicio = (f.fecha + correccion / 86400.0 - inicioGrabacion) * 86400.0 - plan.segA;
    return ComprobarFidente(RutaFidente(salida_.Ruta(), "Radio", f.fecha),
                            p.rutas.Traducir(f.archivo), inicio, 30);
  }

  static TCarpetaTemporal* datos_;
  static double locucion_;
  TCarpetaTemporal salida_;
  TDialogosGuion dialogos_;
};
TCarpetaTemporal* GeneracionComprobada::datos_ = nullptr;
double GeneracionComprobada::locucion_ = 0;

}  // namespace

// Every row's state; the verified rows' offsets are the logger's clock; the report names the
// clock and the rows not verified; the proofs cut by the report's clock miss their spot.
TEST_F(GeneracionComprobada, EstadosYRelojDelGrabador) {
  const TPeticionGeneracion p = Peticion(false);
  const TResultadoGeneracion r = GenerarFidentes(p);
  EXPECT_TRUE(r.errores.empty()) << r.Informe();
  EXPECT_EQ(r.generados, 6);
  ASSERT_EQ(r.comprobadas.size(), 6u);
  const std::vector<std::string> estados = {kVerificado,   kVerificado, kVerificado,
                                            kNoEncontrado, kSilencio,   kSinReferencia};
  for (size_t i = 0; i < estados.size(); ++i) {
    const TFilaComprobada& c = r.comprobadas[i];
    EXPECT_EQ(c.comprobacion.estado, estados[i]) << i << ": " << c.comprobacion.detalle;
    EXPECT_EQ(c.correccion, 0);
    if (estados[i] == kVerificado) {
      EXPECT_NEAR(c.comprobacion.desfase, kReloj, 0.02) << i;
    }
  }
  EXPECT_EQ(r.lineaReloj,
            "El reloj del grabador difiere en 37.4 s del de la automatización "
            "(3 de 5 anuncios verificados).");
  EXPECT_TRUE(r.ComprobacionFallida());
  const std::string informe = r.Informe();
  EXPECT_NE(informe.find(r.lineaReloj), std::string::npos) << informe;
  EXPECT_NE(informe.find("Filas no verificadas:\r\n  15/03/2024 11:00:30  Spot D:\\Audios\\"
                         "Nunca.wav: No encontrado\r\n  15/03/2024 11:02:00  Spot D:\\Audios\\"
                         "Locucion.wav: Silencio\r\n  15/03/2024 11:03:00  Spot E:\\Otros\\"
                         "Spot.wav: Sin referencia"),
            std::string::npos)
      << informe;
  EXPECT_NE(ComprobarPrueba(p, 0, 0).estado, kVerificado);
}

// With the correction on, each proof is cut where the air holds its spot: checked again, the
// spot is where the corrected start says, to within 0.05 s, also across the hour. A row not
// verified is moved by its recording's clock, or the batch's when its recording has none.
TEST_F(GeneracionComprobada, ConElRelojCorregidoElFidenteTieneElAnuncio) {
  TPeticionGeneracion p = Peticion(true);
  p.constancia = true;
  const TResultadoGeneracion r = GenerarFidentes(p);
  ASSERT_EQ(r.comprobadas.size(), 6u);
  for (size_t i : {0, 1, 2}) {
    const TFilaComprobada& c = r.comprobadas[i];
    ASSERT_EQ(c.comprobacion.estado, kVerificado) << i;
    EXPECT_EQ(c.correccion, c.comprobacion.desfase);
    const TResultadoComprobacion otra = ComprobarPrueba(p, i, c.correccion);
    EXPECT_EQ(otra.estado, kVerificado) << i << ": " << otra.detalle;
    EXPECT_NEAR(otra.desfase, 0, 0.05) << i;
  }
  // 11:00:30 lies in the second recording, which has no verified row: the batch's clock.
  EXPECT_NEAR(r.comprobadas[3].correccion, kReloj, 0.02);
  EXPECT_NE(r.lineaReloj, "");
  // The certificate holds each row's check and correction, and the clock line.
  ASSERT_EQ(r.constancia.size(), 2u) << r.Informe();
  const std::string csv = LeerArchivo(r.constancia[0]);
  for (const char* fila :
       {"15/03/2024 10:56:20,C,Spot D:.Audios.Locucion\\.wav,T,[0-9.]+,Radio_20240315_105620.m4a,"
        "[0-9.]+,[0-9a-f]{64},OK,Verificado,37\\.[34][0-9]{2},[0-9]+,37\\.[34][0-9]{2}\r\n",
        "15/03/2024 11:00:30,[^\r]*,OK,No encontrado,,[0-9]+,37\\.[34][0-9]{2}\r\n",
        "Reloj del grabador,El reloj del grabador difiere en 37\\.4 s "})
    EXPECT_TRUE(std::regex_search(csv, std::regex(fila))) << fila << "\n" << csv;
  std::vector<TVerificacionFidente> v;
  std::string error;
  EXPECT_TRUE(VerificarConstancia(r.constancia[0], v, error)) << error;
  EXPECT_EQ(v.size(), 6u);
}

namespace {
// "Cancelar" pressed once `filas` rows are done.
class TCancelarTras : public IProgreso {
 public:
  explicit TCancelarTras(int filas) : filas_(filas) {}
  int Iniciar(int, const std::string&, int, bool, const std::string&) override { return 0; }
  void Avanzar(int, int cantidad, const std::string*) override { hechas_ += cantidad; }
  void Posicion(int, int) override {}
  void Maximo(int, int) override {}
  bool Cancelado() override { return hechas_ >= filas_; }
  bool Abierto() override { return true; }
  void Terminar(int) override {}

 private:
  int filas_, hechas_ = 0;
};
}  // namespace

// "Cancelar" stops the checks running ahead with the cuts: no row after it is cut or published,
// and no worker is left.
TEST_F(GeneracionComprobada, CancelarDetieneLasComprobaciones) {
  for (bool corregir : {false, true}) {
    TCarpetaTemporal salida;
    const int hilos = HilosDelProceso();
    TCancelarTras cancelar(2);
    IProgreso* ventana = FijarProgresoDelPrograma(&cancelar);
    TPeticionGeneracion p = Peticion(corregir);
    p.elegirCarpeta = [&](const std::string&, std::string& c) {
      c = salida.Ruta();
      return true;
    };
    const TResultadoGeneracion r = GenerarFidentes(p);
    FijarProgresoDelPrograma(ventana);
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(dialogos_.Textos().back(), "Se canceló la generación de fidentes.");
    EXPECT_EQ(r.generados, 2) << corregir;
    EXPECT_EQ(r.comprobadas.size(), 2u) << corregir;
    EXPECT_EQ(HilosDelProceso(), hilos) << corregir;
  }
}

// A month's batch: the report names the first hundred rows not verified and counts the rest.
TEST(InformeComprobado, CienFilasNoVerificadasYElResto) {
  TResultadoGeneracion r;
  r.carpeta = "/f/";
  for (int i = 0; i < 130; ++i) {
    TFilaComprobada f;
    f.fecha = F(10, 0, i);
    f.descripcion = "Aviso";
    f.comprobacion.estado = i % 2 ? kSinReferencia : kVerificado;
    r.comprobadas.push_back(f);
  }
  const std::string informe = r.Informe();
  EXPECT_NE(informe.find("  15/03/2024 10:00:01  Aviso: Sin referencia"), std::string::npos);
  EXPECT_EQ(informe.find("10:00:00  Aviso"), std::string::npos);
  EXPECT_EQ(informe.find("... y"), std::string::npos);  // 65 fit
  for (int i = 0; i < 100; ++i) r.comprobadas.push_back(r.comprobadas[1]);
  EXPECT_TRUE(
      r.Informe().ends_with("  15/03/2024 10:00:01  Aviso: Sin referencia\r\n  ... y 65 filas "
                            "más."))
      << r.Informe();
  EXPECT_FALSE(r.ComprobacionFallida());
}

// A spot aired in part and air no recording holds fail the batch, and the report says why.
TEST(InformeComprobado, IncompletoYSinGrabacion) {
  TResultadoGeneracion r;
  r.carpeta = "/f/";
  TFilaComprobada f;
  f.fecha = F(10, 0, 0);
  f.descripcion = "Aviso";
  f.comprobacion.estado = kIncompleto;
  f.comprobacion.detalle = "se escucharon 15.0 de 20.0 s (de 0.0 s a 15.0 s del spot)";
  r.comprobadas.push_back(f);
  EXPECT_TRUE(r.ComprobacionFallida());
  f.fecha = F(11, 0, 0);
  f.comprobacion.estado = kSinGrabacion;
  f.comprobacion.detalle = "ninguna grabación cubre el tramo";
  r.comprobadas.push_back(f);
  EXPECT_NE(r.Informe().find("  15/03/2024 10:00:00  Aviso: Incompleto (se escucharon 15.0 de "
                             "20.0 s (de 0.0 s a 15.0 s del spot))\r\n  15/03/2024 11:00:00  "
                             "Aviso: Sin grabación (ninguna grabación cubre el tramo)"),
            std::string::npos)
      << r.Informe();
}
