#pragma once
// Shared progress window: one nested bar per level, opened by long operations.
#include <functional>
#include <string>

int IniciarProgreso(int maximo, const std::string& etiqueta, int niveles, bool mostrarCancelar,
                    const std::string& titulo);
void AvanzarProgreso(int nivel, int cantidad, const std::string* etiqueta = nullptr);
void PosicionProgreso(int nivel, int posicion);
void MaximoProgreso(int nivel, int maximo);
bool ProgresoCancelado();
// `aviso` runs on the main thread when the user presses "Cancelar" in the progress display now
// showing (a display that cannot tell ignores it); an empty function forgets it.
void AvisarAlCancelar(std::function<void()> aviso);
void TerminarProgreso(int nivel);
bool ProgresoAbierto();
// How the program shows progress: the windows install their progress window at start-up;
// without one (the command line) it goes to standard error.
class IProgreso {
 public:
  virtual ~IProgreso() = default;
  virtual int Iniciar(int maximo, const std::string& etiqueta, int niveles, bool mostrarCancelar,
                      const std::string& titulo) = 0;
  virtual void Avanzar(int nivel, int cantidad, const std::string* etiqueta) = 0;
  virtual void Posicion(int nivel, int posicion) = 0;
  virtual void Maximo(int nivel, int maximo) = 0;
  virtual bool Cancelado() = 0;
  virtual void AlCancelar(std::function<void()> /*aviso*/) {}
  virtual bool Abierto() = 0;
  virtual void Terminar(int nivel) = 0;
};
// Not owned; returns the one it replaces.
IProgreso* FijarProgresoDelPrograma(IProgreso* progreso);
