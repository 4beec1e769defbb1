/*
 * Formats error messages as bullet lines and collects them. FormateaError puts "- " before the
 * first line, indents the rest by two blanks, capitalises each line and ends it with a period.
 * AgregaError, AgregaLinea and UneLineas format each message before adding it, and join lines with
 * CRLF.
 */
#include "db/NvoFormatoErrores.h"

#include "common/NvoTexto.h"

std::string FormateaError(const std::string& texto, bool forzar) {
  const std::string t = Trim(texto);
  if (t.empty()) return "";
  std::vector<std::string> lineas = SplitLines(t);
  for (size_t i = 0; i < lineas.size(); ++i) {
    std::string& l = lineas[i];
    // Only the first letter changes: paths are case-sensitive here and must be shown as they are.
    if (i == 0) {
      // Without forzar, a line that already carries its prefix is kept as it is.
      if (forzar || l.rfind("- ", 0) != 0) l = "- " + Capitaliza(TrimLeft(l), false, false);
    } else if (!l.empty()) {
      if (forzar || l.rfind("  ", 0) != 0) l = "  " + Capitaliza(TrimLeft(l), false, false);
    }
    // A line already ending in '.' or ':' gets no extra period unless forzar is set.
    if (!l.empty() && (forzar || (l.back() != '.' && l.back() != ':'))) l = TrimRight(l) + ".";
  }
  return Trim(JoinLines(lineas, "\r\n"));
}

void AgregaError(TStringList& lista, const std::string& mensaje) {
  const std::string f = FormateaError(mensaje, false);
  // Duplicates are detected after formatting, so two wordings that format alike are added once.
  for (const auto& l : lista)
    if (l == f) return;
  lista.push_back(f);
}

void AgregaLinea(const std::string& mensaje, std::string& texto, bool alInicio) {
  const std::string f = FormateaError(mensaje, false);
  if (alInicio)
    texto = f + (texto.empty() ? "" : "\r\n") + texto;
  else
    texto = texto + (texto.empty() ? "" : "\r\n") + f;
}

void UneLineas(const TStringList& lineas, std::string& texto) {
  for (const auto& l : lineas) {
    if (!texto.empty()) texto += "\r\n";
    // A line starting with \* is added verbatim, without the marker and without formatting.
    if (l.rfind("\\*", 0) == 0)
      texto += l.substr(2);
    else
      texto += FormateaError(l, false);
  }
}
