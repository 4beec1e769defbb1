#pragma once
// Downloading one file over HTTP or HTTPS.
#include <cstdint>
#include <functional>
#include <string>

#include "update/NvoHttp.h"

using TEventoTrabajo = std::function<void(int64_t recibido)>;

// Downloads the address (sent as given, redirects not followed) to the target file. The body
// goes to a temporary name beside the target, renamed over it once complete: a failed or cut
// transfer leaves the target as it was and no partial file. With mostrarProgreso the transfer
// is one bar "Descargando <last segment>" of the shared progress window (main thread only);
// otherwise alTrabajo, when given, receives the bytes received so far. False with the error
// text ("<class>: <message>") on failure; nothing is logged.
bool DescargarArchivo(const std::string& url, const std::string& destino, std::string& error,
                      bool mostrarProgreso, const TEventoTrabajo& alTrabajo = {},
                      const TOpcionesHttp& opciones = {});
