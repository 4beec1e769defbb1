/*
 * Reads and writes INI settings, rereading the whole file on every call. Lines in brackets open
 * sections, and "key=value" lines inside them are matched with SameText after trimming. Writing
 * edits the line list in memory and replaces the file in one piece with CRLF line ends. A read
 * right after a write therefore sees what is on disk.
 */
#include "common/NvoIni.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/ArchivoNuevo.h"
#include "common/NvoCarpetas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

TIniFile::TIniFile(std::string ruta) : ruta_(std::move(ruta)) {}

std::vector<std::string> TIniFile::Leer() const {
  // A missing or unreadable file reads as empty: every key gives its default.
  if (!ExisteArchivo(ruta_)) return {};
  // Binary mode, so no line-end translation happens before SplitLines.
  std::ifstream f(ruta_, std::ios::binary);
  std::string contenido;
  try {
    contenido.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
  return SplitLines(contenido);
}

namespace {
bool EsSeccion(const std::string& linea, const std::string& seccion) {
  const std::string t = Trim(linea);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']' &&
         SameText(Trim(t.substr(1, t.size() - 2)), seccion);
}
bool EsCabecera(const std::string& linea) {
  const std::string t = Trim(linea);
  return !t.empty() && t.front() == '[';
}
// The value when the line holds the key, else false. As the Windows reader, the key and the
// value lose the blanks around them ("Usuario = norvo" is the user "norvo").
bool ValorDe(const std::string& linea, const std::string& clave, std::string& valor) {
  const size_t p = linea.find('=');
  if (p == std::string::npos || !SameText(Trim(linea.substr(0, p)), clave)) return false;
  valor = Trim(linea.substr(p + 1));
  return true;
}
}  // namespace

std::string TIniFile::ReadString(const std::string& seccion, const std::string& clave,
                                 const std::string& omision) const {
  bool dentro = false;
  // Lines before the first header belong to no section and never match. A section named twice is
  // searched in each copy, and the first matching key wins.
  for (const auto& l : Leer()) {
    if (EsCabecera(l)) {
      dentro = EsSeccion(l, seccion);
      continue;
    }
    std::string v;
    if (dentro && ValorDe(l, clave, v)) return v;
  }
  return omision;
}

std::vector<std::string> TIniFile::ReadSectionLines(const std::string& seccion) const {
  std::vector<std::string> r;
  bool dentro = false;
  for (const auto& l : Leer()) {
    if (EsCabecera(l)) {
      dentro = EsSeccion(l, seccion);
      continue;
    }
    // Lines come back as written, untrimmed; only blank ones are dropped.
    if (dentro && !Trim(l).empty()) r.push_back(l);
  }
  return r;
}

int TIniFile::ReadInteger(const std::string& seccion, const std::string& clave, int omision) const {
  long long v = 0;
  // An empty or non-numeric value gives omision.
  return TryStrToInt(ReadString(seccion, clave, ""), v) ? static_cast<int>(v) : omision;
}

void TIniFile::WriteString(const std::string& seccion, const std::string& clave,
                           const std::string& valor) {
  std::vector<std::string> lineas = Leer();
  int inicio = -1, fin = static_cast<int>(lineas.size());
  for (int i = 0; i < static_cast<int>(lineas.size()); ++i) {
    // Only the first section with this name is edited; fin stays at the end of the file when that
    // section is the last one.
    if (inicio < 0 && EsSeccion(lineas[i], seccion)) {
      inicio = i;
    } else if (inicio >= 0 && EsCabecera(lineas[i])) {
      fin = i;
      break;
    }
  }
  const std::string nueva = clave + "=" + valor;
  if (inicio < 0) {
    // A blank line separates the new section from the text before it.
    if (!lineas.empty() && !Trim(lineas.back()).empty()) lineas.push_back("");
    lineas.push_back("[" + seccion + "]");
    lineas.push_back(nueva);
  } else {
    bool hecho = false;
    int ultima = inicio;
    for (int i = inicio + 1; i < fin; ++i) {
      std::string v;
      if (ValorDe(lineas[i], clave, v)) {
        // "Usuario = norvo" set to "ana" becomes "Usuario =ana": the text up to and including '='
        // is kept and the new value replaces the rest.
        lineas[i] =
            lineas[i].substr(0, lineas[i].find('=') + 1) + valor;  // keeps the key as written
        hecho = true;
        break;
      }
      // ultima tracks the last non-blank line, so a new key goes after it and before any blank
      // lines that close the section.
      if (!Trim(lineas[i]).empty()) ultima = i;
    }
    if (!hecho) lineas.insert(lineas.begin() + ultima + 1, nueva);
  }
  std::string texto;
  for (const auto& l : lineas) texto += l + "\r\n";
  // Whole or not at all: a full disk never leaves half the settings. An INI that is a link
  // stays one: its target is written.
  std::error_code ec;
  const std::string ruta =
      fs::is_symlink(ruta_, ec) ? fs::weakly_canonical(ruta_, ec).string() : ruta_;
  // When the link cannot be resolved and ec is set, the write goes to ruta_ itself.
  if (fid::common::EscribirArchivoNuevo(ec ? ruta_ : ruta, texto, fid::common::TReemplazo::kSi) !=
      0)
    throw std::runtime_error("No se pudo escribir el archivo " + ruta_);
}

void TIniFile::WriteInteger(const std::string& seccion, const std::string& clave, int valor) {
  WriteString(seccion, clave, std::to_string(valor));
}

std::string RutaIniDelPrograma() {
  return CarpetaDeArchivos(TArchivosDe::Configuracion) + NombreDelEjecutable() + ".ini";
}
