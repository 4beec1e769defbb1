#pragma once
// The dialogs interface shown with Qt's boxes and choosers.
#include <functional>
#include <string>

class QDialog;

// Makes the Qt boxes the program's dialogs (FijarDialogosDelPrograma).
void InstalarDialogosQt();

// The window the Qt implementation shows lists of lines in; the windows library installs its
// line viewer here (common cannot reach it). Empty: a plain dialog.
using TVisorDeLineas = std::function<int(const std::string& titulo, const std::string& prompt,
                                         bool mostrarCancelar, const std::string& texto)>;
void FijarVisorDeLineas(TVisorDeLineas visor);

// The masked input box of PedirContrasena (and the plain one): caption, word-wrapped prompt, an
// edit of at most 255 characters pre-filled and selected, "OK" (default) and "Cancelar" (also
// Escape), placed in dialog units of the window font. The caller owns and runs it.
QDialog* CrearCajaDeTexto(const std::string& titulo, const std::string& prompt,
                          const std::string& valor, bool oculto);

// Loads Qt's Spanish texts for its own dialogs (file and folder choosers, standard buttons);
// false when the translations are not installed.
bool CargarTraduccionesDeQt();
