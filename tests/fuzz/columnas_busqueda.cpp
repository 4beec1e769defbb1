// A catalog's listing statement as the search reads it: any text gives a list of names, never a
// crash, and every name is one piece of the statement.
#include <string>

#include "FuzzApoyo.h"
#include "forms/NvoColumnasBusqueda.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string sql(reinterpret_cast<const char*>(datos), largo);
  for (const std::string& nombre : GetSearchColumns(sql)) {
    FUZZ_CHECK(!nombre.empty(), "un nombre vacío");
    FUZZ_CHECK(nombre.size() <= sql.size(), "un nombre más largo que la sentencia");
  }
  return 0;
}
