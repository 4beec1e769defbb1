// The audio check on N spots (half speech, half music) aired through the broadcast chain:
// detection rate, false "Verificado" against N references that never aired, offset error median
// and 95th percentile, and the check's time against ffmpeg decoding the same audio.
// Usage: bench_comprobacion [N] (100 by default); FID_BENCH_DETALLE=1 prints every pair's
// scores, FID_BENCH_SIN_FFMPEG=1 skips the ffmpeg timing. bench_comprobacion --dia checks a day
// of air as a batch does (BenchDia.cpp).
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AireDePrueba.h"
#include "TestSupport.h"
#include "comprobacion/ComprobacionesEnParalelo.h"
#include "comprobacion/ComprobarFidente.h"

namespace {

double Ahora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of this process (the checks) or of its waited-for children (ffmpeg): on a machine
// shared with other work, wall time follows the others' load.
double Cpu(int quien) {
  rusage u{};
  getrusage(quien, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

std::string CrearSpot(const TCarpetaTemporal& carpeta, int i) {
  const std::string ruta = carpeta / ("spot" + std::to_string(i) + ".wav");
  if (i % 2 == 0)
    CrearLocucion(ruta, FraseDeAnuncio(i), i % 4 == 0 ? "es" : "es-419", i);
  else
    CrearMusica(ruta, 12 + i % 7, 1000 + i);
  return ruta;
}

double Percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int BenchDia(int argc, char** argv);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--dia") return BenchDia(argc, argv);
  TEntornoDePrueba entorno;
  const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
  TCarpetaTemporal carpeta;
  double t = Ahora();
  std::vector<std::string> spots, otros;
  std::vector<TPiezaDeAire> piezas;
  double pos = 15;
  for (int i = 0; i < n; ++i) {
    spots.push_back(CrearSpot(carpeta, i));
    otros.push_back(CrearSpot(carpeta, n + i));
    piezas.push_back({spots.back(), pos, 0});
    pos += Duracion(spots.back()) + 12;
  }
  const double total = pos + 15;
  const std::string aire = carpeta / "aire.m4a";
  CrearAire({{aire, 0, total}}, total, piezas);
  std::printf("material: %d spots aired, %d others, %.0f s of air, made in %.0f s\n", n, n, total,
              Ahora() - t);

  std::mt19937 azar(25);
  std::uniform_real_distribution<double> reloj(-5, 5);
  int encontrados = 0, falsos = 0, otrosIncompletos = 0;
  std::vector<double> errores;
  double tiempoCheques = 0, cpuPropios = 0, cpuOtros = 0;
  std::vector<std::string> noVistos;
  std::vector<double> puntosVerdaderos, puntosFalsos;
  for (int i = 0; i < n; ++i) {
    const double corrido = reloj(azar);
    t = Ahora();
    const double c0 = Cpu(RUSAGE_SELF);
    const auto r = ComprobarFidente(aire, spots[i], piezas[i].inicio - corrido);
    const double c1 = Cpu(RUSAGE_SELF);
    const auto f = ComprobarFidente(aire, otros[i], piezas[i].inicio);
    cpuPropios += c1 - c0;
    cpuOtros += Cpu(RUSAGE_SELF) - c1;
    tiempoCheques += Ahora() - t;
    if (r.estado == kVerificado) {
      ++encontrados;
      errores.push_back(std::abs(r.desfase - corrido));
    } else {
      noVistos.push_back(std::to_string(i) + " (" + r.estado + ", " +
                         std::to_string(r.coincidencia) + ")");
    }
    if (f.estado == kVerificado) ++falsos;
    if (f.estado == kIncompleto) ++otrosIncompletos;
    puntosVerdaderos.push_back(r.coincidencia);
    puntosFalsos.push_back(f.coincidencia);
    if (getenv("FID_BENCH_DETALLE"))
      std::printf("%d %s: verdadero %d, otro %d\n", i, i % 2 ? "musica" : "locucion",
                  r.coincidencia, f.coincidencia);
  }
  // The same checks as a batch runs them: queued at once, two workers.
  t = Ahora();
  {
    TComprobacionesEnParalelo lote(2);
    for (int i = 0; i < n; ++i) {
      TPeticionComprobacion pet;
      pet.grabaciones = {{aire, 0}};
      pet.inicio = piezas[i].inicio;
      for (const auto& ref : {spots[i], otros[i]}) {
        pet.referencia = ref;
        lote.Agregar(pet);
      }
    }
    lote.Empezar();
    for (int i = 0; i < 2 * n; ++i)
      while (!lote.Esperar(i, 1000)) {
      }
  }
  const double tiempoLote = Ahora() - t;
  // The longest search allowed ([COMPROBACION] Busqueda 3600): the whole air around one spot.
  t = Ahora();
  const auto largo = ComprobarFidente(aire, spots[n / 2], piezas[n / 2].inicio, 3600);
  const double tiempoBusquedaLarga = Ahora() - t;
  // The same audio decoded by ffmpeg: the air searched (busqueda 120 s either side) and the
  // reference, for every check made.
  t = Ahora();
  const double cpuAntes = Cpu(RUSAGE_CHILDREN);
  for (int i = 0; i < n && !getenv("FID_BENCH_SIN_FFMPEG"); ++i) {
    for (const auto& ref : {spots[i], otros[i]}) {
      const double desde = std::max(0.0, piezas[i].inicio - 120);
      Ejecutar("ffmpeg -nostdin -v error -ss " + std::to_string(desde) + " -t " +
               std::to_string(240 + Duracion(ref)) + " -i " + Citar(aire) + " -f null - " +
               "&& ffmpeg -nostdin -v error -i " + Citar(ref) + " -f null -");
    }
  }
  const double tiempoFfmpeg = Ahora() - t;
  const double cpuFfmpeg = Cpu(RUSAGE_CHILDREN) - cpuAntes;
  std::printf("detección: %d de %d\n", encontrados, n);
  for (const auto& s : noVistos) std::printf("  no verificado: %s\n", s.c_str());
  std::printf("falsos Verificado: %d de %d (Incompleto: %d)\n", falsos, n, otrosIncompletos);
  std::printf("búsqueda de 3600 s (todo el aire, %.0f s): %.2f s, %s, desfase %.3f\n", total,
              tiempoBusquedaLarga, largo.estado.c_str(), largo.desfase);
  std::printf(
      "coincidencia: verdaderos mínimo %.0f, mediana %.0f; otros mediana %.0f, p95 %.0f, "
      "máximo %.0f (umbral %d)\n",
      Percentil(puntosVerdaderos, 0), Percentil(puntosVerdaderos, 0.5),
      Percentil(puntosFalsos, 0.5), Percentil(puntosFalsos, 0.95), Percentil(puntosFalsos, 1),
      kCoincidenciaMinima);
  std::printf("error del desfase: mediana %.4f s, p95 %.4f s, máximo %.4f s\n",
              Percentil(errores, 0.5), Percentil(errores, 0.95), Percentil(errores, 1.0));
  std::printf(
      "tiempo: %.2f s en %d comprobaciones (%.0f ms cada una); ffmpeg -f null: %.2f s; "
      "razón %.2f\n",
      tiempoCheques, 2 * n, 1000 * tiempoCheques / (2 * n), tiempoFfmpeg,
      tiempoCheques / tiempoFfmpeg);
  std::printf(
      "CPU: %.0f ms por comprobación (spot aireado %.0f ms, otro spot %.0f ms); ffmpeg -f null: "
      "%.2f s; razón %.2f\n",
      1000 * (cpuPropios + cpuOtros) / (2 * n), 1000 * cpuPropios / n, 1000 * cpuOtros / n,
      cpuFfmpeg, (cpuPropios + cpuOtros) / cpuFfmpeg);
  std::printf("lote (dos hilos, como en la generación): %.2f s; razón frente a ffmpeg %.2f\n",
              tiempoLote, tiempoLote / tiempoFfmpeg);
  return encontrados == n && falsos == 0 ? 0 : 1;
}
