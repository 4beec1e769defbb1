#pragma once
// Every question to the user goes through this interface: a Qt implementation for the
// program, one that writes to standard error for the command line, a scripted one in tests.
#include <string>

#include "common/ArchivoNuevo.h"

enum class TTipoMensaje { Error, Advertencia, Informacion, Confirmacion };
enum class TBotones { Ok, OkCancel, YesNo, YesNoCancel, OkIgnore };
// Modal results, numbered as the original toolkit numbers them.
enum TResultadoModal { mrNone = 0, mrOk = 1, mrCancel = 2, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class IDialogos {
 public:
  virtual ~IDialogos() = default;
  virtual int Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
                      TBotones botones) = 0;
  // Returns false when the user cancelled.
  virtual bool ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                             std::string& elegida) = 0;
  virtual bool ElegirArchivoGuardar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro, std::string& elegido) = 0;
  // An existing file to read; false when the user cancelled (no chooser: always false).
  virtual bool ElegirArchivoAbrir(const std::string& /*titulo*/, const std::string& /*inicial*/,
                                  const std::string& /*filtro*/, std::string& /*elegido*/) {
    return false;
  }
  virtual bool PedirTexto(const std::string& titulo, const std::string& prompt, bool oculto,
                          std::string& valor) = 0;
  // Shows a list of lines with a prompt; returns mrOk or mrCancel.
  virtual int MostrarLineas(const std::string& titulo, const std::string& prompt,
                            bool mostrarCancelar, const std::string& texto) = 0;
};

IDialogos& Dialogos();
// Installs another implementation (not owned; tests script one); nullptr returns to the
// program's.
void FijarDialogos(IDialogos* dialogos);
// The program's implementation (not owned): the windows install theirs at start-up; without
// one, every message goes to standard error (TDialogosConsola).
void FijarDialogosDelPrograma(IDialogos* dialogos);

// Masked input box through the dialog interface.
bool PedirContrasena(const std::string& titulo, const std::string& prompt, std::string& valor);

// Shorthands.
int MensajeError(const std::string& texto, const std::string& titulo = "Error");
int MensajeInfo(const std::string& texto, const std::string& titulo = "Información");
int MensajeAdvertencia(const std::string& texto, const std::string& titulo = "Advertencia");
bool Confirmar(const std::string& texto, const std::string& titulo = "Confirmación");

// Before saving to a name the user chose: when a file has it, asks whether to replace it
// (the chooser does not ask, the name may still change after it: an extension added). False
// when the user says no; `reemplazo` is kSi only when the user agreed.
bool ConfirmarReemplazo(const std::string& archivo, fid::common::TReemplazo& reemplazo);

// Writes every message to standard error and answers with the default (Ok/Yes/cancel choosers).
class TDialogosConsola : public IDialogos {
 public:
  int Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
              TBotones botones) override;
  bool ElegirCarpeta(const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool ElegirArchivoGuardar(const std::string&, const std::string&, const std::string&,
                            std::string&) override {
    return false;
  }
  bool PedirTexto(const std::string&, const std::string&, bool, std::string&) override {
    return false;
  }
  int MostrarLineas(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                    const std::string& texto) override;
};
