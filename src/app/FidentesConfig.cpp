/*
 * Reads and writes the program's settings in its INI file, opening the file at RutaIniDelPrograma
 * anew on every call. Whole-number settings are range-checked: an empty value gives the default
 * and counts as success, while text out of range or not a number gives the default plus a message
 * naming the key, section, file and the text found. The overloads without an error argument drop
 * that message and return the default.
 */
#include "app/FidentesConfig.h"

#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "comprobacion/ComprobarFidente.h"

namespace {
// Installed value of the maker's account; a setting, kept out of logs and windows.
const char kContrasenaInstalada[] = "31ago64";
}  // namespace

bool LeerMargen(const std::string& texto, int& segundos) {
  long long v = 0;
  // Parsing into long long lets values past int's range, such as "99999999999", fail the range
  // test before the narrowing cast.
  if (!TryStrToInt(texto, v) || v < 0 || v > kSegundosMaximos) return false;
  segundos = static_cast<int>(v);
  return true;
}

bool LeerSegundos(int& segundos, std::string& error) {
  const std::string ruta = RutaIniDelPrograma();
  const std::string texto = TIniFile(ruta).ReadString("CONFIG", "Segundos", "");
  // The default is set first because LeerMargen writes only on success, so a bad value leaves 40
  // here while the function returns false.
  segundos = 40;
  if (texto.empty() || LeerMargen(texto, segundos)) return true;
  error = "El valor de Segundos (sección [CONFIG] de " + ruta +
          ") debe ser un número entero de 0 a " + std::to_string(kSegundosMaximos) + "; dice \"" +
          texto + "\".";
  return false;
}

int LeerSegundos() {
  int segundos = 40;
  std::string error;
  return LeerSegundos(segundos, error) ? segundos : 40;
}

void EscribirSegundos(int segundos) {
  TIniFile(RutaIniDelPrograma()).WriteInteger("CONFIG", "Segundos", segundos);
}

bool LeerGenerarConstancia() {
  return TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "Constancia", 0) != 0;
}

void EscribirGenerarConstancia(bool generar) {
  TIniFile(RutaIniDelPrograma()).WriteInteger("CONFIG", "Constancia", generar ? 1 : 0);
}

bool LeerComprobarAudio() {
  return TIniFile(RutaIniDelPrograma()).ReadInteger("CONFIG", "ComprobarAudio", 0) != 0;
}

void EscribirComprobarAudio(bool comprobar) {
  TIniFile(RutaIniDelPrograma()).WriteInteger("CONFIG", "ComprobarAudio", comprobar ? 1 : 0);
}

namespace {

// A whole number setting from `minimo` to `maximo`; `defecto` when unset; false, with the
// message users read for every such setting, for anything else.
bool LeerEntero(const char* seccion, const char* clave, long long minimo, long long maximo,
                int defecto, int& valor, std::string& error) {
  const std::string ruta = RutaIniDelPrograma();
  const std::string texto = TIniFile(ruta).ReadString(seccion, clave, "");
  valor = defecto;
  long long v = 0;
  // An empty or absent key counts as unset: success, with valor already holding defecto.
  if (texto.empty()) return true;
  // Both bounds are inclusive; for Busqueda, "1" and "3600" pass and "0" fails.
  if (TryStrToInt(texto, v) && v >= minimo && v <= maximo) {
    valor = static_cast<int>(v);
    return true;
  }
  error = std::string("El valor de ") + clave + " (sección [" + seccion + "] de " + ruta +
          ") debe ser un número entero de " + std::to_string(minimo) + " a " +
          std::to_string(maximo) + "; dice \"" + texto + "\".";
  return false;
}

}  // namespace

bool LeerBusqueda(double& segundos, std::string& error) {
  int v = 0;
  const bool bien = LeerEntero("COMPROBACION", "Busqueda", 1, 3600, 120, v, error);
  // Copied even on failure, so the caller gets 120 seconds whenever the text is rejected.
  segundos = v;
  return bien;
}

bool LeerMinimoAlAire(int& porcentaje, std::string& error) {
  return LeerEntero("COMPROBACION", "MinimoAlAire", 1, 100, kMinimoAlAirePorOmision, porcentaje,
                    error);
}

bool LeerCacheMB(std::string& error) {
  int mb = 512;
  if (!LeerEntero("COMPROBACION", "CacheMB", 0, 1048576, 512, mb, error)) return false;
  // The shift turns megabytes into bytes in 64 bits: 512 becomes 536870912, and the maximum
  // 1048576 becomes 2^40. The cache is set only after a good read.
  fid::comprobacion::FijarCacheDeReferencias(fid::comprobacion::CarpetaDeCachePorOmision(),
                                             int64_t{mb} << 20);
  return true;
}

bool LeerEsperaBloqueo(int& segundos, std::string& error) {
  return LeerEntero("CONFIG", "EsperaBloqueo", 0, 86400, kEsperaBloqueoPorOmision, segundos,
                    error);
}

int LeerEsperaBloqueo() {
  int segundos = kEsperaBloqueoPorOmision;
  std::string error;
  return LeerEsperaBloqueo(segundos, error) ? segundos : kEsperaBloqueoPorOmision;
}

TCuentaReportes LeerCuentaReportes() {
  TIniFile ini(RutaIniDelPrograma());
  TCuentaReportes c;
  c.usuario = ini.ReadString("REPORTES", "Usuario", "norvo");
  c.contrasena = ini.ReadString("REPORTES", "Contrasena", kContrasenaInstalada);
  // No limit at all is never meant: 0 or below gives the default.
  const int conexion = ini.ReadInteger("REPORTES", "SegundosConexion", c.segundosConexion);
  if (conexion > 0) c.segundosConexion = conexion;
  const int lectura = ini.ReadInteger("REPORTES", "SegundosLectura", c.segundosLectura);
  if (lectura > 0) c.segundosLectura = lectura;
  return c;
}

std::string LeerCodigoDebug() {
  // When the key is absent, it falls back to the same installed value as the reports account
  // password.
  return TIniFile(RutaIniDelPrograma()).ReadString("CONFIG", "CodigoDebug", kContrasenaInstalada);
}

TMapaDeRutas LeerMapaDeRutas() {
  // Every line of the [RUTAS] section is passed to DeLineas as it stands.
  return TMapaDeRutas::DeLineas(TIniFile(RutaIniDelPrograma()).ReadSectionLines("RUTAS"));
}
