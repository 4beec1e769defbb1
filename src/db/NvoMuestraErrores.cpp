/*
 * Shows error text to the user and records in the activity log whether it was shown or declined.
 * When a question is given, the user first chooses whether to see the errors at all.
 */
#include "db/NvoMuestraErrores.h"

#include <exception>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "db/NvoActivityLog.h"
#include "db/NvoConexiones.h"
#include "diag/NvoDebugUtils.h"

namespace {

// Showing errors never fails because of the activity log; a failed write goes to the log.
void RegistrarSinFallar(const std::string& accion) {
  try {
    RegistrarActividad(DefaultConnection(), accion);
  } catch (const std::exception& e) {
    EscribirLog("NvoDBUtils.MuestraErrores: No se pudo registrar la actividad -> " +
                    NombreDeClase(e) + ": " + e.what(),
                -1, true, false);
  }
}

}  // namespace

int MuestraErrores(const std::string& texto, const std::string& pregunta, const std::string& titulo,
                   bool mostrarCancelar, const std::string& prompt) {
  const std::string t = Trim(texto);
  // Blank text shows nothing and returns 0, and so does an empty list.
  if (t.empty()) return 0;
  if (!pregunta.empty() &&
      Dialogos().Mensaje(TTipoMensaje::Error, titulo, pregunta, TBotones::YesNo) != mrYes) {
    RegistrarSinFallar("El usuario eligió no ver los siguientes errores: \r\n" + t);
    // A declined list is logged and returns 2 without being shown.
    return 2;
  }
  RegistrarSinFallar("Se notificó al usuario de errores: \r\n" + t);
  // Returns whatever the line viewer returns.
  return Dialogos().MostrarLineas(titulo, prompt, mostrarCancelar, t);
}

int MuestraListaErrores(const TStringList& lista, const std::string& pregunta,
                        const std::string& titulo, bool mostrarCancelar,
                        const std::string& prompt) {
  if (lista.empty()) return 0;
  // The lines are joined with CRLF as they are, without formatting.
  return MuestraErrores(JoinLines(lista, "\r\n"), pregunta, titulo, mostrarCancelar, prompt);
}
