#pragma once
// INI file beside the executable, read and written the way the program always has: sections
// and keys found without regard to case, a new key appended at the end of its section, and
// every write saved at once.
#include <string>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string ruta);
  const std::string& Ruta() const { return ruta_; }
  std::string ReadString(const std::string& seccion, const std::string& clave,
                         const std::string& omision) const;
  int ReadInteger(const std::string& seccion, const std::string& clave, int omision) const;
  // The lines of a section as written (every section of that name, in file order), for sections
  // whose keys are not plain names (paths with backslashes and colons); blank lines left out.
  std::vector<std::string> ReadSectionLines(const std::string& seccion) const;
  // Raises std::runtime_error when the file cannot be written.
  void WriteString(const std::string& seccion, const std::string& clave, const std::string& valor);
  void WriteInteger(const std::string& seccion, const std::string& clave, int valor);

 private:
  std::vector<std::string> Leer() const;
  std::string ruta_;
};

// The program's INI file: the settings folder (NvoCarpetas) + the executable's name + ".ini".
std::string RutaIniDelPrograma();
