#pragma once
// The program's settings in its INI file.
#include <string>

#include "common/NvoMapaDeRutas.h"
#include "reports/FidentesListado.h"

// The margin of a proof: whole seconds from 0 to a day.
constexpr int kSegundosMaximos = 86400;
// A margin as written by the user; false when the text is not one.
bool LeerMargen(const std::string& texto, int& segundos);
// "CONFIG"/"Segundos", 40 when unset; false, with the message, when it is set to something that
// is not a margin.
bool LeerSegundos(int& segundos, std::string& error);
int LeerSegundos();  // the same, with 40 for a value that is not a margin
void EscribirSegundos(int segundos);
bool LeerGenerarConstancia();  // "CONFIG"/"Constancia", off by default
void EscribirGenerarConstancia(bool generar);
bool LeerComprobarAudio();  // "CONFIG"/"ComprobarAudio", off by default
void EscribirComprobarAudio(bool comprobar);
// "COMPROBACION"/"Busqueda": seconds searched either side of the report's start, 120 when
// unset; false, with the message, when it is not a whole number from 1 to 3600.
bool LeerBusqueda(double& segundos, std::string& error);
// "COMPROBACION"/"MinimoAlAire": the percent of a spot the air must hold to verify it, 90 when
// unset; false, with the message, when it is not a whole number from 1 to 100.
bool LeerMinimoAlAire(int& porcentaje, std::string& error);
// "COMPROBACION"/"CacheMB": megabytes the reference analyses may take in the user's cache
// folder (0: none kept), 512 when unset; applies it to the checks of this process. False, with
// the message, when it is not a whole number from 0 to 1048576.
bool LeerCacheMB(std::string& error);
// "CONFIG"/"EsperaBloqueo": seconds a batch waits for another one writing into the same output
// folder before it gives up, 600 when unset; false, with the message, when it is not a whole
// number from 0 to 86400.
constexpr int kEsperaBloqueoPorOmision = 600;
bool LeerEsperaBloqueo(int& segundos, std::string& error);
int LeerEsperaBloqueo();  // the same, with 600 for a value that is not one
// "REPORTES": Usuario, Contrasena (installed values norvo / 31ago64), SegundosConexion (5),
// SegundosLectura (300); a limit of 0 or below gives its default.
TCuentaReportes LeerCuentaReportes();
// "CONFIG"/"CodigoDebug": the access code of the hidden debug window (installed: 31ago64).
std::string LeerCodigoDebug();
// "RUTAS": one "prefix=local folder" line per folder of another computer (the automation's,
// the logger's), first match first; read again at each call.
TMapaDeRutas LeerMapaDeRutas();
