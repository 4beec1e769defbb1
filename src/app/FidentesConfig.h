#pragma once
// The program's settings in its INI file.
#include <string>

#include "reports/FidentesListado.h"

int LeerSegundos();              // "CONFIG"/"Segundos", 40 by default
void EscribirSegundos(int segundos);
bool LeerGenerarConstancia();  // "CONFIG"/"Constancia", off by default
void EscribirGenerarConstancia(bool generar);
// "REPORTES": Usuario, Contrasena (installed values norvo / 31ago64), SegundosConexion (5).
TCuentaReportes LeerCuentaReportes();
// "CONFIG"/"CodigoDebug": the access code of the hidden debug window (installed: 31ago64).
std::string LeerCodigoDebug();
