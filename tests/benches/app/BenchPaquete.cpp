// The advertiser's package at a group's scale: 1,000 spots of one client over 5 stations (200
// each, 20 to 60 seconds, a 10-second margin, over ten hourly recordings). The package
// (GenerarPaquete, as `fidentes paquete` runs it) against the five stations' batches with their
// certificates (GenerarFidentes with the certificate, as `generar --constancia`) of the same
// rows: ratio, target at most 1.2. Then the package's page in headless Chromium: the page
// interactive with the 1,000 rows (target under 1 s) and "Comprobar archivos" over the 1,000
// proofs served over HTTP (target under 10 s).
// The recordings are made once and kept beside the executable for later runs.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "app/FidentesGeneracion.h"
#include "app/PaqueteCliente.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

using Reloj = std::chrono::steady_clock;
constexpr int kHoras = 10, kPrimeraHora = 10, kEstaciones = 5, kPorEstacion = 200, kMargen = 10;

std::vector<TFilaFidente> Filas() {
  std::vector<TFilaFidente> r;
  for (int i = 0; i < kPorEstacion; ++i) {
    TFilaFidente f;
    const int largo = 20 + (i * 13) % 41;
    const int hora = kPrimeraHora + i / (kPorEstacion / kHoras);
    const int segundo = kMargen + 1 + (i % (kPorEstacion / kHoras)) * 170;
    f.fecha = EncodeDateTime(2024, 3, 15, hora, 0, 0) + segundo / 86400.0;
    f.tieneDuracion = true;
    f.durAire = largo / 86400.0;
    f.seleccionado = true;
    f.clave = "CLIENTE";
    f.descripcion = "Anuncio " + std::to_string(i % 7);
    f.titulo = "Campaña";
    r.push_back(f);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);  // the certificates paint their PDF
  const std::string base = ExtraeCarpeta(RutaDelEjecutable()) + "paquete/";
  const std::string logger = base + "Auralog/";
  const std::string mes = logger + "2024 03/";
  const std::string lotes = base + "Lotes/", paquetes = base + "Paquetes/";
  fs::create_directories(mes);
  for (const auto& c : {lotes, paquetes}) {
    fs::remove_all(c);
    fs::create_directories(c);
  }
  std::printf("Preparando las grabaciones en %s ...\n", mes.c_str());
  std::fflush(stdout);
  for (int h = kPrimeraHora; h < kPrimeraHora + kHoras; ++h) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "20240315_%02d0000.m4a", h);
    GrabacionDeHoras(base, 1, mes + nombre);
  }
  Ejecutar("cat " + Citar(mes) + "*.m4a > /dev/null");  // the page cache, for both
  TIniFile ini(RutaIniDelPrograma());
  ini.WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  const std::vector<TFilaFidente> filas = Filas();

  // The five batches with their certificates.
  auto t0 = Reloj::now();
  int fallas = 0, generados = 0;
  for (int e = 0; e < kEstaciones; ++e) {
    TPeticionGeneracion p;
    p.listaVacia = false;
    p.filas = filas;
    p.nombreEstacion = "Radio " + std::to_string(e + 1);
    p.rutaAuralog = logger;
    const std::string carpeta = lotes + p.nombreEstacion + "/";
    p.elegirCarpeta = [&](const std::string&, std::string& elegida) {
      fs::create_directories(carpeta);
      elegida = carpeta;
      return true;
    };
    p.guardarCarpeta = [](const std::string&) {};
    p.segundos = [] { return kMargen; };
    p.constancia = true;
    p.desde = p.hasta = EncodeDate(2024, 3, 15);
    const TResultadoGeneracion r = GenerarFidentes(p);
    generados += r.generados;
    fallas += static_cast<int>(r.errores.size());
  }
  const double lote = MsDesde(t0);

  fid::app::TPeticionPaquete p;
  p.clave = "CLIENTE";
  p.lote.desde = p.lote.hasta = EncodeDate(2024, 3, 15);
  p.salida = paquetes;
  p.lote.segundos = [] { return kMargen; };
  for (int e = 0; e < kEstaciones; ++e)
    p.estaciones.push_back({"Radio " + std::to_string(e + 1), logger,
                            [&filas](std::vector<TFilaFidente>& r, std::string&) {
                              r = filas;
                              return true;
                            }});
  t0 = Reloj::now();
  const fid::app::TResultadoPaquete r = fid::app::GenerarPaquete(p);
  const double paquete = MsDesde(t0);
  const long pico = KbDeStatus("VmHWM:");
  fallas += static_cast<int>(r.errores.size());
  for (const auto& e : r.errores) std::fprintf(stderr, "%s\n", e.c_str());

  std::printf(
      "Anuncios: %d en %d estaciones; fidentes de los lotes: %d, del paquete: %d; "
      "fallas: %d\n",
      kEstaciones * kPorEstacion, kEstaciones, generados, r.generados, fallas);
  std::printf("generar --constancia, %d lotes: %.0f ms; paquete: %.0f ms\n", kEstaciones, lote,
              paquete);
  std::printf("Razón %.3f (objetivo <= 1.2) %s\n", paquete / lote,
              paquete <= 1.2 * lote ? "cumple" : "NO cumple");
  std::printf("Memoria pico del programa: %.1f MB\n", pico / 1024.0);
  std::fflush(stdout);

  // The page in the browser.
  std::string medidas;
  const int estado = Ejecutar("/usr/bin/python3 " FID_FUENTES "/tests/app/pagina_paquete.py " +
                                  Citar(r.carpeta) + " --medir 2>&1",
                              &medidas);
  std::istringstream lineas(medidas);
  double interactiva = -1, comprobar = -1;
  for (std::string clave; lineas >> clave;) {
    if (clave == "interactiva_ms") lineas >> interactiva;
    if (clave == "comprobar_ms") lineas >> comprobar;
  }
  if (estado != 0 || interactiva < 0 || comprobar < 0) {
    std::fprintf(stderr, "La medición en el navegador falló:\n%s\n", medidas.c_str());
    ++fallas;
  } else {
    std::printf("Página con %d filas interactiva en %.0f ms (objetivo < 1000) %s\n", r.aire,
                interactiva, interactiva < 1000 ? "cumple" : "NO cumple");
    std::printf("\"Comprobar archivos\" de %d fidentes: %.0f ms (objetivo < 10000) %s\n",
                r.generados, comprobar, comprobar < 10000 ? "cumple" : "NO cumple");
  }
  fs::remove_all(lotes);
  fs::remove_all(paquetes);
  return fallas == 0 ? 0 : 1;
}
