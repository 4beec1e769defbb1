/*
 * Runs blocking HTTP requests through libcurl and lets another thread stop them at once.
 * PeticionHttp either runs the transfer directly, when the thread already has a TParadaHttp in
 * scope, or runs itself again inside a TTareaHttp worker while the caller relays progress between
 * waits. TTransferenciaCurl::Realizar drives one easy handle through a multi handle. While it
 * polls, TRegistro publishes that multi handle in the stop, so TParadaHttp::Detener can wake the
 * poll. Results are strings: empty on success, otherwise a libcurl error name, a colon and a text.
 */
#include "update/NvoHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

// Sent as the User-Agent header of every request.
const char kAgenteUsuario[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64; rv:42.0) Gecko/20100101 Firefox/42.0";
// Returned whenever a stop asked ends a transfer, whatever libcurl itself reported.
const char kErrorTransferenciaDetenida[] = "CURLE_ABORTED_BY_CALLBACK: Transferencia cancelada";

namespace {

// The stop of the TTareaHttp running on this thread. TAmbito sets it, and PeticionHttp tests it to
// choose between a direct transfer and a new worker.
thread_local TParadaHttp* tParada = nullptr;

struct TLiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TLiberarMulti {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct TLiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The names users read in the error texts.
std::string NombreDeError(CURLcode c) {
  switch (c) {
#define FID_NOMBRE(x) \
  case x:             \
    return #x;
    FID_NOMBRE(CURLE_UNSUPPORTED_PROTOCOL)
    FID_NOMBRE(CURLE_URL_MALFORMAT)
    FID_NOMBRE(CURLE_COULDNT_RESOLVE_PROXY)
    FID_NOMBRE(CURLE_COULDNT_RESOLVE_HOST)
    FID_NOMBRE(CURLE_COULDNT_CONNECT)
    FID_NOMBRE(CURLE_WEIRD_SERVER_REPLY)
    FID_NOMBRE(CURLE_HTTP2)
    FID_NOMBRE(CURLE_PARTIAL_FILE)
    FID_NOMBRE(CURLE_HTTP_RETURNED_ERROR)
    FID_NOMBRE(CURLE_WRITE_ERROR)
    FID_NOMBRE(CURLE_READ_ERROR)
    FID_NOMBRE(CURLE_OUT_OF_MEMORY)
    FID_NOMBRE(CURLE_OPERATION_TIMEDOUT)
    FID_NOMBRE(CURLE_RANGE_ERROR)
    FID_NOMBRE(CURLE_SSL_CONNECT_ERROR)
    FID_NOMBRE(CURLE_ABORTED_BY_CALLBACK)
    FID_NOMBRE(CURLE_TOO_MANY_REDIRECTS)
    FID_NOMBRE(CURLE_GOT_NOTHING)
    FID_NOMBRE(CURLE_SEND_ERROR)
    FID_NOMBRE(CURLE_RECV_ERROR)
    FID_NOMBRE(CURLE_SSL_CERTPROBLEM)
    FID_NOMBRE(CURLE_SSL_CIPHER)
    FID_NOMBRE(CURLE_PEER_FAILED_VERIFICATION)
    FID_NOMBRE(CURLE_BAD_CONTENT_ENCODING)
    FID_NOMBRE(CURLE_SSL_CACERT_BADFILE)
    FID_NOMBRE(CURLE_SSL_SHUTDOWN_FAILED)
    FID_NOMBRE(CURLE_SSL_CRL_BADFILE)
    FID_NOMBRE(CURLE_SSL_ISSUER_ERROR)
    FID_NOMBRE(CURLE_HTTP3)
#undef FID_NOMBRE
    default:
      // Codes not listed above fall back to the bare number after the prefix.
      return "CURLE_" + std::to_string(static_cast<int>(c));
  }
}

// Shared by the three callbacks through their user pointer. It lives on Realizar's stack for the
// whole transfer.
struct TEstado {
  const TPeticionHttp* peticion;
  CURL* curl;
  const TParadaHttp* parada;
  std::string lineaDeEstado;
  bool escrituraFallida = false;
};

// No exception may cross libcurl: a throwing callback fails the transfer instead.
size_t AlRecibir(char* datos, size_t, size_t n, void* p) {
  TEstado& e = *static_cast<TEstado*>(p);
  // Returning anything other than n makes libcurl fail the transfer with a write error.
  if (n == 0) return 0;
  if (e.parada != nullptr && e.parada->Pedida()) return CURL_WRITEFUNC_ERROR;
  long codigo = 0;
  curl_easy_getinfo(e.curl, CURLINFO_RESPONSE_CODE, &codigo);
  // The status is read for each chunk. Bodies of non-2xx responses, including those of redirects
  // that are being followed, are accepted but not passed on.
  if (codigo < 200 || codigo > 299) return n;  // the body of an error page is not the answer
  try {
    if (e.peticion->alRecibir && !e.peticion->alRecibir(datos, n)) {
      // Marks that the failure came from the caller's sink.
      e.escrituraFallida = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    e.escrituraFallida = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t AlEncabezado(char* datos, size_t, size_t n, void* p) {
  TEstado& e = *static_cast<TEstado*>(p);
  try {
    const std::string linea(datos, n);
    if (StartsText("HTTP/", linea)) e.lineaDeEstado = Trim(linea);  // the last, after redirects
  } catch (...) {
    // A short count here aborts the transfer like a failed write.
    return 0;
  }
  return n;
}

// Called while connecting and waiting too: a stop asked ends the transfer there.
int AlProgreso(void* p, curl_off_t total, curl_off_t ahora, curl_off_t, curl_off_t) {
  TEstado& e = *static_cast<TEstado*>(p);
  // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  if (e.parada != nullptr && e.parada->Pedida()) return 1;
  try {
    if (e.peticion->alProgreso) e.peticion->alProgreso(total, ahora);
  } catch (...) {
    return 1;
  }
  return 0;
}

// call_once makes the global init run a single time even when requests start on several threads
// together.
void Iniciar() {
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One transfer on the calling thread, through a multi handle whose wait a stop can wake.
struct TTransferenciaCurl {
  static std::string Realizar(const TPeticionHttp& peticion, TParadaHttp* parada);
  // Makes the multi handle the one the stop wakes, for the scope.
  class TRegistro {
   public:
    // The mutex pairs with Detener, so a wakeup never reaches a multi handle that is being
    // unregistered.
    TRegistro(TParadaHttp* parada, CURLM* multi) : parada_(parada) {
      if (parada_ == nullptr) return;
      std::lock_guard<std::mutex> g(parada_->candado_);
      parada_->multi_ = multi;
    }
    // Clears the pointer before Realizar destroys the multi handle, because the registration scope
    // closes first.
    ~TRegistro() {
      if (parada_ == nullptr) return;
      std::lock_guard<std::mutex> g(parada_->candado_);
      parada_->multi_ = nullptr;
    }

   private:
    TParadaHttp* parada_;
  };
};

std::string TTransferenciaCurl::Realizar(const TPeticionHttp& peticion, TParadaHttp* parada) {
  std::unique_ptr<CURL, TLiberarCurl> c(curl_easy_init());
  std::unique_ptr<CURLM, TLiberarMulti> m(curl_multi_init());
  if (!c || !m) return "CURLE_FAILED_INIT: No se pudo iniciar el cliente HTTP";
  // A stop asked before the start skips all setup.
  if (parada != nullptr && parada->Pedida()) return kErrorTransferenciaDetenida;
  CURL* h = c.get();
  char mensaje[CURL_ERROR_SIZE] = "";
  TEstado estado{&peticion, h, parada, "", false};
  const TOpcionesHttp& o = peticion.opciones;
  // libcurl writes its detailed message into mensaje, which must outlive the transfer. It does,
  // being local here.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, mensaje);
  curl_easy_setopt(h, CURLOPT_URL, peticion.url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgenteUsuario);
  // Keeps libcurl from using signals for timeouts, as multithreaded use requires.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Nothing but HTTP and HTTPS, whatever an address in a catalogue says, and an HTTPS request
  // is never redirected to plain HTTP.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An https: address, after trimming, may only be redirected to HTTPS. Plain HTTP addresses may
  // move up to HTTPS.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                   StartsText("https:", Trim(peticion.url)) ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, peticion.seguirRedirecciones ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.archivoCA.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.archivoCA.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, o.segundosConexion);
  // Together with LOW_SPEED_TIME, this fails a transfer that moves under 1 byte per second for
  // segundosSinDatos seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, o.segundosSinDatos);
  // With zero or less, no overall limit is set.
  if (o.segundosTotales > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, o.segundosTotales);
  std::unique_ptr<curl_slist, TLiberarLista> encabezados;
  if (peticion.cuerpo) {
    // The body is sent as it is; libcurl does not copy it, the request outlives the transfer.
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, peticion.cuerpo->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(peticion.cuerpo->size()));
    if (!peticion.tipoContenido.empty()) {
      const std::string tipo = "Content-Type: " + peticion.tipoContenido;
      encabezados.reset(curl_slist_append(nullptr, tipo.c_str()));
      if (!encabezados) return "CURLE_OUT_OF_MEMORY: No se pudo preparar la petición";
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, encabezados.get());
    }
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AlRecibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &estado);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AlEncabezado);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &estado);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AlProgreso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &estado);

  CURLcode r = CURLE_OK;
  // The easy handle is driven only through the multi handle, so curl_multi_poll can be woken by
  // Detener.
  if (curl_multi_add_handle(m.get(), h) != CURLM_OK)
    return "CURLE_FAILED_INIT: No se pudo iniciar el cliente HTTP";
  {
    TRegistro registro(parada, m.get());
    for (;;) {
      int activas = 0;
      CURLMcode mc = curl_multi_perform(m.get(), &activas);
      // No active transfer left means this one has finished. Its result comes from the DONE
      // message, and if none is found it is counted as CURLE_GOT_NOTHING.
      if (mc == CURLM_OK && activas == 0) {
        int quedan = 0;
        const CURLMsg* msg = curl_multi_info_read(m.get(), &quedan);
        r = msg != nullptr && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_GOT_NOTHING;
        break;
      }
      // Catches a stop that woke the poll before any callback ran.
      if (parada != nullptr && parada->Pedida()) {
        r = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // Sleeps until the network has something, a stop wakes it, or a second passes (libcurl
      // counts its own time limits then).
      if (mc == CURLM_OK) mc = curl_multi_poll(m.get(), nullptr, 0, 1000, nullptr);
      // A perform or poll failure removes the handle and leaves the loop. The unique_ptrs free
      // both handles.
      if (mc != CURLM_OK) {
        curl_multi_remove_handle(m.get(), h);
        return "CURLE_FAILED_INIT: " + std::string(curl_multi_strerror(mc));
      }
    }
  }
  curl_multi_remove_handle(m.get(), h);
  // Any failure after a stop is reported as the stop, even when libcurl saw a write or callback
  // error.
  if (parada != nullptr && parada->Pedida() && r != CURLE_OK) return kErrorTransferenciaDetenida;
  if (r != CURLE_OK) {
    std::string texto = Trim(mensaje);
    // Falls back to libcurl's generic text when the error buffer stayed empty.
    if (texto.empty()) texto = curl_easy_strerror(r);
    return NombreDeError(r) + ": " + texto;
  }
  long codigo = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &codigo);
  // A transfer without a libcurl error can still carry an unsuccessful status, for instance a 3xx
  // when redirects are not followed. A 404 with status line "HTTP/1.1 404 Not Found" yields
  // "CURLE_HTTP_RETURNED_ERROR: HTTP/1.1 404 Not Found".
  if (codigo < 200 || codigo > 299) {
    const std::string linea =
        estado.lineaDeEstado.empty() ? "HTTP " + std::to_string(codigo) : estado.lineaDeEstado;
    return NombreDeError(CURLE_HTTP_RETURNED_ERROR) + ": " + linea;
  }
  return "";
}

std::string PeticionHttp(const TPeticionHttp& peticion) {
  Iniciar();
  // Already inside a worker: the stop of that worker governs this transfer.
  if (tParada != nullptr) return TTransferenciaCurl::Realizar(peticion, tParada);

  // The worker reports progress here; the calling thread passes it on between its turns.
  std::mutex candado;
  int64_t total = 0, recibido = 0;
  bool nuevo = false;
  // The copy runs on the worker, where its progress only records values. The caller's own
  // alProgreso runs only on this thread, in informar.
  TPeticionHttp enTarea = peticion;
  if (peticion.alProgreso) {
    enTarea.alProgreso = [&](int64_t t, int64_t r) {
      std::lock_guard<std::mutex> g(candado);
      // Unchanged values do not raise a new report.
      if (t == total && r == recibido) return;
      total = t;
      recibido = r;
      nuevo = true;
    };
  }
  const auto informar = [&] {
    if (!peticion.alProgreso) return;
    int64_t t = 0, r = 0;
    {
      std::lock_guard<std::mutex> g(candado);
      // Values are taken under the mutex but reported outside it, so a slow callback does not
      // block the worker.
      if (!nuevo) return;
      nuevo = false;
      t = total;
      r = recibido;
    }
    peticion.alProgreso(t, r);
  };
  std::string error;
  // The references captured here stay valid because Esperar does not return until the worker has
  // set hecho_. In the worker, tParada is set, so the inner call goes straight to Realizar.
  TTareaHttp tarea([&](const TParadaHttp&) { error = PeticionHttp(enTarea); });
  tarea.Esperar(informar);
  return error;
}

void TParadaHttp::Detener() {
  // The flag is set before taking the mutex, so the loop sees it as soon as the wakeup lands.
  // Callbacks that check Pedida see it without any lock.
  pedida_ = true;
  std::lock_guard<std::mutex> g(candado_);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Keeps the previous stop and restores it on exit, so scopes can nest.
TParadaHttp::TAmbito::TAmbito(TParadaHttp& parada) : anterior_(tParada) { tParada = &parada; }

TParadaHttp::TAmbito::~TAmbito() { tParada = anterior_; }

// The worker gets the job and a callable that stops it through parada_.Detener. The atomic flag
// passed to the job is not read.
TTareaHttp::TTareaHttp(TTrabajo trabajo)
    : trabajador_(
          [this, trabajo = std::move(trabajo)](const std::atomic<bool>&) {
            // Makes every PeticionHttp inside the job use this task's stop.
            TParadaHttp::TAmbito ambito(parada_);
            std::exception_ptr e;
            try {
              trabajo(parada_);
            } catch (...) {
              e = std::current_exception();
            }
            // The exception and hecho_ are published together under the mutex that Esperar waits
            // on.
            std::lock_guard<std::mutex> g(candado_);
            excepcion_ = e;
            hecho_ = true;
            terminada_.notify_all();
          },
          [this] { parada_.Detener(); }) {}

bool TTareaHttp::Terminada() const {
  std::lock_guard<std::mutex> g(candado_);
  return hecho_;
}

// Calls entreVueltas before every wait. On the main thread it also calls Ceder, and if
// ProgresoCancelado returns true it asks the stop.
void TTareaHttp::Esperar(const std::function<void()>& entreVueltas) {
  const bool principal = EsHiloPrincipal();
  for (;;) {
    if (entreVueltas) entreVueltas();
    if (principal) {
      Ceder();
      if (ProgresoCancelado()) Detener();
    }
    std::unique_lock<std::mutex> l(candado_);
    // A short wait keeps the window's loop turning; off the main thread nothing else is due.
    if (terminada_.wait_for(l, std::chrono::milliseconds(principal ? 10 : 50),
                            [this] { return hecho_; }))
      break;
  }
  // Reached only after hecho_ has been seen true.
  trabajador_.Terminar();
  // One last call relays progress recorded just before the worker finished.
  if (entreVueltas) entreVueltas();
  std::exception_ptr e;
  {
    std::lock_guard<std::mutex> g(candado_);
    // Swapping takes the exception out, so it is rethrown at most once.
    std::swap(e, excepcion_);
  }
  if (e) std::rethrow_exception(e);
}
