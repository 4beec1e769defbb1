/*
 * Routes every message box, confirmation and text prompt through one IDialogos chosen at call
 * time. An override set by FijarDialogos wins, then the program's own set by
 * FijarDialogosDelPrograma, then a console fallback that writes to standard error. The helpers
 * below only pick the message type and buttons before handing off to whichever is current.
 */
#include "common/NvoDialogos.h"

#include <sys/stat.h>

#include <iostream>

namespace {

TDialogosConsola gDialogosConsola;
IDialogos* gDelPrograma = nullptr;
// Neither pointer is deleted here; setting one back to null falls back to the next in line.
IDialogos* gDialogos = nullptr;

}  // namespace

IDialogos& Dialogos() {
  if (gDialogos != nullptr) return *gDialogos;
  // Without windows (the command line, a benchmark, a tool) a box's text goes to standard
  // error.
  return gDelPrograma != nullptr ? *gDelPrograma : gDialogosConsola;
}

void FijarDialogos(IDialogos* dialogos) { gDialogos = dialogos; }

void FijarDialogosDelPrograma(IDialogos* dialogos) { gDelPrograma = dialogos; }

int MensajeError(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Error, titulo, texto, TBotones::Ok);
}

int MensajeInfo(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Informacion, titulo, texto, TBotones::Ok);
}

int MensajeAdvertencia(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Advertencia, titulo, texto, TBotones::Ok);
}

bool Confirmar(const std::string& texto, const std::string& titulo) {
  return Dialogos().Mensaje(TTipoMensaje::Confirmacion, titulo, texto, TBotones::YesNo) == mrYes;
}

bool ConfirmarReemplazo(const std::string& archivo, fid::common::TReemplazo& reemplazo) {
  reemplazo = fid::common::TReemplazo::kNo;
  struct stat st {};
  // lstat, not stat: a link counts as an existing file and is asked about, even one whose target
  // is gone. No entry at all returns true with kNo.
  if (::lstat(archivo.c_str(), &st) != 0) return true;
  if (!Confirmar("El archivo " + archivo + " ya existe.\n¿Desea reemplazarlo?", "Guardar"))
    return false;
  reemplazo = fid::common::TReemplazo::kSi;
  return true;
}

// Answers yes to any yes/no question without asking, so Confirmar on the console is always true.
int TDialogosConsola::Mensaje(TTipoMensaje, const std::string&, const std::string& texto,
                              TBotones botones) {
  std::cerr << texto << std::endl;
  return botones == TBotones::YesNo || botones == TBotones::YesNoCancel ? mrYes : mrOk;
}

int TDialogosConsola::MostrarLineas(const std::string&, const std::string& prompt, bool,
                                    const std::string& texto) {
  if (!prompt.empty()) std::cerr << prompt << std::endl;
  std::cerr << texto << std::endl;
  return mrOk;
}

bool PedirContrasena(const std::string& titulo, const std::string& prompt, std::string& valor) {
  std::string v = valor;
  // Works on a copy so valor keeps its old text when the prompt is declined.
  if (!Dialogos().PedirTexto(titulo, prompt, true, v)) return false;
  valor = v;
  return true;
}
