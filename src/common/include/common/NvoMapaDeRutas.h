#pragma once
// Folders of other computers (the automation's, the logger's: "D:\Audios\",
// "\\SRV-LOGGER\Grabaciones\") seen through the local folders where their shares are mounted.
#include <string>
#include <vector>

class TMapaDeRutas {
 public:
  // One "prefix=local folder" line; false (and nothing added) when the line is not one: no
  // "=", an empty prefix or an empty folder. The prefix ends at the first "=".
  bool AgregarLinea(const std::string& linea);
  void Agregar(const std::string& prefijo, const std::string& local);
  // Lines of a settings section, in file order; blank lines and ";" or "#" comments are skipped.
  static TMapaDeRutas DeLineas(const std::vector<std::string>& lineas);

  // The local path of `ruta`: the first prefix that `ruta` starts with (without regard to case,
  // "\" and "/" alike, ending at a folder boundary) is replaced by its folder and every "\" of
  // the rest becomes "/". A path that no prefix matches, or whose rest holds a ".." component
  // (it would climb out of the folder), is returned as it is.
  std::string Traducir(const std::string& ruta) const;
  // Traducir for a file: the automation's Windows paths ignore letter case, so when the local
  // path does not exist, a file that matches it without regard to case is taken instead (the
  // first in name order when several do); the local path as it is when none does.
  std::string TraducirArchivo(const std::string& ruta) const;

  bool Vacio() const { return lineas_.empty(); }

 private:
  struct TLinea {
    std::string prefijo, local;
  };
  std::vector<TLinea> lineas_;
};
