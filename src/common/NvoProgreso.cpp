/*
 * Sends progress reports to the program's display set by FijarProgresoDelPrograma. When none is
 * set, it keeps a stack of levels for a console line on standard error. Once the console is open
 * it takes every nested level, even if a display is set meanwhile. Levels are indexes: each
 * console IniciarProgreso returns the next one, and TerminarProgreso(n) drops level n and deeper,
 * with 0 closing the work.
 */
#include "common/NvoProgreso.h"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Without windows (the command line) progress goes to standard error, when it is a terminal.
struct TProgresoConsola {
  bool abierto = false;
  int siguiente = 0;
  std::vector<std::pair<int, int>> niveles;  // position, maximum
  std::vector<std::string> etiquetas;
  void Mostrar() {
    // Only the outermost level is printed, rewritten in place with "\r".
    if (!isatty(2) || niveles.empty()) return;
    const auto& [p, m] = niveles[0];
    fprintf(stderr, "\r%s %d/%d   ", etiquetas[0].c_str(), p, m);
    fflush(stderr);
  }
} gConsola;

IProgreso* gDelPrograma = nullptr;

// The program's display while it shows this work.
IProgreso* Mostrando() {
  // A display that is set but not open takes no reports, and they are not sent to the console
  // either.
  return gDelPrograma != nullptr && gDelPrograma->Abierto() ? gDelPrograma : nullptr;
}

}  // namespace

IProgreso* FijarProgresoDelPrograma(IProgreso* progreso) {
  return std::exchange(gDelPrograma, progreso);
}

bool ProgresoAbierto() { return Mostrando() != nullptr || gConsola.abierto; }

int IniciarProgreso(int maximo, const std::string& etiqueta, int niveles, bool mostrarCancelar,
                    const std::string& titulo) {
  if (gDelPrograma == nullptr || gConsola.abierto) {
    gConsola.abierto = true;
    gConsola.niveles.emplace_back(0, maximo);
    gConsola.etiquetas.push_back(etiqueta);
    gConsola.Mostrar();
    return gConsola.siguiente++;
  }
  return gDelPrograma->Iniciar(maximo, etiqueta, niveles, mostrarCancelar, titulo);
}

void AvanzarProgreso(int nivel, int cantidad, const std::string* etiqueta) {
  if (IProgreso* p = Mostrando()) {
    p->Avanzar(nivel, cantidad, etiqueta);
  } else if (gConsola.abierto && nivel < static_cast<int>(gConsola.niveles.size())) {
    gConsola.niveles[nivel].first += cantidad;
    if (etiqueta) gConsola.etiquetas[nivel] = *etiqueta;
    gConsola.Mostrar();
  }
}

void PosicionProgreso(int nivel, int posicion) {
  // The console keeps no position or maximum changes.
  if (IProgreso* p = Mostrando()) p->Posicion(nivel, posicion);
}

void MaximoProgreso(int nivel, int maximo) {
  if (IProgreso* p = Mostrando()) p->Maximo(nivel, maximo);
}

bool ProgresoCancelado() {
  IProgreso* p = Mostrando();
  return p != nullptr && p->Cancelado();
}

void AvisarAlCancelar(std::function<void()> aviso) {
  // Also to a display not showing now: forgetting must reach the one that was told.
  if (gDelPrograma != nullptr) gDelPrograma->AlCancelar(std::move(aviso));
}

void TerminarProgreso(int nivel) {
  if (gConsola.abierto) {
    if (static_cast<int>(gConsola.niveles.size()) > nivel) {
      // Keeps the levels below nivel, so the next IniciarProgreso reuses index nivel.
      gConsola.niveles.resize(nivel);
      gConsola.etiquetas.resize(nivel);
    }
    gConsola.siguiente = nivel;
    if (nivel == 0) {
      gConsola.abierto = false;
      // Ends the console line so later output starts on a line of its own.
      if (isatty(2)) fprintf(stderr, "\n");
    }
    return;
  }
  if (IProgreso* p = Mostrando()) p->Terminar(nivel);
}
