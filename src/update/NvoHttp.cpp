#include "update/NvoHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/NvoTexto.h"

const char kAgenteUsuario[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64; rv:42.0) Gecko/20100101 Firefox/42.0";

namespace {

struct TLiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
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
      return "CURLE_" + std::to_string(static_cast<int>(c));
  }
}

struct TEstado {
  const TPeticionHttp* peticion;
  CURL* curl;
  std::string lineaDeEstado;
  bool escrituraFallida = false;
};

size_t AlRecibir(char* datos, size_t, size_t n, void* p) {
  TEstado& e = *static_cast<TEstado*>(p);
  if (n == 0) return 0;
  long codigo = 0;
  curl_easy_getinfo(e.curl, CURLINFO_RESPONSE_CODE, &codigo);
  if (codigo < 200 || codigo > 299) return n;  // the body of an error page is not the answer
  if (e.peticion->alRecibir && !e.peticion->alRecibir(datos, n)) {
    e.escrituraFallida = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t AlEncabezado(char* datos, size_t, size_t n, void* p) {
  TEstado& e = *static_cast<TEstado*>(p);
  const std::string linea(datos, n);
  if (StartsText("HTTP/", linea)) e.lineaDeEstado = Trim(linea);  // the last one, after redirects
  return n;
}

int AlProgreso(void* p, curl_off_t total, curl_off_t ahora, curl_off_t, curl_off_t) {
  TEstado& e = *static_cast<TEstado*>(p);
  e.peticion->alProgreso(total, ahora);
  return 0;
}

void Iniciar() {
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string PeticionGet(const TPeticionHttp& peticion) {
  Iniciar();
  std::unique_ptr<CURL, TLiberarCurl> c(curl_easy_init());
  if (!c) return "CURLE_FAILED_INIT: No se pudo iniciar el cliente HTTP";
  CURL* h = c.get();
  char mensaje[CURL_ERROR_SIZE] = "";
  TEstado estado{&peticion, h, "", false};
  const TOpcionesHttp& o = peticion.opciones;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, mensaje);
  curl_easy_setopt(h, CURLOPT_URL, peticion.url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgenteUsuario);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Nothing but HTTP and HTTPS, whatever an address in a catalogue says, and an HTTPS request
  // is never redirected to plain HTTP.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                   StartsText("https:", Trim(peticion.url)) ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, peticion.seguirRedirecciones ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.archivoCA.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.archivoCA.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, o.segundosConexion);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, o.segundosSinDatos);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AlRecibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &estado);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AlEncabezado);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &estado);
  if (peticion.alProgreso) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AlProgreso);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &estado);
  }
  const CURLcode r = curl_easy_perform(h);
  if (r != CURLE_OK) {
    std::string m = Trim(mensaje);
    if (m.empty()) m = curl_easy_strerror(r);
    return NombreDeError(r) + ": " + m;
  }
  long codigo = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &codigo);
  if (codigo < 200 || codigo > 299) {
    const std::string linea =
        estado.lineaDeEstado.empty() ? "HTTP " + std::to_string(codigo) : estado.lineaDeEstado;
    return NombreDeError(CURLE_HTTP_RETURNED_ERROR) + ": " + linea;
  }
  return "";
}
