#pragma once
// What the web-service read, the download and the time-stamp request share: one GET (or POST)
// over libcurl with the program's user agent, verified TLS 1.2 or later, HTTP and HTTPS only,
// and bounded waits. Transfers run on a worker thread with an owner that can stop them at once,
// never on the window's thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/NvoTrabajador.h"

struct TOpcionesHttp {
  std::string archivoCA;       // certificate authorities (PEM); empty: the system's
  long segundosConexion = 4;   // connecting gives up after this long
  long segundosSinDatos = 20;  // a transfer that receives nothing this long is abandoned
  long segundosTotales = 0;    // the whole transfer gives up after this long; 0: no limit
};

extern const char kAgenteUsuario[];

struct TPeticionHttp {
  std::string url;
  bool seguirRedirecciones = false;
  TOpcionesHttp opciones;
  // When set, the request is a POST of these bytes with this Content-Type; a GET otherwise.
  std::optional<std::string> cuerpo;
  std::string tipoContenido;
  // Receives the body as it arrives; false stops the transfer (a write error).
  std::function<bool(const char* datos, size_t largo)> alRecibir;
  // Expected total (0 while unknown) and bytes received so far.
  std::function<void(int64_t total, int64_t recibido)> alProgreso;
};

// The error text ("<error class>: <message>"), empty on success (a 2xx answer). An answer
// with another status gives the class CURLE_HTTP_RETURNED_ERROR and its status line.
// On a thread bound to a TParadaHttp (the job of a TTareaHttp) the transfer runs there and a stop
// ends it with kErrorTransferenciaDetenida. Elsewhere it runs as a TTareaHttp of its own and the
// calling thread waits as TTareaHttp::Esperar does (the window's event loop keeps turning, its
// progress window's "Cancelar" stops the transfer); alRecibir then runs on the worker and
// alProgreso on the calling thread.
std::string PeticionHttp(const TPeticionHttp& peticion);
// The same, for the callers that only read (no body set: a GET).
inline std::string PeticionGet(const TPeticionHttp& peticion) { return PeticionHttp(peticion); }

// The error of a transfer ended by its owner or by "Cancelar".
extern const char kErrorTransferenciaDetenida[];

struct TTransferenciaCurl;

// How an owner stops the transfers of its worker: once Detener() is called (from any thread), a
// transfer on a thread bound to it ends at once, also while it waits for a service that never
// answers (the wait inside libcurl is woken).
class TParadaHttp {
 public:
  TParadaHttp() = default;
  TParadaHttp(const TParadaHttp&) = delete;
  TParadaHttp& operator=(const TParadaHttp&) = delete;

  void Detener();
  bool Pedida() const { return pedida_.load(); }

  // Binds the calling thread's transfers to the stop while the scope lasts.
  class TAmbito {
   public:
    explicit TAmbito(TParadaHttp& parada);
    ~TAmbito();
    TAmbito(const TAmbito&) = delete;
    TAmbito& operator=(const TAmbito&) = delete;

   private:
    TParadaHttp* anterior_;
  };

 private:
  friend struct TTransferenciaCurl;
  std::atomic<bool> pedida_{false};
  std::mutex candado_;
  void* multi_ = nullptr;  // the libcurl wait of the transfer running now, to wake it
};

// A job that makes transfers, on its own worker thread (TTrabajador) owned by this object, with
// its transfers bound to the object's stop. Destroying the object stops the job and waits for
// its thread, so the job never waits for the main thread (its owner may be joining it there).
class TTareaHttp {
 public:
  using TTrabajo = std::function<void(const TParadaHttp& parada)>;
  explicit TTareaHttp(TTrabajo trabajo);
  ~TTareaHttp() = default;
  TTareaHttp(const TTareaHttp&) = delete;
  TTareaHttp& operator=(const TTareaHttp&) = delete;

  // Asks the job to stop without waiting for it.
  void Detener() { parada_.Detener(); }
  bool Terminada() const;
  // Waits for the job to end. On the main thread its event loop keeps turning (Ceder) and the
  // progress window's "Cancelar" stops the job. `entreVueltas`, when given, runs on the waiting
  // thread between turns and once more at the end. An exception the job let out is thrown here.
  void Esperar(const std::function<void()>& entreVueltas = {});

 private:
  TParadaHttp parada_;
  mutable std::mutex candado_;
  std::condition_variable terminada_;
  bool hecho_ = false;
  std::exception_ptr excepcion_;
  TTrabajador trabajador_;  // last: stopped and joined before the rest goes
};
