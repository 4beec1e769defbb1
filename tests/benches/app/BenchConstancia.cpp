// A batch's certificate of 17,000 and of 100,000 rows written as "Generar archivos" writes it
// (EscribirConstancia: the CSV and the PDF). Each size runs in a process of its own, so that
// each peak memory is its own. Prints the seconds, the peak memory, the files' sizes and the
// PDF's pages; target for 100,000 rows: under 30 s and 200 MB, also for a batch that checked its
// audio (four more columns, the clock line).
//   bench_constancia            both sizes, and 100,000 rows with the audio check
//   bench_constancia [--comprobada] FILAS [CARPETA]   one size, in this process; the files are
//                                      kept in CARPETA when given (to look at them)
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
// With `comprobada`, the audio check as a logger 37.4 s off leaves it: most rows found, a few
// not, silent or without a reference, every cut moved.
TConstancia Lote(int filas, bool comprobada) {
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
    if (comprobada && !f.archivo.empty()) {  // a row that failed was not checked
      const char* const estados[] = {"No encontrado", "Silencio", "Sin referencia"};
      const unsigned tirada = azar() % 100;
      f.comprobacion = tirada < 94 ? "Verificado" : estados[tirada % 3];
      f.desfase = 37.4 + (static_cast<int>(azar() % 2001) - 1000) / 1e5;
      f.coincidencia = f.comprobacion == "Verificado" ? 60 + azar() % 41 : azar() % 30;
      f.correccion = f.comprobacion == "Verificado" ? f.desfase : 37.4;
    }
    c.filas.push_back(std::move(f));
  }
  if (comprobada) {
    c.comprobada = c.relojCorregido = true;
    c.lineaReloj = "El reloj del grabador difiere en 37.4 s del de la automatización (" +
                   std::to_string(filas * 94 / 100) + " de " + std::to_string(filas) +
                   " anuncios verificados).";
  }
  return c;
}

int Medir(int filas, bool comprobada, const std::string& conservar) {
  const std::string carpeta = !conservar.empty() ? IncluyeSeparador(conservar)
                                                 : ExtraeCarpeta(RutaDelEjecutable()) +
                                                       "constancia_" + std::to_string(filas) + "/";
  if (conservar.empty()) fs::remove_all(carpeta);
  fs::create_directories(carpeta);
  const TConstancia c = Lote(filas, comprobada);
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
      "%d filas%s: %.1f s (%.1f s de CPU), memoria pico %.0f MB (%.0f MB antes de escribir), ",
      filas, comprobada ? " con comprobación" : "", segundos, cpu, pico, datos / 1024.0);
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
    const bool comprobada = std::string(argv[1]) == "--comprobada";
    const int i = comprobada ? 2 : 1;
    if (argc <= i) return 2;
    return Medir(std::atoi(argv[i]), comprobada, argc > i + 1 ? argv[i + 1] : "");
  }
  int r = 0;
  for (const char* args : {"17000", "100000", "--comprobada 100000"})
    if (std::system((Citar(RutaDelEjecutable()) + " " + args).c_str()) != 0) r = 1;
  return r;
}
