// bench_comprobacion --dia: a day of 300 airings of 40 references, in breaks of back-to-back
// spots, over 24 hourly recordings made through the broadcast chain (kept beside the executable
// in comprobacion_dia_v1/ for later runs), each airing checked against its spot and against a
// spot that never aired, as a batch checks them. The batch runs in a child process twice, the
// reference cache cold and then warm, against ffmpeg decoding the recordings and references once.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "AireDePrueba.h"
#include "BenchApoyo.h"
#include "TestSupport.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobacionesEnParalelo.h"

namespace {

constexpr int kReferencias = 40, kNuncaAlAire = 10, kEmisiones = 300, kHoras = 24;
constexpr int kTandasPorHora = 3;

double Reloj() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TEmision {
  int referencia;
  double inicio;  // seconds of the day
};

std::string Hora(const std::string& datos, int h) {
  char nombre[64];
  std::snprintf(nombre, sizeof nombre, "logger/20240315_%02d0000.m4a", h);
  return datos + nombre;
}

struct TDia {
  std::string datos;
  std::vector<std::string> spots;  // the aired ones, then those that never aired
  std::vector<double> largos;
  std::vector<TEmision> emisiones;
};

// The spots and the schedule (the same on every run), and the recordings when missing.
TDia PrepararDia() {
  TDia d;
  d.datos = QCoreApplication::applicationDirPath().toStdString() + "/comprobacion_dia_v1/";
  CrearCarpetas(d.datos + "spots");
  CrearCarpetas(d.datos + "logger");
  for (int i = 0; i < kReferencias + kNuncaAlAire; ++i) {
    const std::string ruta = d.datos + "spots/spot" + std::to_string(i) + ".wav";
    if (!ExisteArchivo(ruta)) {
      if (i % 2 == 0)
        CrearLocucion(ruta, FraseDeAnuncio(i), i % 4 == 0 ? "es" : "es-419", i);
      else
        CrearMusica(ruta, 12 + i % 7, 2000 + i);
    }
    d.spots.push_back(ruta);
    d.largos.push_back(Duracion(ruta));
  }
  // Breaks at about :14, :29 and :49 of each hour, their spots back to back.
  std::mt19937 azar(11);
  const int tandas = kHoras * kTandasPorHora;
  for (int t = 0; t < tandas; ++t) {
    const int h = t / kTandasPorHora;
    const double minuto[] = {14, 29, 49};
    double s = h * 3600 + minuto[t % kTandasPorHora] * 60 +
               std::uniform_real_distribution<double>(0, 50)(azar);
    const int n = (t + 1) * kEmisiones / tandas - t * kEmisiones / tandas;
    for (int i = 0; i < n; ++i) {
      const int r = static_cast<int>(azar() % kReferencias);
      d.emisiones.push_back({r, s});
      s += d.largos[r] + 0.5;
    }
  }
  const double t0 = Reloj();
  for (int h = 0; h < kHoras; ++h) {
    if (ExisteArchivo(Hora(d.datos, h))) continue;
    std::vector<TPiezaDeAire> piezas;
    for (const auto& e : d.emisiones)
      if (static_cast<int>(e.inicio / 3600) == h)
        piezas.push_back({d.spots[e.referencia], e.inicio - h * 3600, 0});
    CrearAire({{Hora(d.datos, h), 0, 3600}}, 3600, piezas);
    std::fprintf(stderr, "hour %02d made (%.0f s)\n", h, Reloj() - t0);
  }
  return d;
}

// The batch: every airing against its spot and against one that never aired, each request
// with the recordings around its time as the batch finds them.
int Lote(const TDia& d) {
  const double t0 = Reloj();
  TComprobacionesEnParalelo lote(2);
  for (size_t i = 0; i < d.emisiones.size(); ++i) {
    const TEmision& e = d.emisiones[i];
    TPeticionComprobacion pet;
    pet.duracion = d.largos[e.referencia];
    for (int h = 0; h < kHoras; ++h)
      if (h * 3600 < e.inicio + pet.duracion + pet.busqueda && (h + 1) * 3600 > e.inicio - pet.busqueda)
        pet.grabaciones.push_back({Hora(d.datos, h), h * 3600 - e.inicio});
    pet.referencia = d.spots[e.referencia];
    lote.Agregar(pet);
    pet.referencia = d.spots[kReferencias + i % kNuncaAlAire];
    lote.Agregar(pet);
  }
  lote.Empezar();
  int halladas = 0, falsas = 0;
  double peorDesfase = 0;
  for (size_t i = 0; i < d.emisiones.size(); ++i) {
    while (!lote.Esperar(2 * i, 1000)) {
    }
    while (!lote.Esperar(2 * i + 1, 1000)) {
    }
    const TResultadoComprobacion r = lote.Resultado(2 * i), f = lote.Resultado(2 * i + 1);
    if (r.estado == kVerificado) {
      ++halladas;
      peorDesfase = std::max(peorDesfase, std::fabs(r.desfase));
    } else if (std::getenv("FID_BENCH_DETALLE")) {
      std::printf("  missed %zu at %.1f: %s %s\n", i, d.emisiones[i].inicio, r.estado.c_str(),
                  r.detalle.c_str());
    }
    if (f.estado == kVerificado) ++falsas;
  }
  std::printf("%d %d %.4f %.2f %ld\n", halladas, falsas, peorDesfase, Reloj() - t0,
              KbDeStatus("VmHWM:"));
  return 0;
}

}  // namespace

int BenchDia(int argc, char** argv) {
  const bool lote = argc > 2 && std::string(argv[2]) == "--lote";
  if (lote) return Lote(PrepararDia());
  TEntornoDePrueba entorno;
  const TDia d = PrepararDia();

  // The reference cache of the two runs, in a folder of this run's own.
  TCarpetaTemporal cache;
  auto correr = [&]() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Ruta()));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--dia", "--lote"});
    p.waitForFinished(-1);
    int halladas = 0, falsas = 0;
    double desfase = 0, segundos = 0;
    long kb = 0;
    std::sscanf(p.readAllStandardOutput().constData(), "%d %d %lf %lf %ld", &halladas, &falsas,
                &desfase, &segundos, &kb);
    std::fputs(p.readAllStandardError().constData(), stderr);
    return std::make_tuple(halladas, falsas, desfase, segundos, kb);
  };
  const auto [halladas, falsas, desfase, frio, kb] = correr();
  const auto [halladas2, falsas2, desfase2, tibio, kb2] = correr();

  double t = Reloj();
  for (int h = 0; h < kHoras; ++h) Ffmpeg({"-i", QString::fromStdString(Hora(d.datos, h)), "-f", "null", "-"});
  for (const auto& s : d.spots) Ffmpeg({"-i", QString::fromStdString(s), "-f", "null", "-"});
  const double ffmpeg = Reloj() - t;

  std::printf("a day: %d hours, %d airings of %d spots in %d breaks, each also checked against "
              "one of %d spots that never aired\n",
              kHoras, kEmisiones, kReferencias, kHoras * kTandasPorHora, kNuncaAlAire);
  std::printf("verified: %d/%d (goal >= %d), worst offset %.3f s; false 'Verificado': %d (goal 0)\n",
              halladas, kEmisiones, kEmisiones - 1, desfase, falsas);
  std::printf("batch %.1f s, ffmpeg -f null over the recordings and spots once %.1f s: ratio %.3f "
              "(goal <= 0.15)\n", frio, ffmpeg, frio / ffmpeg);
  std::printf("second batch, reference cache warm: %.1f s, ratio %.3f (verified %d, false %d)\n",
              tibio, tibio / ffmpeg, halladas2, falsas2);
  std::printf("peak memory: %.0f MB, warm %.0f MB (goal < 300)\n", kb / 1024.0, kb2 / 1024.0);
  return 0;
}
