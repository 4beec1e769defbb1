// The logger watch over 20 stations with 24 finished hourly recordings each: the first pass
// (every recording decoded, two workers) against `ffmpeg -f null` decoding the same files in one
// process, and a pass with nothing new. The hours are short (SEGUNDOS each, 120 by default) so
// the data stays small; one recording is made and copied to every station and hour, kept beside
// the executable (vigilancia_datos_v1/) for later runs.
// Usage: bench_vigilar [SEGUNDOS]
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Vigilancia.h"
#include "common/NvoPrograma.h"
#include "common/NvoUtils.h"

namespace {

constexpr int kEstaciones = 20;
constexpr int kHoras = 24;

double Reloj() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  // The watch's state goes to a folder of this run, so the first pass decodes everything.
  TCarpetaTemporal programa;
  setenv(kVariableCarpetaDelPrograma, programa.Ruta().c_str(), 1);
  QCoreApplication app(argc, argv);
  const int segundos = argc > 1 ? std::atoi(argv[1]) : 120;
  const std::string datos = QCoreApplication::applicationDirPath().toStdString() +
                            "/vigilancia_datos_v1/" + std::to_string(segundos) + "/";
  const std::string fuente = datos + "hora.m4a";
  if (!ExisteArchivo(fuente)) {
    CrearCarpetas(datos);
    // Program with a pause of 5 s, at the logger's usual rate.
    CorrerOSalir("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(segundos) +
                 " -af \"volume=0.5,volume=enable='between(t,20,25)':volume=0\" -ac 2 -c:a aac"
                 " -b:a 128k " + Citar(fuente + ".tmp.m4a"));
    std::filesystem::rename(fuente + ".tmp.m4a", fuente);
  }
  // 2024-03-04 10:00 to 2024-03-05 09:00 finished, 10:00 in progress.
  std::vector<fid::app::TEstacionVigilada> estaciones;
  std::vector<std::string> archivos, actuales;
  const TDateTime primera = EncodeDateTime(2024, 3, 4, 10, 0, 0);
  for (int e = 0; e < kEstaciones; ++e) {
    const std::string raiz = datos + "estacion" + std::to_string(e) + "/";
    for (int h = 0; h <= kHoras; ++h) {
      const TDateTime t = primera + h / 24.0;
      const std::string mes = raiz + FormatDateTime("YYYY MM", t) + "/";
      const std::string ruta = mes + FormatDateTime("yyyymmdd_hhnnss", t) + ".m4a";
      if (!ExisteArchivo(ruta)) {
        CrearCarpetas(mes);
        std::filesystem::copy_file(fuente, ruta);
      }
      (h < kHoras ? archivos : actuales).push_back(ruta);
    }
    estaciones.push_back({e + 1, "Estación " + std::to_string(e + 1), raiz, ""});
  }
  fid::app::TAjustesVigilancia a;
  a.horas = kHoras;
  a.segundosPorHora = segundos - 1;
  a.espacioMinimoMB = 0;
  a.hilos = 2;
  const TDateTime ahora = EncodeDateTime(2024, 3, 5, 10, 20, 0);

  std::ostringstream salida, errores;
  double t0 = Reloj();
  const int r1 = fid::app::PasadaDeVigilancia(estaciones, a, ahora, salida, errores);
  const double primeraPasada = Reloj() - t0;
  if (r1 != 0) {
    std::fprintf(stderr, "La primera pasada encontró alarmas:\n%s%s", salida.str().c_str(),
                 errores.str().c_str());
    return 1;
  }

  // ffmpeg decoding the same files once, in one process.
  const std::string lista = programa / "lista.txt";
  std::string texto;
  for (const auto& f : archivos) texto += "file " + Citar(f) + "\n";
  EscribirArchivo(lista, texto);
  t0 = Reloj();
  CorrerOSalir("ffmpeg -nostdin -v error -f concat -safe 0 -i " + Citar(lista) + " -f null -");
  const double ffmpeg = Reloj() - t0;

  // The loggers go on writing; nothing else changed.
  for (const auto& f : actuales) {
    FILE* p = std::fopen(f.c_str(), "ab");
    std::fputc(0, p);
    std::fclose(p);
  }
  std::ostringstream salida2, errores2;
  t0 = Reloj();
  const int r2 = fid::app::PasadaDeVigilancia(estaciones, a, ahora + 5.0 / 1440, salida2, errores2);
  const double segunda = Reloj() - t0;

  std::printf("bench_vigilar: %d estaciones x %d horas de %d s (%.1f h de audio)\n", kEstaciones,
              kHoras, segundos, archivos.size() * segundos / 3600.0);
  std::printf("  primera pasada (todo decodificado, 2 hilos): %.2f s\n", primeraPasada);
  std::printf("  ffmpeg -f null de los mismos archivos:       %.2f s\n", ffmpeg);
  std::printf("  razón primera pasada / ffmpeg:               %.2f (meta <= 1.0)\n",
              primeraPasada / ffmpeg);
  std::printf("  pasada sin nada nuevo:                       %.3f s (meta < 1 s), estado %d\n",
              segunda, r2);
  return 0;
}
