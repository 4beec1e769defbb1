/*
 * Nests wait-cursor requests with a counter: only the InicioEspera that takes it to one shows the
 * cursor, and only the FinEspera that brings it to zero hides it. Both calls do nothing while a
 * progress display is open.
 */
#include "common/NvoEspera.h"

#include "common/NvoProgreso.h"

namespace {
int gContadorEspera = 0;
bool gCursorPuesto = false;
TCursorDeEspera gCursor;
}  // namespace

void InicioEspera() {
  if (ProgresoAbierto()) return;
  ++gContadorEspera;
  if (gContadorEspera == 1 && gCursor) {
    gCursor(true);
    gCursorPuesto = true;
  }
}

void FinEspera() {
  if (ProgresoAbierto()) return;
  --gContadorEspera;
  if (gContadorEspera <= 0) {
    gContadorEspera = 0;
    if (gCursorPuesto) {
      if (gCursor) gCursor(false);
      gCursorPuesto = false;
    }
  }
}

void FijarCursorDeEspera(TCursorDeEspera cursor) { gCursor = std::move(cursor); }
