#pragma once
// Shared progress window: one nested bar per level, opened by long operations.
#include <string>

int IniciarProgreso(int maximo, const std::string& etiqueta, int niveles, bool mostrarCancelar,
                    const std::string& titulo);
void AvanzarProgreso(int nivel, int cantidad, const std::string* etiqueta = nullptr);
void PosicionProgreso(int nivel, int posicion);
void MaximoProgreso(int nivel, int maximo);
bool ProgresoCancelado();
void TerminarProgreso(int nivel);
bool ProgresoAbierto();
// The command line shows progress on standard error (when it is a terminal), not in a window.
void ProgresoEnConsola(bool activo);
