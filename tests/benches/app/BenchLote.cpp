// A broadcaster's day of proofs through the batch's own code beside a loop of ffmpeg processes:
// ten hourly 128 kbit/s recordings, 100 spots of 20 to 60 seconds with a 40-second margin, one
// in five crossing an hour. The batch (GenerarFidentes, as "Generar archivos" runs it) against
// `ffmpeg -ss S -to E -i A -c copy` per spot (the concat demuxer for the crossing ones). Prints
// both totals, their ratio (target <= 0.3) and the program's peak memory.
// The recordings are made once (ten minutes of stereo pink noise, copied end to end) and kept
// beside the executable for later runs.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "app/FidentesGeneracion.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int kHoras = 10, kPrimeraHora = 10, kSpots = 100, kMargen = 40;

// Ten hourly recordings, named as the logger names them.
void Grabaciones(const std::string& carpeta, const std::string& mes) {
  for (int h = kPrimeraHora; h < kPrimeraHora + kHoras; ++h) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "20240315_%02d0000.m4a", h);
    GrabacionDeHoras(carpeta, 1, mes + nombre);
  }
}

struct TSpot {
  TDateTime inicio;
  int largo;  // seconds
  int hora;   // of the recording the stretch starts in
  bool cruza;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication app(argc, argv);

  const std::string base = ExtraeCarpeta(RutaDelEjecutable()) + "lote/";
  const std::string logger = base + "Auralog/";
  const std::string mes = logger + "2024 03/";
  const std::string nuestra = base + "Lote/", deFfmpeg = base + "Ffmpeg/";
  fs::create_directories(mes);
  for (const auto& c : {nuestra, deFfmpeg}) {
    fs::remove_all(c);
    fs::create_directories(c);
  }
  std::printf("Preparando las grabaciones en %s ...\n", mes.c_str());
  std::fflush(stdout);
  Grabaciones(base, mes);
  Ejecutar("cat " + Citar(mes) + "*.m4a > /dev/null");  // the page cache, for both

  TIniFile ini(RutaIniDelPrograma());
  ini.WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");

  // Ten spots an hour, in air order; every fifth one runs into the next hour.
  std::vector<TSpot> spots;
  for (int i = 0; i < kSpots; ++i) {
    TSpot s;
    s.largo = 20 + (i * 13) % 41;
    s.cruza = i % 5 == 4;
    // The last recording has no next one: its crossing spots go to the hour before.
    s.hora = kPrimeraHora + (s.cruza ? std::min(i / 10, kHoras - 2) : i / 10);
    const int segundo =
        s.cruza ? 3600 - s.largo / 2 - (i % 3) * 5 : kMargen + 1 + (i % 10) * 340 + (i * 7) % 60;
    s.inicio = EncodeDateTime(2024, 3, 15, s.hora, 0, 0) + segundo / 86400.0;
    spots.push_back(s);
  }
  std::sort(spots.begin(), spots.end(),
            [](const TSpot& a, const TSpot& b) { return a.inicio < b.inicio; });
  int cruzan = 0;
  for (const auto& s : spots) cruzan += s.cruza ? 1 : 0;

  TPeticionGeneracion p;
  p.listaVacia = false;
  for (const auto& s : spots) {
    TFilaFidente f;
    f.fecha = s.inicio;
    f.tieneDuracion = true;
    f.durAire = s.largo / 86400.0;
    f.seleccionado = true;
    p.filas.push_back(f);
  }
  p.nombreEstacion = "Radio";
  p.rutaAuralog = logger;
  p.rutaGuardar = nuestra;
  p.elegirCarpeta = [&](const std::string&, std::string& elegida) {
    elegida = nuestra;
    return true;
  };
  p.guardarCarpeta = [](const std::string&) {};
  p.segundos = [] { return kMargen; };

  auto t0 = Reloj::now();
  const TResultadoGeneracion r = GenerarFidentes(p);
  const double lote = MsDesde(t0);
  const long pico = KbDeStatus("VmHWM:");
  int fallas = static_cast<int>(r.errores.size());
  for (const auto& e : r.errores) std::fprintf(stderr, "%s\n", e.c_str());

  t0 = Reloj::now();
  for (size_t i = 0; i < spots.size(); ++i) {
    const TSpot& s = spots[i];
    const long long desde =
        std::llround((s.inicio - EncodeDateTime(2024, 3, 15, s.hora, 0, 0)) * 86400.0) - kMargen;
    const QString ss = QString::number(desde), to = QString::number(desde + s.largo + 2 * kMargen);
    char a[32], b[32];
    std::snprintf(a, sizeof a, "20240315_%02d0000.m4a", s.hora);
    std::snprintf(b, sizeof b, "20240315_%02d0000.m4a", s.hora + 1);
    const std::string salida = deFfmpeg + std::to_string(i) + ".m4a";
    bool ok;
    if (s.cruza) {
      const std::string lista = deFfmpeg + std::to_string(i) + ".txt";
      {
        std::ofstream l(lista);
        l << "file '" << mes + a << "'\nfile '" << mes + b << "'\n";
      }
      ok = Ffmpeg({"-f", "concat", "-safe", "0", "-ss", ss, "-to", to, "-i",
                   QString::fromStdString(lista), "-c", "copy", QString::fromStdString(salida)});
    } else {
      ok = Ffmpeg({"-ss", ss, "-to", to, "-i", QString::fromStdString(mes + a), "-c", "copy",
                   QString::fromStdString(salida)});
    }
    if (!ok) {
      ++fallas;
      std::fprintf(stderr, "ffmpeg %zu falló\n", i);
    }
  }
  const double ffmpeg = MsDesde(t0);

  std::printf("Fidentes: %zu (%d cruzando la hora), generados por el lote: %d; fallas: %d\n",
              spots.size(), cruzan, r.generados, fallas);
  std::printf("Lote (GenerarFidentes): %.0f ms; ffmpeg -c copy, un proceso por fidente: %.0f ms\n",
              lote, ffmpeg);
  std::printf("Razón %.3f (objetivo <= 0.3) %s\n", lote / ffmpeg,
              lote <= 0.3 * ffmpeg ? "cumple" : "NO cumple");
  std::printf("Memoria pico del programa: %.1f MB\n", pico / 1024.0);
  fs::remove_all(nuestra);
  fs::remove_all(deFfmpeg);
  return fallas == 0 ? 0 : 1;
}
