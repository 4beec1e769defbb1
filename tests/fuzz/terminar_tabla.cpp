// A table definition's lines closed for the server: commas, ")", COLLATE and ENGINE.
#include <algorithm>
#include <string>

#include "FuzzApoyo.h"
#include "common/NvoTexto.h"
#include "db/NvoRevisaDB.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  TDBObjectDefinition d;
  std::string linea;
  // Each newline ends one line passed to Add, and the remainder is added after the loop, so input
  // with N newlines gives N+1 lines, the last empty when the input ends in a newline.
  for (size_t i = 0; i < largo; ++i) {
    if (datos[i] == '\n') {
      d.Add(linea);
      linea.clear();
    } else {
      linea += static_cast<char>(datos[i]);
    }
  }
  d.Add(linea);
  const size_t antes = d.Lineas.size();
  TerminarTabla(d);
  // TerminarTabla may add lines but must not remove any.
  FUZZ_CHECK(d.Lineas.size() >= antes, "se perdieron líneas");
  auto hay = [&](const char* prefijo) {
    return std::any_of(d.Lineas.begin(), d.Lineas.end(), [&](const std::string& l) {
      // rfind at position 0 acts as a starts-with test on the trimmed, upper-cased line.
      return UpperCase(Trim(l)).rfind(prefijo, 0) == 0;
    });
  };
  FUZZ_CHECK(hay("COLLATE=") && hay("ENGINE="), "falta COLLATE o ENGINE");
  return 0;
}
