#include "audio/FormaDeOnda.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/MotorDeAudio.h"
#include "common/NvoDialogos.h"
#include "common/NvoHilos.h"
#include "common/NvoTrabajador.h"

namespace fid::audio {

namespace {

constexpr int64_t kBufferMuestras = 350001;  // frames; grows for recordings over ~4.4 hours
constexpr double kSegundosParaDividir = 60;  // shorter waveforms are read by one thread
constexpr unsigned kHilosDeOnda = 2;

// From a worker: posted, never waited for, since the main thread may be waiting for the worker.
void AvisarEnHiloPrincipal(std::function<void()> f) {
  if (EsHiloPrincipal() || QCoreApplication::instance() == nullptr) {
    f();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// What stops a stretch: the caller, the stretch's own worker, or another stretch's failure.
struct TParadas {
  const std::atomic<bool>* detener;
  const std::atomic<bool>* propia;
  const std::atomic<bool>& fallo;
  bool Pedida() const {
    return (detener && detener->load()) || (propia && propia->load()) || fallo.load();
  }
};

// One stretch of a waveform: the blocks [primero, ultimo) of `paso` frames, read from `s`, one
// positive peak each, into `picos`. False when a read fails or a stop is asked.
bool PicosDelTramo(TStreamDeAudio& s, int64_t paso, int64_t primero, int64_t ultimo, int64_t largo,
                   std::vector<int32_t>& picos, const TParadas& paradas, TError& error) {
  const int64_t hasta = paso == 0 ? largo : std::min(largo, ultimo * paso);
  if (primero > 0) {
    error = s.IrACuadro(primero * paso);
    if (error != TError::Ninguno) return false;
  }
  std::vector<int16_t> buffer(std::max(kBufferMuestras, paso) + 1);
  while (s.PosicionEnCuadros() < hasta) {
    if (paradas.Pedida()) return false;
    int64_t leidos = 0;
    try {
      error = s.Leer(buffer.data(), paso, leidos);
    } catch (...) {
      const std::string codigo = std::to_string(static_cast<int>(error));
      AvisarEnHiloPrincipal([codigo] { MensajeError(codigo); });
      return false;
    }
    if (error != TError::Ninguno || leidos < 1) return false;
    int32_t pico = 0;
    for (int64_t i = 0; i < leidos; i += 2) pico = std::max<int32_t>(pico, buffer[i]);
    picos.push_back(pico);
  }
  return true;
}

TOpcionesDeApertura ParaLeer() {
  TOpcionesDeApertura o;
  o.soloDecodificar = o.mono = true;
  return o;
}

}  // namespace

bool LeerFormaDeOnda(const std::string& archivo, TIntegerList& lista,
                     const std::atomic<bool>* detener, int hilos, TError* errorDado) {
  lista.Clear();
  TError sinUso = TError::Ninguno;
  TError& error = errorDado ? *errorDado : sinUso;
  error = TError::Ninguno;
  const TAperturasDetenibles aperturas(detener);
  TStreamDeAudio s;
  error = s.Abrir(archivo, -1, ParaLeer());
  if (error != TError::Ninguno) return false;
  const int64_t largo = s.LargoEnCuadros();
  // Every read delivers whole frames: a block is a 2000th of the length, rounded down.
  const int64_t paso = largo / 2000;
  const int64_t bloques = paso > 0 ? (largo + paso - 1) / paso : 1;
  if (hilos <= 0) {
    // Decoding is the whole cost; a long recording is split in stretches decoded side by side,
    // each from a seek of its own. A short one is not worth a second open.
    const unsigned nucleos = std::thread::hardware_concurrency();
    const bool largoSuficiente = TStreamDeAudio::SegundosDeCuadros(largo) >= kSegundosParaDividir;
    hilos = largoSuficiente ? static_cast<int>(std::clamp(nucleos, 1u, kHilosDeOnda)) : 1;
  }
  const int tramos = static_cast<int>(std::clamp<int64_t>(hilos, 1, bloques));
  std::vector<std::vector<int32_t>> picos(tramos);
  std::vector<char> bien(tramos, 0), leido(tramos, 0);
  std::vector<TError> errores(tramos, TError::Ninguno);
  std::atomic<bool> fallo{false};
  auto tramo = [&](int i, TStreamDeAudio& stream, const std::atomic<bool>* propia) {
    bien[i] = PicosDelTramo(stream, paso, bloques * i / tramos, bloques * (i + 1) / tramos, largo,
                            picos[i], TParadas{detener, propia, fallo}, errores[i]);
    leido[i] = 1;
    if (!bien[i]) fallo = true;
  };
  {
    std::latch terminados(tramos - 1);
    std::vector<std::unique_ptr<TTrabajador>> otros;
    for (int i = 1; i < tramos; ++i)
      otros.push_back(std::make_unique<TTrabajador>([&, i](const std::atomic<bool>& propia) {
        struct TAlTerminar {
          std::latch& l;
          ~TAlTerminar() { l.count_down(); }
        } alTerminar{terminados};
        const TAperturasDetenibles suyas(detener);
        TStreamDeAudio suyo;
        // Not opened: the first stream reads this stretch too, afterwards.
        if (suyo.Abrir(archivo, -1, ParaLeer()) == TError::Ninguno) tramo(i, suyo, &propia);
      }));
    tramo(0, s, nullptr);
    // Each stretch runs to its end; only leaving early (an exception) stops them.
    terminados.wait();
  }
  for (int i = 1; i < tramos && !fallo; ++i)
    if (!leido[i]) tramo(i, s, nullptr);
  for (int i = 0; i < tramos; ++i)
    if (errores[i] != TError::Ninguno) error = errores[i];
  for (int i = 0; i < tramos; ++i) {
    for (int32_t v : picos[i]) lista.Add(v);
    if (!bien[i]) return false;
  }
  return true;
}

}  // namespace fid::audio
