// bench_comprobacion --dia: bench_auditoria's day (24 hourly recordings made through the
// broadcast chain, 300 airings of 40 references, 10 of them half a spot), each airing checked
// against its spot as a batch checks them: in a child process, the reference cache cold and
// then warm, against ffmpeg decoding the recordings and the references once. Then the same
// rows against 10 spots that never aired, in a batch of their own, for false "Verificado".
#include <QProcess>
#include <cstdlib>
#include <tuple>

#include "DiaDeAire.h"
#include "comprobacion/ComprobacionesEnParalelo.h"

namespace {

constexpr int kNuncaAlAire = 10;

struct TDia {
  TDiaDeAire aire;
  std::vector<std::string> nunca;  // spots that never aired
};

TDia PrepararDia() {
  TDia d{DiaDeAire(24), {}};
  for (int i = 0; i < kNuncaAlAire; ++i) {
    const std::string ruta = d.aire.datos + "spots/nunca" + std::to_string(i) + ".wav";
    if (!ExisteArchivo(ruta)) {
      if (i % 2 == 0)
        CrearLocucion(ruta, FraseDeAnuncio(kReferencias + i), "es", kReferencias + i);
      else
        CrearMusica(ruta, 12 + i % 7, 3000 + i);
    }
    d.nunca.push_back(ruta);
  }
  return d;
}

// The batch: every airing reported, each request with the recordings around its time as the
// batch finds them; with `falsas`, each against one of the spots that never aired instead.
// Prints what it found, the worst offset, the seconds and the peak memory.
int Lote(const TDia& d, bool falsas) {
  const TDiaDeAire& a = d.aire;
  const double t0 = Reloj();
  TComprobacionesEnParalelo lote(2);
  for (size_t i = 0; i < a.emisiones.size(); ++i) {
    const TEmision& e = a.emisiones[i];
    TPeticionComprobacion pet;
    pet.duracion = a.largos[e.referencia];
    for (int h = 0; h < a.horas; ++h)
      if (h * 3600 < e.inicio + pet.duracion + pet.busqueda &&
          (h + 1) * 3600 > e.inicio - pet.busqueda)
        pet.grabaciones.push_back({a.Hora(h), h * 3600 - e.inicio});
    pet.referencia = falsas ? d.nunca[i % kNuncaAlAire] : a.spots[e.referencia];
    lote.Agregar(pet);
  }
  lote.Empezar();
  int halladas = 0, incompletas = 0, falsasHalladas = 0;
  double peorDesfase = 0;
  for (size_t i = 0; i < a.emisiones.size(); ++i) {
    while (!lote.Esperar(i, 1000)) {
    }
    const TResultadoComprobacion r = lote.Resultado(i);
    if (falsas) {
      if (r.estado == kVerificado) ++falsasHalladas;
      continue;
    }
    const bool parcial = a.emisiones[i].clase == kParcial;
    if (r.estado == (parcial ? kIncompleto : kVerificado)) {
      ++(parcial ? incompletas : halladas);
      peorDesfase = std::max(peorDesfase, std::fabs(r.desfase));
    } else if (std::getenv("FID_BENCH_DETALLE")) {
      std::printf("  missed %zu at %.1f: %s %s\n", i, a.emisiones[i].inicio, r.estado.c_str(),
                  r.detalle.c_str());
    }
  }
  std::printf("%d %d %d %.4f %.2f %ld\n", halladas, incompletas, falsasHalladas, peorDesfase,
              Reloj() - t0, KbDeStatus("VmHWM:"));
  return 0;
}

}  // namespace

int BenchDia(int argc, char** argv) {
  const std::string modo = argc > 2 ? argv[2] : "";
  if (modo == "--lote" || modo == "--falsas") return Lote(PrepararDia(), modo == "--falsas");
  TEntornoDePrueba entorno;
  const TDia d = PrepararDia();
  const TDiaDeAire& a = d.aire;
  int enteras = 0;
  for (const auto& e : a.emisiones) enteras += e.clase == kParcial ? 0 : 1;

  // The reference cache of the runs, in a folder of this run's own.
  TCarpetaTemporal cache;
  struct TCorrida {
    int halladas = 0, incompletas = 0, falsas = 0;
    double desfase = 0, segundos = 0;
    long kb = 0;
  };
  auto correr = [&](const char* modo) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Ruta()));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--dia", modo});
    p.waitForFinished(-1);
    TCorrida c;
    // The child's figures are its last line.
    const QByteArray salida = p.readAllStandardOutput().trimmed();
    std::sscanf(salida.mid(salida.lastIndexOf('\n') + 1).constData(), "%d %d %d %lf %lf %ld",
                &c.halladas, &c.incompletas, &c.falsas, &c.desfase, &c.segundos, &c.kb);
    std::fputs(p.readAllStandardError().constData(), stderr);
    return c;
  };
  const TCorrida frio = correr("--lote"), tibio = correr("--lote"), falsas = correr("--falsas");

  double t = Reloj();
  for (int h = 0; h < a.horas; ++h) Ffmpeg({"-i", QString::fromStdString(a.Hora(h)), "-f", "null", "-"});
  for (const auto& s : a.spots) Ffmpeg({"-i", QString::fromStdString(s), "-f", "null", "-"});
  const double ffmpeg = Reloj() - t;

  std::printf("a day: %d hours, %zu airings of %d spots (%d whole) checked as a batch; then each "
              "against one of %d spots that never aired, in a batch of its own\n",
              a.horas, a.emisiones.size(), kReferencias, enteras, kNuncaAlAire);
  std::printf("verified: %d/%d whole airings (goal >= %d), %d/%zu half airings Incompleto, "
              "worst offset %.3f s; false 'Verificado': %d of %zu (goal 0)\n",
              frio.halladas, enteras, enteras - 1, frio.incompletas, a.emisiones.size() - enteras,
              frio.desfase, falsas.falsas, a.emisiones.size());
  std::printf("batch %.1f s, ffmpeg -f null over the recordings and spots once %.1f s: ratio "
              "%.3f (goal <= 0.15)\n", frio.segundos, ffmpeg, frio.segundos / ffmpeg);
  std::printf("second batch, reference cache warm: %.1f s, ratio %.3f (verified %d, Incompleto "
              "%d)\n", tibio.segundos, tibio.segundos / ffmpeg, tibio.halladas, tibio.incompletas);
  std::printf("the batch against spots that never aired (each searched whole): %.1f s, ratio "
              "%.3f\n", falsas.segundos, falsas.segundos / ffmpeg);
  std::printf("peak memory: %.0f MB, warm %.0f MB, never aired %.0f MB (goal < 300)\n",
              frio.kb / 1024.0, tibio.kb / 1024.0, falsas.kb / 1024.0);
  return 0;
}
