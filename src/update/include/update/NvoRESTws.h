#pragma once
// Reading a web-service path: the response body as text, failures as text.
#include <string>

#include "update/NvoHttp.h"

// Joins base and path with one "/" when neither has it, percent-encodes what a URL cannot
// hold, follows redirects and returns the body without a leading UTF-8 byte-order mark. On
// failure the response is empty, the error holds "<class>: <message>" and the line
// "nvoRESTws.nvoWSGet(<URL>) <error>" goes to the debug log, also with debug mode off. A
// successful empty answer gives the error "Stream vacio".
void nvoWSGet(const std::string& base, const std::string& ruta, std::string& error,
              std::string& respuesta, const TOpcionesHttp& opciones = {});

// The URL as nvoWSGet builds it before encoding.
std::string UnirDireccion(const std::string& base, const std::string& ruta);
// Percent-encodes every byte a URL cannot hold as it is (blanks, controls, non-ASCII); the
// characters with a meaning in a URL and existing "%XX" escapes stay.
std::string CodificarURL(const std::string& url);
