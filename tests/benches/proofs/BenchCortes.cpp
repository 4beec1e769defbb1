// Proof cutting beside ffmpeg on logger-sized recordings: 100 proofs of 30-second spots with a
// 40-second margin out of one-hour 128 kbit/s recordings, one in five crossing an hour, cut by
// CortaFidente and, in the same run, by `ffmpeg -ss S -to E -i A -c copy` (the concat demuxer
// for the crossing ones). Prints the median time per proof of each, single-file and crossing
// apart, and their ratios. Targets: single-file at most half of ffmpeg's time; crossing within 3
// times.
// The recordings are made once (ten minutes of stereo pink noise, copied end to end) and kept
// beside the executable for later runs.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "proofs/OndarisUtils.h"

namespace fs = std::filesystem;

namespace {

using Reloj = std::chrono::steady_clock;

double Mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TFidente {
  TDateTime inicio;
  bool cruza;
  int hora;  // of the start recording
  int a, b;  // the stretch in seconds from the start recording's beginning
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication app(argc, argv);

  const std::string base = CarpetaDelPrograma() + "cortes/";
  const std::string logger = base + "Auralog/";
  const std::string mes = logger + "2024 03/";
  const std::string salida = base + "Fidentes/";
  const std::string temp = base + "Temp";
  fs::create_directories(mes);
  fs::create_directories(temp);
  fs::remove_all(salida);
  fs::create_directories(salida);
  // The join goes to the same disk as the proofs, as ffmpeg's work does.
  setenv("Temp", temp.c_str(), 1);

  std::printf("Preparando las grabaciones...\n");
  std::fflush(stdout);
  const std::string hora = GrabacionDeHoras(base, 1, base + "grabacion_1h.m4a");
  auto grabacion = [&](int h) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "20240315_%02d0000.m4a", h);
    return mes + nombre;
  };
  for (int h = 0; h < 24; ++h)
    if (!ExisteArchivo(grabacion(h))) fs::create_hard_link(hora, grabacion(h));

  TIniFile ini(RutaIniDelPrograma());
  ini.WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");

  // Where the cutter's time goes, besides the tool.
  std::vector<double> tDuracion, tBusqueda;
  for (int i = 0; i < 5; ++i) {
    std::string error;
    auto t0 = Reloj::now();
    DuracionArchivo(hora, error);
    tDuracion.push_back(MsDesde(t0));
    TDateTime inicio = 0;
    int archivos = 0;
    t0 = Reloj::now();
    BuscaGrabacion(logger, EncodeDateTime(2024, 3, 15, 10, 30, 0), inicio, archivos);
    tBusqueda.push_back(MsDesde(t0));
  }

  constexpr int kMargen = 40, kSpot = 30;
  std::vector<TFidente> fidentes;
  const int total = argc > 1 ? std::atoi(argv[1]) : 100;
  for (int i = 0; i < total; ++i) {
    TFidente f;
    f.hora = i % 23;
    f.cruza = i % 5 == 4;
    const int segundo = f.cruza ? 3540 + (i * 7) % 50 : 60 + (i * 337) % 3400;
    f.inicio = EncodeDateTime(2024, 3, 15, f.hora, 0, 0) + segundo / 86400.0;
    f.a = segundo - kMargen;
    f.b = segundo + kSpot + kMargen;
    fidentes.push_back(f);
  }

  std::vector<double> nuestroSolo, ffmpegSolo, nuestroCruza, ffmpegCruza;
  int fallas = 0;
  for (size_t i = 0; i < fidentes.size(); ++i) {
    const TFidente& f = fidentes[i];
    const std::string a = grabacion(f.hora), b = grabacion(f.hora + 1);
    const std::string nombre = salida + "Fidente_" + std::to_string(i);

    // Alternate who goes first, so neither always finds the other's pages in the cache.
    double tNuestro = 0, tFfmpeg = 0;
    for (int turno = 0; turno < 2; ++turno) {
      if ((turno == 0) == (i % 2 == 0)) {
        std::vector<std::string> errores;
        std::string ruta = nombre + ".m4a";
        const auto t0 = Reloj::now();
        const bool ok = CortaFidente(logger, ruta, kMargen, errores, kSpot / 86400.0, f.inicio);
        tNuestro = MsDesde(t0);
        if (!ok || !ExisteArchivo(ruta)) {
          ++fallas;
          std::fprintf(stderr, "CortaFidente %zu: %s\n", i,
                       errores.empty() ? "" : errores[0].c_str());
        }
      } else {
        const std::string ruta = nombre + "_ffmpeg.m4a";
        const QString ss = QString::number(f.a), to = QString::number(f.b);
        bool ok = false;
        const auto t0 = Reloj::now();
        if (f.cruza) {
          const std::string lista = nombre + "_lista.txt";
          {
            std::ofstream l(lista);
            l << "file '" << a << "'\nfile '" << b << "'\n";
          }
          ok = Ffmpeg({"-f", "concat", "-safe", "0", "-ss", ss, "-to", to, "-i",
                       QString::fromStdString(lista), "-c", "copy", QString::fromStdString(ruta)});
        } else {
          ok = Ffmpeg({"-ss", ss, "-to", to, "-i", QString::fromStdString(a), "-c", "copy",
                       QString::fromStdString(ruta)});
        }
        tFfmpeg = MsDesde(t0);
        if (!ok) {
          ++fallas;
          std::fprintf(stderr, "ffmpeg %zu falló\n", i);
        }
      }
    }
    (f.cruza ? nuestroCruza : nuestroSolo).push_back(tNuestro);
    (f.cruza ? ffmpegCruza : ffmpegSolo).push_back(tFfmpeg);
  }

  // Both cut the same stretch: the lengths agree within a frame or two.
  double peor = 0;
  for (size_t i = 0; i < fidentes.size(); i += 7) {
    const std::string nombre = salida + "Fidente_" + std::to_string(i);
    peor = std::max(
        peor, std::abs(DuracionFfprobe(nombre + ".m4a") - DuracionFfprobe(nombre + "_ffmpeg.m4a")));
  }

  const double ns = Mediana(nuestroSolo), fs_ = Mediana(ffmpegSolo);
  const double nc = Mediana(nuestroCruza), fc = Mediana(ffmpegCruza);
  std::printf("Fidentes: %zu de un archivo, %zu cruzando la hora; fallas: %d\n", nuestroSolo.size(),
              nuestroCruza.size(), fallas);
  std::printf("Mayor diferencia de duración entre ambos cortes (muestra): %.3f s\n", peor);
  std::printf("%-22s %14s %14s %10s %10s\n", "", "CortaFidente", "ffmpeg", "razón", "meta");
  std::printf("%-22s %11.1f ms %11.1f ms %10.2f %10s %s\n", "un archivo (mediana)", ns, fs_,
              ns / fs_, "<= 0.5", ns <= 0.5 * fs_ ? "cumple" : "NO cumple");
  std::printf("%-22s %11.1f ms %11.1f ms %10.2f %10s %s\n", "cruzando (mediana)", nc, fc, nc / fc,
              "<= 3", nc <= 3 * fc ? "cumple" : "NO cumple");
  std::printf(
      "De cada corte: DuracionArchivo %.1f ms (una por grabación), BuscaGrabacion %.1f ms "
      "(dos por corte)\n",
      Mediana(tDuracion), Mediana(tBusqueda));
  fs::remove_all(salida);
  return fallas == 0 ? 0 : 1;
}
