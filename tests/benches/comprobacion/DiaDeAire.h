#pragma once
// The day of air the audit and the check benchmarks share: 24 hourly recordings made through the
// broadcast chain, 40 references aired 300 times (10 of them half a spot), kept beside the
// executables in auditoria_datos_v1/ for later runs.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "AireDePrueba.h"
#include "BenchApoyo.h"
#include "TestSupport.h"
#include "common/NvoUtils.h"

namespace {

constexpr int kReferencias = 40;

double Reloj() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum TClase { kEntera, kSinReporte, kParcial };
struct TEmision {
  int hora, referencia;
  double inicio;  // seconds of the day
  TClase clase;   // whole and reported, whole and left out of the report, half of it aired
};

struct TDiaDeAire {
  std::string datos;
  int horas = 24, n = 0, k = 0, paso = 0;
  std::vector<std::string> spots;
  std::vector<double> largos;
  std::vector<TEmision> emisiones;
  std::string Hora(int h) const {
    char nombre[64];
    std::snprintf(nombre, sizeof nombre, "logger/2024 03/20240315_%02d0000.m4a", h);
    return datos + nombre;
  }
};

// The spots, the schedule (the same on every run) and the recordings, made when missing.
TDiaDeAire DiaDeAire(int horas) {
  TDiaDeAire d;
  d.horas = horas;
  d.datos = QCoreApplication::applicationDirPath().toStdString() + "/auditoria_datos_v1/";
  CrearCarpetas(d.datos + "spots");
  CrearCarpetas(d.datos + "logger/2024 03");
  const double t = Reloj();
  for (int i = 0; i < kReferencias; ++i) {
    const std::string ruta = d.datos + "spots/spot" + std::to_string(i) + ".wav";
    if (!ExisteArchivo(ruta)) {
      if (i % 2 == 0)
        CrearLocucion(ruta, FraseDeAnuncio(i), i % 4 == 0 ? "es" : "es-419", i);
      else
        CrearMusica(ruta, 12 + i % 7, 1000 + i);
    }
    d.spots.push_back(ruta);
    d.largos.push_back(Duracion(ruta));
  }

  // The day's schedule: airings spread over the hours, the references in turn.
  const int n = d.n = std::max(5, static_cast<int>(std::lround(300.0 * horas / 24)));
  const int k = d.k = std::min(10, n / 5), paso = d.paso = n / k;
  std::mt19937 azar(7);
  std::vector<TEmision>& emisiones = d.emisiones;
  for (int i = 0; i < n; ++i) {
    const int hora = i * horas / n;
    const int enHora = i - (hora * n + horas - 1) / horas;
    const int porHora = ((hora + 1) * n + horas - 1) / horas - (hora * n + horas - 1) / horas;
    const double hueco = 3500.0 / std::max(1, porHora);
    const double inicio = hora * 3600 + 30 + enHora * hueco +
                          std::uniform_real_distribution<double>(0, hueco - 60)(azar);
    const int r = static_cast<int>(azar() % kReferencias);
    const TClase c = i % paso == 0 && i / paso < k       ? kParcial
                     : i % paso == paso / 2 && i / paso < k ? kSinReporte
                                                            : kEntera;
    emisiones.push_back({hora, r, inicio, c});
  }
  for (int h = 0; h < horas; ++h) {
    const std::string ruta = d.Hora(h);
    if (ExisteArchivo(ruta)) continue;
    std::vector<TPiezaDeAire> piezas;
    for (const auto& e : emisiones) {
      if (e.hora != h) continue;
      std::string spot = d.spots[e.referencia];
      if (e.clase == kParcial) {
        spot = d.datos + "spots/mitad" + std::to_string(e.referencia) + ".wav";
        if (!ExisteArchivo(spot))
          CorrerOSalir("ffmpeg -nostdin -v error -y -i " + Citar(d.spots[e.referencia]) + " -t " +
                       std::to_string(d.largos[e.referencia] / 2) + " " + Citar(spot));
      }
      piezas.push_back({spot, e.inicio - h * 3600, 0});
    }
    CrearAire({{ruta, 0, 3600}}, 3600, piezas);
    std::fprintf(stderr, "hour %02d made\n", h);
  }
  std::printf("material: %d hours, %d references, %d airings; ready in %.0f s\n", horas,
              kReferencias, n, Reloj() - t);

  return d;
}

}  // namespace
