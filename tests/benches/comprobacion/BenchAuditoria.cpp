// The audit of a day's air: 24 hourly recordings made through the broadcast chain with 40
// references aired 300 times; the report leaves 10 airings out, names 10 that never aired, and
// 10 airings hold half their spot. Prints airings found, the 10/10/10 named, false airings, the
// time against ffmpeg decoding the day's recordings once, and peak memory.
// Usage: bench_auditoria [HOURS] (24 by default; airings scale with the hours). The air is kept
// beside the executable (auditoria_datos_v1/) for later runs.
#include <cstdlib>

#include "DiaDeAire.h"
#include "app/Auditoria.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TEntornoDePrueba entorno;
  const TDiaDeAire d = DiaDeAire(argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 24) : 24);
  const int horas = d.horas, n = d.n, k = d.k, paso = d.paso;
  const std::vector<double>& largos = d.largos;
  const std::vector<TEmision>& emisiones = d.emisiones;
  double t = 0;

  // The report: every airing but those left out, and rows that never aired.
  const TDateTime dia = EncodeDate(2024, 3, 15);
  fid::app::TPeticionAuditoria p;
  p.estacion = "Radio";
  p.rutaAuralog = d.datos + "logger/";
  p.dia = dia;
  p.rutas.Agregar("D:\\Spots\\", d.datos + "spots/");
  auto fila = [&](double segundos, int r) {
    TFilaFidente f;
    f.fecha = dia + segundos / 86400.0;
    f.tieneDuracion = true;
    f.durAire = largos[r] / 86400.0;
    f.seleccionado = true;
    f.clave = "C" + std::to_string(r);
    f.archivo = "D:\\Spots\\spot" + std::to_string(r) + ".wav";
    return f;
  };
  std::vector<std::pair<double, int>> nunca;
  for (size_t i = 0; i < emisiones.size(); ++i) {
    const auto& e = emisiones[i];
    if (e.clase != kSinReporte) p.filas.push_back(fila(e.inicio, e.referencia));
    if (static_cast<int>(i) % paso == paso - 1 && static_cast<int>(i) / paso < k) {
      // Halfway to the next airing: program there.
      const double fin = i + 1 < emisiones.size() ? emisiones[i + 1].inicio : horas * 3600 - 60;
      const double s = std::min(e.inicio + 60 + (fin - e.inicio) / 2, horas * 3600.0 - 60);
      nunca.push_back({s, static_cast<int>((e.referencia + 7) % kReferencias)});
      p.filas.push_back(fila(s, nunca.back().second));
    }
  }
  // The month's report names every reference on other days too.
  for (int ref = 0; ref < kReferencias; ++ref) {
    TFilaFidente f = fila(3600 + ref * 60, ref);
    f.fecha -= 1;
    p.filas.push_back(f);
  }
  std::sort(p.filas.begin(), p.filas.end(),
            [](const TFilaFidente& a, const TFilaFidente& b) { return a.fecha < b.fecha; });

  t = Reloj();
  const fid::app::TResultadoAuditoria r = fid::app::AuditarDia(p);
  const double auditoria = Reloj() - t;

  auto segundosDe = [&](const fid::app::TFilaAuditoria& f) { return (f.fecha - dia) * 86400.0; };
  std::vector<bool> usada(r.filas.size(), false);
  int halladas = 0, bien[3] = {0, 0, 0}, nuncaBien = 0;
  for (const auto& e : emisiones) {
    const std::string archivo = "D:\\Spots\\spot" + std::to_string(e.referencia) + ".wav";
    const int antes = halladas;
    for (size_t j = 0; j < r.filas.size(); ++j) {
      const auto& f = r.filas[j];
      if (usada[j] || f.archivo != archivo || f.coincidencia < 0 ||
          std::fabs(segundosDe(f) - e.inicio) > 2)
        continue;
      usada[j] = true;
      ++halladas;
      const char* esperado = e.clase == kParcial      ? kIncompleto
                             : e.clase == kSinReporte ? fid::app::kAlAireSinReporte
                                                      : fid::app::kReportadoYAlAire;
      if (f.estado == esperado) ++bien[e.clase];
      else if (std::getenv("FID_BENCH_DETALLE"))
        std::printf("  %s at %.1f: %s (%d) %s\n", archivo.c_str(), e.inicio, f.estado.c_str(),
                    f.coincidencia, f.detalle.c_str());
      break;
    }
    if (halladas == antes)
      std::printf("  missed: %s at %.1f (kind %d)\n", archivo.c_str(), e.inicio, e.clase);
  }
  for (const auto& [s, ref] : nunca)
    for (size_t j = 0; j < r.filas.size(); ++j)
      if (!usada[j] && r.filas[j].estado == fid::app::kReportadoSinAire &&
          std::fabs(segundosDe(r.filas[j]) - s) < 1) {
        usada[j] = true;
        ++nuncaBien;
        break;
      }
  int falsas = 0;
  for (size_t j = 0; j < r.filas.size(); ++j)
    if (!usada[j]) {
      if (r.filas[j].coincidencia >= 0) ++falsas;
      if (std::getenv("FID_BENCH_DETALLE") || r.filas[j].coincidencia >= 0)
        std::printf("  unexpected: %.1f %s %s (%d) %s\n", segundosDe(r.filas[j]),
                    r.filas[j].archivo.c_str(), r.filas[j].estado.c_str(),
                    r.filas[j].coincidencia, r.filas[j].detalle.c_str());
    }
  int enteras = 0;
  for (const auto& e : emisiones) enteras += e.clase == kEntera ? 1 : 0;

  // ffmpeg decoding the same recordings once, one after another.
  t = Reloj();
  for (int h = 0; h < horas; ++h) {
    Ffmpeg({"-i", QString::fromStdString(d.Hora(h)), "-f", "null", "-"});
  }
  const double ffmpeg = Reloj() - t;

  std::printf("airings found: %d/%d (goal >= %d)\n", halladas, n, n - 1);
  std::printf("named: %d/%d aired in part as Incompleto, %d/%d left out as '%s', %d/%d never "
              "aired as '%s', %d/%d reported whole\n",
              bien[kParcial], k, bien[kSinReporte], k, fid::app::kAlAireSinReporte, nuncaBien,
              static_cast<int>(nunca.size()), fid::app::kReportadoSinAire, bien[kEntera], enteras);
  std::printf("false airings: %d (goal 0)\n", falsas);
  std::printf("audit %.1f s, ffmpeg -f null %.1f s: ratio %.2f (goal <= 1.0)\n", auditoria,
              ffmpeg, auditoria / ffmpeg);
  std::printf("peak memory: %.0f MB (goal < 500)\n", KbDeStatus("VmHWM:") / 1024.0);
  std::printf("coarse stage %.1f s, %d candidates, check at each %.1f s\n", r.segundosGruesa,
              r.candidatos, r.segundosFina);
  std::printf("clock: %.3f s from %d airings; recordings %d\n", r.reloj, r.conReloj,
              r.grabaciones);
  return 0;
}
