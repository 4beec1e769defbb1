/*
 * Reads one web-service path into a string: the address is joined and percent-encoded, the body is
 * collected through PeticionGet with redirects followed, and a leading byte-order mark is dropped.
 * On the main thread a TEspera lives for the whole read, and debug mode there also shows the error
 * or the answer in a dialog.
 */
#include "update/NvoRESTws.h"

#include <cctype>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

std::string UnirDireccion(const std::string& base, const std::string& ruta) {
  const bool barraRuta = !ruta.empty() && ruta.front() == '/';
  const bool barraBase = !base.empty() && base.back() == '/';
  return !barraRuta && !barraBase ? base + "/" + ruta : base + ruta;
}

// Example: "a b%2F" gives "a%20b%2F", and a non-ASCII byte 0xC3 becomes "%C3" (0xC3 >> 4 is 12, so
// 'C'; 0xC3 & 15 is 3).
std::string CodificarURL(const std::string& url) {
  static const std::string kPermitidos = "-._~:/?#[]@!$&'()*+,;=";
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // A '%' counts as an escape only when two hex digits follow it; "%zz", or a '%' in the last
    // two places, is encoded as "%25".
    const bool escape = c == '%' && i + 2 < url.size() &&
                        std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(url[i + 2]));
    if (std::isalnum(c) || kPermitidos.find(static_cast<char>(c)) != std::string::npos || escape) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  return r;
}

void nvoWSGet(const std::string& base, const std::string& ruta, std::string& error,
              std::string& respuesta, const TOpcionesHttp& opciones) {
  error.clear();
  respuesta.clear();
  const std::string url = UnirDireccion(base, ruta);
  const bool principal = EsHiloPrincipal();
  // The pointer is null off the main thread. Either way, it is released on every return, after the
  // read.
  std::unique_ptr<TEspera> espera(principal ? new TEspera : nullptr);
  TPeticionHttp p;
  // The unencoded `url` is kept for the log and the dialogs; only the request gets the encoded
  // form.
  p.url = CodificarURL(url);
  p.seguirRedirecciones = true;
  p.opciones = opciones;
  std::string cuerpo;
  p.alRecibir = [&cuerpo](const char* d, size_t n) {
    cuerpo.append(d, n);
    return true;
  };
  error = PeticionGet(p);
  if (!error.empty()) {
    EscribirLog("nvoRESTws.nvoWSGet(" + url + ") " + error);
    if (ModoDebug() && principal)
      Dialogos().MostrarLineas("nvoWSGet", "ERROR", false, url + "\r\n\r\n" + error);
    return;
  }
  // A 2xx answer with no bytes is still a failure.
  if (cuerpo.empty()) {
    error = "Stream vacio";
    return;
  }
  // compare() clamps the length, so bodies shorter than three bytes are handled.
  if (cuerpo.compare(0, 3, "\xEF\xBB\xBF") == 0) cuerpo.erase(0, 3);
  respuesta = std::move(cuerpo);
  if (ModoDebug() && principal)
    Dialogos().MostrarLineas("nvoWSGet", "Respuesta", false, url + "\r\n\r\n" + respuesta);
}
