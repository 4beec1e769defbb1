#pragma once
// Where the program's identity is read from: the values compiled in, unless another source is
// put in its place (tests of the checks on a build that lacks a value).
#include <functional>
#include <string>

struct TIdentidadDelPrograma {
  std::string producto;  // as written; the getter upper-cases it
  std::string version;   // "mayor.menor.release.build"
};
using TFuenteDeIdentidad = std::function<TIdentidadDelPrograma()>;

// Empties the identity cache; an empty source brings back the compiled-in values.
void PonerFuenteDeIdentidad(TFuenteDeIdentidad fuente);
