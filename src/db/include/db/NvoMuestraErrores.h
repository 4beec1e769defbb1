#pragma once
// Showing error lists to the user through the dialogs interface; each showing (or refusal to
// look) is written to the activity log of the shared connection.
#include <string>

#include "db/NvoFormatoErrores.h"

int MuestraErrores(const std::string& texto, const std::string& pregunta, const std::string& titulo,
                   bool mostrarCancelar, const std::string& prompt);
int MuestraListaErrores(const TStringList& lista, const std::string& pregunta,
                        const std::string& titulo, bool mostrarCancelar, const std::string& prompt);
