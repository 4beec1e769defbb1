#include "common/NvoProgreso.h"

// Until the progress window exists these calls have nothing to show.
int IniciarProgreso(int, const std::string&, int, bool, const std::string&) { return 0; }
void AvanzarProgreso(int, int, const std::string*) {}
void PosicionProgreso(int, int) {}
void MaximoProgreso(int, int) {}
bool ProgresoCancelado() { return false; }
void TerminarProgreso(int) {}
bool ProgresoAbierto() { return false; }
