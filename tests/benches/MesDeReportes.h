#pragma once
// The report rows of a busy month, shared by the listing benchmarks.
#include <string>
#include <vector>

#include "ReportesPrueba.h"

// `total` items spread over the month's days: blocks of spots and songs with gaps that become
// announcements, after one item in seven or, `conHuecos`, after nearly all of them (a year of
// them then lists as about twice its report rows).
inline std::vector<TFilaReporte> FilasDelMes(int anio, int mes, int total,
                                             bool conHuecos = false) {
  std::vector<TFilaReporte> filas;
  const int dias = DiasDelMes(anio, mes);
  const int porDia = (total + dias - 1) / dias;
  for (int dia = 1; dia <= dias && static_cast<int>(filas.size()) < total; ++dia) {
    double t = 0;
    for (int i = 0; i < porDia && static_cast<int>(filas.size()) < total; ++i) {
      const int tipo = (i % 6 < 3) ? 2 : (i % 6 == 3 ? 1 : (i % 6 == 4 ? 4 : 6));
      const double largo = tipo == 2 ? 30 : 40;
      TFilaReporte f{EncodeDateTime(anio, mes, dia, 0, 0, 0) + t / 86400.0, largo, tipo,
                     tipo == 2 ? "CLI" + std::to_string(i % 50) : "", "Titulo " + std::to_string(i)};
      filas.push_back(f);
      t += largo + ((conHuecos ? i % 50 != 49 : i % 7 == 0) ? 6 : 0);
    }
  }
  return filas;
}
