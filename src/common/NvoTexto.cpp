/*
 * Text helpers over std::string that treat text as single bytes: case changes and case-free
 * comparisons touch only ASCII letters, so UTF-8 multibyte bytes pass through unchanged. The
 * higher helpers are built on the lower ones: SameText, StartsText and EnLista compare uppercased
 * copies, and Trim is used throughout to drop blanks. ComparaVersiones walks dotted versions part
 * by part, comparing numbers as numbers and other parts as uppercased text.
 */
#include "common/NvoTexto.h"

#include <cerrno>
#include <cstdlib>

#include "common/NvoAsercion.h"

namespace {
// Every byte up to and including space counts as blank, control characters too; bytes from 0x80 up
// do not, because of the unsigned cast.
bool EsBlanco(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Only ASCII letters shift by 32; every other byte is returned as it is.
char Mayus(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Minus(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && EsBlanco(s[i])) ++i;
  return s.substr(i);
}

std::string TrimRight(const std::string& s) {
  size_t j = s.size();
  while (j > 0 && EsBlanco(s[j - 1])) --j;
  return s.substr(0, j);
}

std::string Trim(const std::string& s) { return TrimRight(TrimLeft(s)); }

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = Mayus(c);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = Minus(c);
  return r;
}

bool SameText(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

bool StartsText(const std::string& p, const std::string& s) {
  // The prefix comes first: StartsText("ab", "ABC") is true.
  return s.size() >= p.size() && SameText(s.substr(0, p.size()), p);
}

std::string ReplaceAll(std::string s, const std::string& de, const std::string& a) {
  if (de.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(de, pos)) != std::string::npos) {
    s.replace(pos, de.size(), a);
    // Moving past the inserted text stops a replacement that contains `de` from being replaced
    // again: ReplaceAll("aa", "a", "aa") gives "aaaa".
    pos += a.size();
  }
  return s;
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> r;
  std::string actual;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n') {
      r.push_back(actual);
      actual.clear();
      // CR LF counts as one break; a lone CR or a lone LF also counts as one break.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      actual += c;
    }
  }
  // A trailing break adds no empty last line: "a\n" gives {"a"}, "a\n\n" gives {"a", ""}, and
  // empty input gives no lines.
  if (!actual.empty()) r.push_back(actual);
  return r;
}

std::string JoinLines(const std::vector<std::string>& lineas, const std::string& sep) {
  std::string r;
  for (size_t i = 0; i < lineas.size(); ++i) {
    if (i) r += sep;
    r += lineas[i];
  }
  return r;
}

bool TryStrToInt(const std::string& s, long long& valor) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  errno = 0;
  char* fin = nullptr;
  const long long v = std::strtoll(t.c_str(), &fin, 10);
  // The whole trimmed text must be a base-10 number: " 42 " gives 42, "4x" fails, and overflow
  // fails through ERANGE; `valor` is untouched on failure.
  if (errno != 0 || fin == nullptr || *fin != '\0') return false;
  valor = v;
  return true;
}

bool EnLista(const std::string& valor, const std::string& sep, const std::string& lista,
             bool recortar, bool sensible) {
  auto norm = [&](std::string s) {
    if (!sensible) s = UpperCase(s);
    if (recortar) s = Trim(s);
    return s;
  };
  // An empty list matches nothing, not even an empty value.
  if (lista.empty()) return false;
  const std::string v = norm(valor);
  const std::string l = sensible ? lista : UpperCase(lista);
  // With an empty separator, or one not found in the list, the whole list is a single entry.
  if (sep.empty() || l.find(sensible ? sep : UpperCase(sep)) == std::string::npos)
    return norm(l) == v;
  const std::string s = sensible ? sep : UpperCase(sep);
  size_t inicio = 0;
  while (true) {
    const size_t p = l.find(s, inicio);
    // The last entry runs to the end, and empty entries between adjacent separators are compared
    // too: "a;;b" holds "".
    const std::string entrada = l.substr(inicio, p == std::string::npos ? std::string::npos
                                                                        : p - inicio);
    if (norm(entrada) == v) return true;
    if (p == std::string::npos) return false;
    inicio = p + s.size();
  }
}

bool SoloDigitos(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Capitaliza(const std::string& s, bool minusculasPrimero, bool cadaPalabra) {
  std::string r = minusculasPrimero ? LowerCase(s) : s;
  if (r.empty()) return r;
  // With cadaPalabra, a letter after a space, parenthesis, comma or period is raised too: "juan
  // perez" gives "Juan Perez".
  r[0] = Mayus(r[0]);
  if (cadaPalabra)
    for (size_t i = 1; i < r.size(); ++i) {
      const char p = r[i - 1];
      if (p == ' ' || p == '(' || p == ')' || p == ',' || p == '.') r[i] = Mayus(r[i]);
    }
  return r;
}

void SeparaPorDelimitadores(const std::string& texto, const std::vector<std::string>& delims,
                            std::vector<std::string>* lista) {
  Asercion(lista != nullptr, "SeparaPorDelimitadores: la lista no fue asignada");
  std::string resto = Trim(texto);
  while (!resto.empty()) {
    size_t mejor = std::string::npos;
    size_t largo = 0;
    for (const std::string& d : delims) {
      if (d.empty()) continue;
      const size_t p = resto.find(d);
      // The earliest delimiter wins; at the same position the first one in `delims` wins, because
      // the comparison is strict.
      if (p != std::string::npos && (mejor == std::string::npos || p < mejor)) {
        mejor = p;
        largo = d.size();
      }
    }
    if (mejor == std::string::npos) {
      lista->push_back(Trim(resto));
      resto.clear();
    } else {
      // ",a" with {","} gives {"", "a"}, but a trailing delimiter adds nothing: "a," gives {"a"}.
      lista->push_back(Trim(resto.substr(0, mejor)));
      resto = Trim(resto.substr(mejor + largo));
    }
  }
}

// Returns 1, -1 or 0 for va newer, older or equal; `partes` limits how many dotted parts are
// compared (0 or less: no limit).
int ComparaVersiones(const std::string& va, const std::string& vb, int partes) {
  std::string a = UpperCase(Trim(va));
  std::string b = UpperCase(Trim(vb));
  if (a == b) return 0;
  auto siguiente = [](std::string& t) {
    const size_t p = t.find('.');
    std::string parte;
    if (p == std::string::npos) {
      parte = Trim(t);
      t.clear();
    } else {
      parte = Trim(t.substr(0, p));
      t = Trim(t.substr(p + 1));
    }
    return parte;
  };
  int resultado = 0;
  int pasos = 0;
  do {
    const std::string pa = siguiente(a);
    const std::string pb = siguiente(b);
    ++pasos;
    // Numeric parts compare as numbers, so "10" is above "9"; any other part compares as
    // uppercased text.
    if (SoloDigitos(pa) && SoloDigitos(pb)) {
      const long long d = std::stoll(pa) - std::stoll(pb);
      resultado = d > 0 ? 1 : (d < 0 ? -1 : 0);
    } else {
      const int c = pa.compare(pb);
      resultado = c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
  } while (resultado == 0 && !a.empty() && !b.empty() && (partes <= 0 || pasos < partes));
  // With a limit and fewer parts compared, the side with parts left is newer: "1.2" against
  // "1.2.1" with partes 3 gives -1, but 0 with no limit.
  if (resultado == 0 && partes > 0 && pasos < partes) {
    if (!a.empty()) return 1;
    if (!b.empty()) return -1;
    return 0;
  }
  return resultado;
}

bool ParentesisBalanceados(const std::string& s) {
  long abre = 0, cierra = 0;
  // Only the counts are compared, not the order, so ")(" counts as balanced.
  for (char c : s) {
    if (c == '(') ++abre;
    if (c == ')') ++cierra;
  }
  return abre == cierra;
}

std::string UltimoSegmento(const std::string& s) {
  const size_t p = s.rfind('/');
  return p == std::string::npos ? s : s.substr(p + 1);
}

std::string NombreSinExtension(const std::string& ruta) {
  // Both "/" and "\" separate folders: "C:\a\b.txt" gives "b", and ".bashrc" gives empty.
  const size_t barra = ruta.find_last_of("/\\");
  std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  const size_t punto = nombre.rfind('.');
  if (punto != std::string::npos) nombre.erase(punto);
  return nombre;
}
