#pragma once
// The nested wait cursor. The windows install how it is shown; the command line shows none.
#include <functional>

// Nested hourglass cursor; left alone while the shared progress window exists.
void InicioEspera();
void FinEspera();
class TEspera {  // InicioEspera for a scope
 public:
  TEspera() { InicioEspera(); }
  ~TEspera() { FinEspera(); }
  TEspera(const TEspera&) = delete;
  TEspera& operator=(const TEspera&) = delete;
};

// Shows (true) or takes away (false) the wait cursor; installed by the windows at start-up.
using TCursorDeEspera = std::function<void(bool)>;
void FijarCursorDeEspera(TCursorDeEspera cursor);
