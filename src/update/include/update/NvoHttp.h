#pragma once
// What the web-service read and the download share: one GET over libcurl with the program's
// user agent, verified TLS 1.2 or later, HTTP and HTTPS only, and bounded waits.
#include <cstdint>
#include <functional>
#include <string>

struct TOpcionesHttp {
  std::string archivoCA;       // certificate authorities (PEM); empty: the system's
  long segundosConexion = 4;   // connecting gives up after this long
  long segundosSinDatos = 20;  // a transfer that receives nothing this long is abandoned
};

extern const char kAgenteUsuario[];

struct TPeticionHttp {
  std::string url;
  bool seguirRedirecciones = false;
  TOpcionesHttp opciones;
  // Receives the body as it arrives; false stops the transfer (a write error).
  std::function<bool(const char* datos, size_t largo)> alRecibir;
  // Expected total (0 while unknown) and bytes received so far.
  std::function<void(int64_t total, int64_t recibido)> alProgreso;
};

// The error text ("<error class>: <message>"), empty on success (a 2xx answer). An answer
// with another status gives the class CURLE_HTTP_RETURNED_ERROR and its status line.
std::string PeticionGet(const TPeticionHttp& peticion);
