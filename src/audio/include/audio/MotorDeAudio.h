#pragma once
// Our audio engine: FFmpeg decodes every stream to 16-bit PCM at 44.1 kHz, PortAudio plays it.
// Device 0 plays nothing but keeps the real-time clock, so positions, notifications and lengths
// work without a sound card; 1..N are the output devices PortAudio lists; -1 asks for the
// system default.
//
// Errors: a command returns TError (TError::StreamInvalido when no file is open); a query
// answers a neutral value (0, stopped) when no file is open.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/ErrorDeAudio.h"

namespace fid::audio {

// Sample rate of every decoded stream.
inline constexpr int kFrecuencia = 44100;

// ---- Devices ----

// Starts a device for the process. `numero`, when given, receives the device number -1 stands
// for, also when it was already started (TError::YaIniciado) or could not be opened.
TError IniciarDispositivo(int dispositivo, int* numero = nullptr);
// Frees a device and the streams playing on it.
TError LiberarDispositivo(int dispositivo);
bool DispositivoIniciado(int dispositivo);
// How many output devices exist besides device 0.
int CantidadDeDispositivos();
// Frees every device and stops the notification thread, waiting for their threads; what was
// not delivered yet is dropped. Runs by itself when the program ends; the engine starts again
// on the next IniciarDispositivo. Never from a notification.
void TerminarMotorDeAudio();
// Notifications fired and not yet delivered (or dropped): none is on its way once this is 0.
int NotificacionesDeAudioPendientes();

// While set, the calling thread's TStreamDeAudio::Abrir gives up (TError::Desconocido) once
// *detener turns true, so a worker asked to stop need not finish opening an hour's recording.
// nullptr: never.
void DetenerAperturasDelHilo(const std::atomic<bool>* detener);

// DetenerAperturasDelHilo for a scope.
class TAperturasDetenibles {
 public:
  explicit TAperturasDetenibles(const std::atomic<bool>* detener) {
    DetenerAperturasDelHilo(detener);
  }
  ~TAperturasDetenibles() { DetenerAperturasDelHilo(nullptr); }
  TAperturasDetenibles(const TAperturasDetenibles&) = delete;
  TAperturasDetenibles& operator=(const TAperturasDetenibles&) = delete;
};

// ---- Streams ----

struct TOpcionesDeApertura {
  bool mono = false;
  bool largoExacto = false;      // the length from every packet, not the container's word
  bool soloDecodificar = false;  // read with Leer, on no device
  bool repetir = false;          // back to the start at the end, without stopping
};

enum class TEstado { Detenido, Reproduciendo, Pausado };

// Peak of the last ~20 ms played, 0..32768 each side.
struct TNiveles {
  int izquierdo = 0;
  int derecho = 0;
};

// Runs on the engine's one notification thread, never on the thread that set it: one at a
// time, in the order the notifications were raised, and never once the notification is removed
// or its stream freed before its turn.
using TAlNotificar = std::function<void()>;
using TIdNotificacion = uint32_t;  // 0: none

struct TCanal;

// One open file: playing on a device or decoding for its owner. Freed, with its notifications,
// when the object dies or opens another file. Calls on one stream come from one thread at a
// time; any number of streams work side by side.
class TStreamDeAudio {
 public:
  TStreamDeAudio() = default;
  ~TStreamDeAudio() { Liberar(); }
  TStreamDeAudio(TStreamDeAudio&& otro) noexcept;
  TStreamDeAudio& operator=(TStreamDeAudio&& otro) noexcept;
  TStreamDeAudio(const TStreamDeAudio&) = delete;
  TStreamDeAudio& operator=(const TStreamDeAudio&) = delete;

  // Opens `ruta` to play on `dispositivo` (a started device's number) or, with
  // soloDecodificar, on none. Whatever was open is freed first.
  TError Abrir(const std::string& ruta, int dispositivo, const TOpcionesDeApertura& opciones = {});
  void Liberar();
  bool Abierto() const { return canal_ != nullptr; }
  // Never the same for two opens in the process; 0 when nothing is open.
  uint32_t Id() const { return id_; }
  int Dispositivo() const;  // -1 for a decoding stream or none
  int Canales() const;      // samples per frame Leer delivers: 1 or 2; 0 when none is open

  TError Reproducir(bool desdeElPrincipio = false);
  TError Pausar();
  TError Detener();
  // A decoding stream is playing while it has data left.
  TEstado Estado() const;
  TError PonerRepetir(bool repetir);

  float Volumen() const;
  TError PonerVolumen(float volumen);
  // From the current volume to `volumen` over `ms` of playing; 0 ms ends it, and any slide
  // running, at once.
  TError DeslizarVolumen(float volumen, int ms);
  bool Deslizando() const;

  int64_t LargoEnCuadros() const;
  int64_t PosicionEnCuadros() const;
  double LargoEnSegundos() const { return SegundosDeCuadros(LargoEnCuadros()); }
  double PosicionEnSegundos() const { return SegundosDeCuadros(PosicionEnCuadros()); }
  TError IrACuadro(int64_t cuadro);
  TError IrASegundo(double segundos) { return IrACuadro(CuadrosDeSegundos(segundos)); }
  static double SegundosDeCuadros(int64_t cuadros) {
    return static_cast<double>(cuadros) / kFrecuencia;
  }
  // Whole frames, rounded down; a negative time gives a position no seek accepts.
  static int64_t CuadrosDeSegundos(double segundos);

  // Playing streams only.
  TError Niveles(TNiveles& niveles) const;
  // Decoding streams only: up to `cuadros` frames of signed 16-bit samples; TError::Terminado
  // at the end.
  TError Leer(int16_t* destino, int64_t cuadros, int64_t& leidos);

  // Notifications; 0 when nothing is open.
  TIdNotificacion NotificarEnPosicion(int64_t cuadro, TAlNotificar alNotificar);
  TIdNotificacion NotificarAlFinal(TAlNotificar alNotificar);
  TIdNotificacion NotificarFinDeDeslizamiento(TAlNotificar alNotificar);
  TError QuitarNotificacion(TIdNotificacion id);

 private:
  std::shared_ptr<TCanal> canal_;
  uint32_t id_ = 0;
};

}  // namespace fid::audio
