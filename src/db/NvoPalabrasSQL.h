#pragma once
// Reading the words of SQL definition lines; shared by the definitions, the server schema
// reading and the reviser, and not part of the library's interface.
#include <string>

#include "common/NvoTexto.h"

namespace nvo_sql {

inline bool Contiene(const std::string& s, const std::string& parte) {
  return s.find(parte) != std::string::npos;
}

inline bool Empieza(const std::string& s, const std::string& prefijo) {
  return s.rfind(prefijo, 0) == 0;
}

// Without one final ",".
inline std::string SinComaFinal(const std::string& s) {
  return !s.empty() && s.back() == ',' ? s.substr(0, s.size() - 1) : s;
}

// The n-th blank-separated word (the last one when there are fewer), without one enclosing
// accent, backtick, quote or comma at either end.
std::string Palabra(std::string t, int n);

// What stands between the first "(" from `desde` and the next ")", trimmed.
std::string EntreParentesis(const std::string& s, size_t desde = 0);

}  // namespace nvo_sql
