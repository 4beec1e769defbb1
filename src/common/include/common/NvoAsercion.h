#pragma once
// Programming errors that the program checks in every build, release included.
#include <stdexcept>
#include <string>

class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void Asercion(bool condicion, const std::string& mensaje) {
  if (!condicion) throw EAssertionFailed(mensaje);
}
