// INI files edited by hand: reading any text, and a write that changes its key and nothing else.
#include <string>

#include "FuzzApoyo.h"
#include "common/NvoIni.h"

namespace {

// Keys read before and after the write: the lowercase pair and the empty pair probe case and empty
// names, and none is CONFIG/CodigoDebug.
const char* const kClaves[][2] = {{"CONFIG", "Segundos"},    {"REPORTES", "Usuario"},
                                  {"MP4BOX", "SPLITPARAMS"}, {"ACTUALIZACIONES", "URL"},
                                  {"config", "segundos"},    {"", ""}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string ruta = CarpetaPrivada() + "prueba.ini";
  EscribirBytes(ruta, datos, largo);
  TIniFile ini(ruta);
  // Indexed like kClaves; the default "<nada>" marks a key that was absent.
  std::string antes[std::size(kClaves)];
  for (size_t i = 0; i < std::size(kClaves); ++i) {
    antes[i] = ini.ReadString(kClaves[i][0], kClaves[i][1], "<nada>");
    // Integer reads are only run to catch crashes on any text; their results are not checked.
    ini.ReadInteger(kClaves[i][0], kClaves[i][1], -7);
  }
  ini.WriteString("CONFIG", "CodigoDebug", "4321");
  // Read back in lowercase, so the written key must be found regardless of case.
  FUZZ_CHECK(ini.ReadString("config", "codigodebug", "") == "4321", "lo escrito no se lee");
  FUZZ_CHECK(ini.ReadInteger("CONFIG", "CodigoDebug", 0) == 4321, "lo escrito no es el número");
  // Each other key must read exactly as before, whatever the input already held.
  for (size_t i = 0; i < std::size(kClaves); ++i)
    FUZZ_CHECK(ini.ReadString(kClaves[i][0], kClaves[i][1], "<nada>") == antes[i],
               "escribir una clave cambió otra");
  return 0;
}
