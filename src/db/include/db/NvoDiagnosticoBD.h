#pragma once
// The reviser's diagnostic files: the statements it could not run, with the error they got.
#include <exception>
#include <string>

// Folder of the reviser's diagnostic files (DEBUG/ under the program folder).
std::string CarpetaDiagnosticoBD();
// Writes (or appends to) a diagnostic file, creating its folder. Never fails: a diagnostic
// file that cannot be written must not hide the error it describes.
void EscribirDiagnosticoBD(const std::string& ruta, const std::string& texto, bool agregar = false);
// <folder><prefijo><nombre>.sql with the statement and the error's class and text.
void GuardarFallaBD(const std::string& prefijo, const std::string& nombre, const std::string& texto,
                    const std::exception& e);
