// A batch's certificate of 17,000 and of 100,000 rows written as "Generar archivos" writes it
// (EscribirConstancia: the CSV and the PDF). Each size runs in a process of its own, so that
// each peak memory is its own. Prints the seconds, the peak memory, the files' sizes and the
// PDF's pages; target for 100,000 rows: under 30 s and 200 MB.
//   bench_constancia            both sizes
//   bench_constancia FILAS [CARPETA]   one size, in this process; the files are kept in
//                                      CARPETA when given (to look at them)
#include <sys/resource.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "app/FidentesConstancia.h"
#include "common/NvoFechas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

// Seconds of processor this process has used: the figure that does not depend on what else
// the machine runs.
double SegundosDeCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr double kSegundosObjetivo = 30, kMbObjetivo = 200;

// Rows as a busy month leaves them: spots of a few hundred advertisers, titles of varied
// length (some wrap in their column), one row in twenty failed with a two-line text.
TConstancia Lote(int filas) {
  TConstancia c;
  c.estacion = "Radio 98.5 FM";
  c.desde = EncodeDate(2024, 3, 1);
  c.hasta = EncodeDate(2024, 3, 31);
  c.margen = 40;
  c.generada = EncodeDateTime(2026, 12, 16, 9, 30, 5);
  c.filas.reserve(filas);
  const char* const marcas[] = {"Refrescos \"La Güera\", S.A.", "Farmacias del Ahorro",
                                "Gobierno del Estado", "Mueblería Hernández e Hijos", "Cerveza"};
  unsigned semilla = 12345;
  auto azar = [&semilla] { return (semilla = semilla * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < filas; ++i) {
    TFilaConstancia f;
    f.fecha = c.desde + (i * 31.0 / filas);
    f.clave = "CL" + std::to_string(1000 + i % 400);
    f.descripcion = std::string(marcas[i % 5]) + " " + std::to_string(i % 300);
    f.titulo = "Spot " + std::to_string(i % 37) + " versión de " +
               std::string(azar() % 4 == 0 ? "verano con promoción de temporada" : "30 s");
    f.tieneDuracion = true;
    f.durAire = (20 + azar() % 41) / 86400.0;
    if (i % 20 == 19) {
      f.resultado =
          "Ocurrió un error al generar el archivo: x.m4a\r\n  La grabación tiene 9.7 de 20 "
          "segundos pedidos.";
    } else {
      f.archivo = "Radio 98.5 FM_" + FormatDateTime("yyyymmdd_HHnnss", f.fecha) + ".m4a";
      f.duracionReal = 100 + azar() % 41;
      char hex[65];
      for (int k = 0; k < 64; ++k) hex[k] = "0123456789abcdef"[azar() % 16];
      hex[64] = 0;
      f.sha256 = hex;
      f.resultado = "OK";
    }
    c.filas.push_back(std::move(f));
  }
  return c;
}

int Medir(int filas, const std::string& conservar) {
  const std::string carpeta = !conservar.empty() ? IncluyeSeparador(conservar)
                                                 : ExtraeCarpeta(RutaDelEjecutable()) +
                                                       "constancia_" + std::to_string(filas) + "/";
  if (conservar.empty()) fs::remove_all(carpeta);
  fs::create_directories(carpeta);
  const TConstancia c = Lote(filas);
  const long datos = KbDeStatus("VmRSS:");
  std::vector<std::string> archivos;
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = SegundosDeCpu();
  const bool ok = EscribirConstancia(c, carpeta, archivos, error);
  const double segundos = MsDesde(t0) / 1000.0, cpu = SegundosDeCpu() - cpu0;
  const double pico = KbDeStatus("VmHWM:") / 1024.0;
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  std::string paginas = "?";
  for (const auto& a : archivos) {
    if (a.size() > 4 && a.compare(a.size() - 4, 4, ".pdf") == 0) {
      std::string info;
      if (Ejecutar("pdfinfo " + Citar(a) + " | sed -n 's/^Pages: *//p'", &info) == 0)
        paginas = Trim(info);
    }
  }
  std::printf(
      "%d filas: %.1f s (%.1f s de CPU), memoria pico %.0f MB (%.0f MB antes de escribir), ", filas,
      segundos, cpu, pico, datos / 1024.0);
  for (const auto& a : archivos)
    std::printf("%s %.1f MB, ", fs::path(a).extension().c_str(),
                fs::file_size(a) / (1024.0 * 1024.0));
  std::printf("%s páginas%s\n", paginas.c_str(), ok ? "" : " (FALLÓ)");
  if (filas >= 100000)
    std::printf("Objetivo para 100,000 filas: < %.0f s y < %.0f MB: %s\n", kSegundosObjetivo,
                kMbObjetivo,
                segundos < kSegundosObjetivo && pico < kMbObjetivo ? "cumple" : "NO cumple");
  std::fflush(stdout);
  if (conservar.empty()) fs::remove_all(carpeta);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    return Medir(std::atoi(argv[1]), argc > 2 ? argv[2] : "");
  }
  int r = 0;
  for (int filas : {17000, 100000})
    if (std::system((Citar(RutaDelEjecutable()) + " " + std::to_string(filas)).c_str()) != 0) r = 1;
  return r;
}
