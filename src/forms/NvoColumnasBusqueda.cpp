/*
 * Lists the names of a SQL SELECT's output columns. GetSearchColumns isolates the column list,
 * PartirEnComas splits it at top-level commas, and each piece yields its alias after the last " AS
 * " or else the expression itself. When the query wraps another as "SELECT * FROM (...)", the
 * inner query's list is read instead, and each name loses its qualifier up to the first dot.
 */
#include "forms/NvoColumnasBusqueda.h"

#include "common/NvoTexto.h"

namespace {

// Case-insensitive search of an ASCII word from a position.
size_t Buscar(const std::string& texto, const std::string& palabra, size_t desde = 0) {
  const std::string t = UpperCase(texto);
  return t.find(UpperCase(palabra), desde);
}

size_t BuscarUltimo(const std::string& texto, const std::string& palabra) {
  return UpperCase(texto).rfind(UpperCase(palabra));
}

// The ")" that closes the "(" at `abre`, skipping quoted text; npos when none.
size_t CierreDe(const std::string& s, size_t abre) {
  int nivel = 0;
  char comilla = 0;
  // Starting on the "(" itself takes the level to 1, so the ")" that brings it back to 0 is the
  // match; inside quotes only the same quote character counts.
  for (size_t i = abre; i < s.size(); ++i) {
    const char c = s[i];
    if (comilla != 0) {
      if (c == comilla) comilla = 0;
    } else if (c == '\'' || c == '"') {
      comilla = c;
    } else if (c == '(') {
      ++nivel;
    } else if (c == ')' && --nivel == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// Pieces between the commas that stand outside parentheses and quoted text.
std::vector<std::string> PartirEnComas(const std::string& s) {
  std::vector<std::string> r;
  std::string actual;
  int nivel = 0;
  char comilla = 0;
  for (char c : s) {
    if (comilla != 0) {
      if (c == comilla) comilla = 0;
    } else if (c == '\'' || c == '"') {
      comilla = c;
    } else if (c == '(') {
      ++nivel;
    } else if (c == ')') {
      --nivel;
    } else if (c == ',' && nivel <= 0) {
      r.push_back(actual);
      actual.clear();
      continue;
    }
    actual += c;
  }
  // The last piece is always pushed, so "a," gives "a" and "", and empty input gives one empty
  // piece; the caller drops the empty ones.
  r.push_back(actual);
  return r;
}

}  // namespace

std::vector<std::string> GetSearchColumns(const std::string& sql) {
  std::string texto = sql;
  const bool interna = UpperCase(sql.substr(0, 15)) == "SELECT * FROM (";
  if (interna) {
    // Searching from position 1 skips the outer SELECT. The nearest "(" before the inner one and
    // that bracket's ")" bound the inner query, and when either is missing the text is empty and
    // no columns come back.
    const size_t select = Buscar(sql, "SELECT", 1);
    const size_t abre = select == std::string::npos ? std::string::npos : sql.rfind('(', select);
    const size_t cierra = abre == std::string::npos ? std::string::npos : CierreDe(sql, abre);
    texto = cierra == std::string::npos ? "" : Trim(sql.substr(select, cierra - select));
  }
  std::vector<std::string> r;
  const size_t select = Buscar(texto, "SELECT ");
  if (select == std::string::npos) return r;
  // 7 is the length of "SELECT "; the list runs to the first "FROM " after it, or to the end of
  // the text.
  const size_t desde = select + 7;
  const size_t from = Buscar(texto, "FROM ", desde);
  std::string lista =
      Trim(texto.substr(desde, from == std::string::npos ? std::string::npos : from - desde));
  if (StartsText("DISTINCT", lista)) lista = lista.substr(8);
  for (const std::string& pieza : PartirEnComas(lista)) {
    const std::string p = Trim(pieza);
    if (p.empty()) continue;
    // E.g. "COUNT(x, y) AS n" gives "n", and "t.a" inside a wrapped query gives "a".
    const size_t as = BuscarUltimo(p, " AS ");
    std::string nombre = as == std::string::npos ? p : Trim(p.substr(as + 4));
    if (interna) {
      const size_t punto = nombre.find('.');
      if (punto != std::string::npos) nombre = Trim(nombre.substr(punto + 1));
    }
    if (!nombre.empty()) r.push_back(nombre);
  }
  return r;
}
