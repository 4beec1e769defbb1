/*
 * Prepares targets that link the program's libraries: PrepararFuzz points the program folder at a
 * subfolder of the private folder through an environment variable and installs a dialog handler
 * that shows nothing and answers each request at once.
 */
#include <filesystem>

#include "FuzzApoyo.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"

namespace {

// Answers like a user who presses the default button; the texts are not the point here.
class TDialogosMudos : public IDialogos {
 public:
  int Mensaje(TTipoMensaje, const std::string&, const std::string&, TBotones) override {
    // Choosers and prompts return false, so no folder, file or text is ever supplied.
    return mrOk;
  }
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
  int MostrarLineas(const std::string&, const std::string&, bool, const std::string&) override {
    return mrOk;
  }
};

}  // namespace

void PrepararFuzz() {
  const std::string programa = CarpetaPrivada() + "programa/";
  std::filesystem::create_directories(programa);
  setenv(kVariableCarpetaDelPrograma, programa.c_str(), 1);
  // Static so the handler outlives every call, since FijarDialogos is given only its address.
  static TDialogosMudos dialogos;
  FijarDialogos(&dialogos);
}
