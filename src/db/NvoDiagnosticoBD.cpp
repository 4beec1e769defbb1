/*
 * Writes diagnostic text files for database failures into the DEBUG subfolder of the state folder.
 * GuardarFallaBD names the file from a prefix and a name, and writes the failing text followed by
 * the exception's class and message.
 */
#include "db/NvoDiagnosticoBD.h"

#include <fstream>

#include "common/NvoCarpetas.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

std::string CarpetaDiagnosticoBD() { return CarpetaDeArchivos(TArchivosDe::Estado) + "DEBUG/"; }

void EscribirDiagnosticoBD(const std::string& ruta, const std::string& texto, bool agregar) {
  try {
    CrearCarpetas(ExtraeCarpeta(ruta));
    // With agregar the text goes after the existing content; otherwise the file is emptied first.
    std::ofstream f(ruta, std::ios::binary | (agregar ? std::ios::app : std::ios::trunc));
    f << texto;
  } catch (...) {
    // A diagnostic file that cannot be written must not hide the error it describes.
  }
}

void GuardarFallaBD(const std::string& prefijo, const std::string& nombre, const std::string& texto,
                    const std::exception& e) {
  EscribirDiagnosticoBD(CarpetaDiagnosticoBD() + prefijo + nombre + ".sql",
                        texto + "\r\n\r\n" + NombreDeClase(e) + ": " + e.what());
}
