#include "app/FidentesConfig.h"

#include "common/NvoIni.h"

namespace {
// Installed value of the maker's account; a setting, kept out of logs and windows.
const char kContrasenaInstalada[] = "31ago64";
}  // namespace

int LeerSegundos() { return TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "Segundos", 40); }

void EscribirSegundos(int segundos) {
  TIniFile(RutaIniDelPrograma()).WriteInteger("CONFIG", "Segundos", segundos);
}

bool LeerGenerarConstancia() {
  return TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "Constancia", 0) != 0;
}

void EscribirGenerarConstancia(bool generar) {
  TIniFile(RutaIniDelPrograma()).WriteInteger("CONFIG", "Constancia", generar ? 1 : 0);
}

TCuentaReportes LeerCuentaReportes() {
  TIniFile ini(RutaIniDelPrograma());
  TCuentaReportes c;
  c.usuario = ini.ReadString("REPORTES", "Usuario", "norvo");
  c.contrasena = ini.ReadString("REPORTES", "Contrasena", kContrasenaInstalada);
  c.segundosConexion = ini.ReadInteger("REPORTES", "SegundosConexion", 5);
  return c;
}

std::string LeerCodigoDebug() {
  return TIniFile(RutaIniDelPrograma()).ReadString("CONFIG", "CodigoDebug", kContrasenaInstalada);
}
