/*
 * Splits SQL definition text into words and parenthesised parts for the schema readers and the
 * reviser.
 */
#include "NvoPalabrasSQL.h"

namespace nvo_sql {

// Each step trims t and cuts one word off it. When t runs out, w keeps the last word found, so
// Palabra("CREATE TABLE x", 5) gives x.
std::string Palabra(std::string t, int n) {
  std::string w;
  for (int i = 0; i < n; ++i) {
    t = Trim(t);
    if (t.empty()) break;
    const size_t p = t.find_first_of(" \t\r\n");
    w = p == std::string::npos ? t : t.substr(0, p);
    t = p == std::string::npos ? "" : t.substr(p + 1);
  }
  // The two-byte kAcento sequence is stripped whole. Otherwise at most one quote, backtick or
  // comma goes from each end.
  static const std::string kAcento = "\xC2\xB4";
  auto quitable = [](const std::string& s, bool alInicio) -> size_t {
    if (s.empty()) return 0;
    if (alInicio ? Empieza(s, kAcento) : s.size() >= 2 && s.compare(s.size() - 2, 2, kAcento) == 0)
      return 2;
    const char c = alInicio ? s.front() : s.back();
    return c == '`' || c == '\'' || c == '"' || c == ',' ? 1 : 0;
  };
  w.erase(0, quitable(w, true));
  w.erase(w.size() - quitable(w, false));
  return w;
}

std::string EntreParentesis(const std::string& s, size_t desde) {
  const size_t a = s.find('(', desde);
  if (a == std::string::npos) return "";
  // Without a closing parenthesis, everything after the opening one is taken.
  const size_t b = s.find(')', a + 1);
  return Trim(s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
}

}  // namespace nvo_sql
