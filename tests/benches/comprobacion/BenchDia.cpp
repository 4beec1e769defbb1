// bench_comprobacion --dia: bench_auditoria's day (24 hourly recordings made through the
// broadcast chain, 300 airings of 40 references, 10 of them half a spot), each airing checked
// against its spot and against one of 10 spots that never aired, as a batch checks them. The
// batch runs in a child process twice, the reference cache cold and then warm, against ffmpeg
// decoding the recordings and the references once.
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

// The batch: every airing against its spot and against one that never aired, each request
// with the recordings around its time as the batch finds them.
int Lote(const TDia& d) {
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
    pet.referencia = a.spots[e.referencia];
    lote.Agregar(pet);
    pet.referencia = d.nunca[i % kNuncaAlAire];
    lote.Agregar(pet);
  }
  lote.Empezar();
  int halladas = 0, incompletas = 0, falsas = 0;
  double peorDesfase = 0;
  for (size_t i = 0; i < a.emisiones.size(); ++i) {
    while (!lote.Esperar(2 * i, 1000) || !lote.Esperar(2 * i + 1, 1000)) {
    }
    const TResultadoComprobacion r = lote.Resultado(2 * i), f = lote.Resultado(2 * i + 1);
    const bool parcial = a.emisiones[i].clase == kParcial;
    if (r.estado == (parcial ? kIncompleto : kVerificado)) {
      ++(parcial ? incompletas : halladas);
      peorDesfase = std::max(peorDesfase, std::fabs(r.desfase));
    } else if (std::getenv("FID_BENCH_DETALLE")) {
      std::printf("  missed %zu at %.1f: %s %s\n", i, a.emisiones[i].inicio, r.estado.c_str(),
                  r.detalle.c_str());
    }
    if (f.estado == kVerificado) ++falsas;
  }
  std::printf("%d %d %d %.4f %.2f %ld\n", halladas, incompletas, falsas, peorDesfase,
              Reloj() - t0, KbDeStatus("VmHWM:"));
  return 0;
}

}  // namespace

int BenchDia(int argc, char** argv) {
  if (argc > 2 && std::string(argv[2]) == "--lote") return Lote(PrepararDia());
  TEntornoDePrueba entorno;
  const TDia d = PrepararDia();
  const TDiaDeAire& a = d.aire;
  int enteras = 0;
  for (const auto& e : a.emisiones) enteras += e.clase == kParcial ? 0 : 1;

  // The reference cache of the two runs, in a folder of this run's own.
  TCarpetaTemporal cache;
  auto correr = [&]() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Ruta()));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--dia", "--lote"});
    p.waitForFinished(-1);
    int halladas = 0, incompletas = 0, falsas = 0;
    double desfase = 0, segundos = 0;
    long kb = 0;
    // The child's figures are its last line.
    const QByteArray salida = p.readAllStandardOutput().trimmed();
    std::sscanf(salida.mid(salida.lastIndexOf('\n') + 1).constData(), "%d %d %d %lf %lf %ld", &halladas,
                &incompletas, &falsas, &desfase, &segundos, &kb);
    std::fputs(p.readAllStandardError().constData(), stderr);
    return std::make_tuple(halladas, incompletas, falsas, desfase, segundos, kb);
  };
  const auto [halladas, incompletas, falsas, desfase, frio, kb] = correr();
  const auto [halladas2, incompletas2, falsas2, desfase2, tibio, kb2] = correr();

  double t = Reloj();
  for (int h = 0; h < a.horas; ++h) Ffmpeg({"-i", QString::fromStdString(a.Hora(h)), "-f", "null", "-"});
  for (const auto& s : a.spots) Ffmpeg({"-i", QString::fromStdString(s), "-f", "null", "-"});
  for (const auto& s : d.nunca) Ffmpeg({"-i", QString::fromStdString(s), "-f", "null", "-"});
  const double ffmpeg = Reloj() - t;

  std::printf("a day: %d hours, %zu airings of %d spots (%d whole), each also checked against "
              "one of %d spots that never aired\n",
              a.horas, a.emisiones.size(), kReferencias, enteras, kNuncaAlAire);
  std::printf("verified: %d/%d whole airings (goal >= %d), %d/%zu half airings Incompleto, "
              "worst offset %.3f s; false 'Verificado': %d (goal 0)\n",
              halladas, enteras, enteras - 1, incompletas, a.emisiones.size() - enteras, desfase,
              falsas);
  std::printf("batch %.1f s, ffmpeg -f null over the recordings and spots once %.1f s: ratio "
              "%.3f (goal <= 0.15)\n", frio, ffmpeg, frio / ffmpeg);
  std::printf("second batch, reference cache warm: %.1f s, ratio %.3f (verified %d, Incompleto "
              "%d, false %d)\n", tibio, tibio / ffmpeg, halladas2, incompletas2, falsas2);
  std::printf("peak memory: %.0f MB, warm %.0f MB (goal < 300)\n", kb / 1024.0, kb2 / 1024.0);
  return 0;
}
