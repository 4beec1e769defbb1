/*
 * Compiles a text record filter, such as Nombre LIKE 'A%' AND Edad >= 18, into a predicate over a
 * TDataSet. Tokens splits the text into names, quoted texts, numbers, comparison operators and
 * parentheses, and always ends the list with a Fin token. TLector parses these by recursive
 * descent, with OR binding looser than AND and AND looser than NOT, and builds nested lambdas.
 * Field names are resolved to field indexes once, at compile time, so the predicate reads each
 * record by index. Every syntax error throws EDatabaseError carrying a one-based position.
 */
#include "db/NvoFiltroTexto.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TPrueba = std::function<bool(TDataSet&)>;

// A token's class, its text and its zero-based start in the filter text. Texto tokens hold the
// literal without its quotes and with each doubled quote folded into one.
struct TToken {
  enum TClase { Fin, Nombre, Texto, Numero, Operador, Abre, Cierra } clase = Fin;
  std::string texto;
  size_t posicion = 0;
};

std::string Mayusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Token positions are zero-based, so one is added for the message.
[[noreturn]] void ErrorEn(size_t posicion, const std::string& que) {
  throw EDatabaseError("Error en el filtro, posición " + std::to_string(posicion + 1) + ": " + que);
}

std::vector<TToken> Tokens(const std::string& s) {
  std::vector<TToken> r;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    TToken t;
    t.posicion = i;
    // A name starts with a letter, an underscore or a byte of 0x80 or above, and may go on with
    // digits too.
    if (std::isalpha(c) || c == '_' || c >= 0x80) {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                              static_cast<unsigned char>(s[j]) >= 0x80))
        ++j;
      t.clase = TToken::Nombre;
      t.texto = s.substr(i, j - i);
      i = j;
    } else if (c == '[') {
      const size_t j = s.find(']', i);
      if (j == std::string::npos) ErrorEn(i, "falta ]");
      t.clase = TToken::Nombre;
      t.texto = s.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (c == '\'') {
      // '' inside a literal is one quote.
      std::string v;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) ErrorEn(i, "texto sin cerrar");
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            v += '\'';
            ++j;
            continue;
          }
          break;
        }
        v += s[j];
      }
      t.clase = TToken::Texto;
      t.texto = v;
      i = j + 1;
    } else if (std::isdigit(c) || ((c == '-' || c == '.') && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i + 1;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      t.clase = TToken::Numero;
      t.texto = s.substr(i, j - i);
      i = j;
    } else if (c == '(' || c == ')') {
      t.clase = c == '(' ? TToken::Abre : TToken::Cierra;
      t.texto = std::string(1, static_cast<char>(c));
      ++i;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      size_t j = i + 1;
      // A second character is taken when '=' follows, or when '>' follows '<'. A lone '!' is
      // rejected.
      if (j < s.size() && (s[j] == '=' || (c == '<' && s[j] == '>'))) ++j;
      t.clase = TToken::Operador;
      t.texto = s.substr(i, j - i);
      if (t.texto == "!") ErrorEn(i, "operador desconocido !");
      i = j;
    } else {
      ErrorEn(i, std::string("carácter inesperado ") + static_cast<char>(c));
    }
    r.push_back(t);
  }
  TToken fin;
  fin.posicion = s.size();
  // The Fin token, placed at the text's length, lets the parser read t_[i_] with no bounds check.
  // It also gives end-of-text errors a position.
  r.push_back(fin);
  return r;
}

// Matches like SQL LIKE, comparing bytes without regard to case. '%' matches any run of
// characters, including none, by trying every later position recursively; '_' matches exactly one
// character. Example: pattern 'a%c' against 'ABC': 'a' matches 'A', then '%' tries k=1, where 'c'
// fails against 'B', and k=2, where 'c' matches 'C' and the text ends, so the result is true.
bool Como(const std::string& texto, const std::string& patron, size_t i = 0, size_t j = 0) {
  for (; j < patron.size(); ++j) {
    if (patron[j] == '%') {
      for (size_t k = i; k <= texto.size(); ++k)
        if (Como(texto, patron, k, j + 1)) return true;
      return false;
    }
    if (i >= texto.size()) return false;
    if (patron[j] != '_' && std::toupper(static_cast<unsigned char>(patron[j])) !=
                                std::toupper(static_cast<unsigned char>(texto[i])))
      return false;
    ++i;
  }
  // The whole text must be used up, so 'AB' does not match 'A'.
  return i == texto.size();
}

class TLector {
 public:
  // i_ indexes the current token. Each rule below consumes the tokens it recognises and returns
  // the predicate for them.
  TLector(TDataSet& ds, std::vector<TToken> tokens) : ds_(ds), t_(std::move(tokens)) {}

  TPrueba Todo() {
    TPrueba p = O();
    // Anything left before Fin, such as a stray ')', is an error.
    if (t_[i_].clase != TToken::Fin) ErrorEn(t_[i_].posicion, "sobra '" + t_[i_].texto + "'");
    return p;
  }

 private:
  // Keywords compare without regard to case and are consumed only when they match.
  bool Palabra(const char* p) {
    if (t_[i_].clase == TToken::Nombre && Mayusculas(t_[i_].texto) == p) {
      ++i_;
      return true;
    }
    return false;
  }

  TPrueba O() {
    TPrueba a = Y();
    while (Palabra("OR")) {
      TPrueba b = Y();
      // The sub-predicates are captured by value, so the result does not refer to the parser.
      // Because || short-circuits, b is not evaluated for a record where a holds.
      a = [a, b](TDataSet& d) { return a(d) || b(d); };
    }
    return a;
  }

  TPrueba Y() {
    TPrueba a = No();
    while (Palabra("AND")) {
      TPrueba b = No();
      a = [a, b](TDataSet& d) { return a(d) && b(d); };
    }
    return a;
  }

  // NOT applies recursively, so NOT NOT x is x. A parenthesised group starts again at the OR
  // level.
  TPrueba No() {
    if (Palabra("NOT")) {
      TPrueba a = No();
      return [a](TDataSet& d) { return !a(d); };
    }
    if (t_[i_].clase == TToken::Abre) {
      ++i_;
      TPrueba a = O();
      if (t_[i_].clase != TToken::Cierra) ErrorEn(t_[i_].posicion, "falta )");
      ++i_;
      return a;
    }
    return Comparacion();
  }

  TPrueba Comparacion() {
    const TToken campo = t_[i_];
    if (campo.clase != TToken::Nombre) ErrorEn(campo.posicion, "se esperaba un campo");
    // An unknown field is rejected at compile time. indice ties the predicate to this dataset's
    // field order.
    TField* f = ds_.FindField(campo.texto);
    if (f == nullptr) ErrorEn(campo.posicion, "no existe el campo " + campo.texto);
    const int indice = f->Index();
    ++i_;
    if (Palabra("IS")) {
      const bool no = Palabra("NOT");
      if (!Palabra("NULL")) ErrorEn(t_[i_].posicion, "se esperaba NULL");
      // IS NULL holds for a NULL field, and IS NOT NULL inverts that through no.
      return [indice, no](TDataSet& d) { return d.Fields(indice).IsNull() != no; };
    }
    const bool no = Palabra("NOT");
    if (Palabra("LIKE")) {
      if (t_[i_].clase != TToken::Texto) ErrorEn(t_[i_].posicion, "se esperaba un texto");
      const std::string patron = t_[i_++].texto;
      return [indice, patron, no](TDataSet& d) {
        TField& c = d.Fields(indice);
        // A NULL field satisfies neither LIKE nor NOT LIKE.
        return !c.IsNull() && Como(c.AsString(), patron) != no;
      };
    }
    // NOT is accepted here only before LIKE.
    if (no) ErrorEn(t_[i_].posicion, "se esperaba LIKE");
    if (t_[i_].clase != TToken::Operador)
      ErrorEn(t_[i_].posicion, "se esperaba un operador de comparación");
    std::string op = t_[i_++].texto;
    // '!=' becomes '<>' so that cumple needs one case for inequality.
    if (op == "!=") op = "<>";
    const TToken valor = t_[i_];
    if (valor.clase != TToken::Texto && valor.clase != TToken::Numero)
      ErrorEn(valor.posicion, "se esperaba un valor");
    ++i_;
    const bool numerico = valor.clase == TToken::Numero;
    const double numero = numerico ? std::atof(valor.texto.c_str()) : 0;
    const std::string texto = valor.texto;
    auto cumple = [op](int cmp) {
      if (op == "=") return cmp == 0;
      if (op == "<>") return cmp != 0;
      if (op == "<") return cmp < 0;
      if (op == ">") return cmp > 0;
      if (op == "<=") return cmp <= 0;
      return cmp >= 0;
    };
    return [indice, numerico, numero, texto, cumple](TDataSet& d) {
      TField& c = d.Fields(indice);
      // A NULL field fails every comparison, including <>.
      if (c.IsNull()) return false;
      int cmp;
      // A numeric literal is compared as a number unless the field holds text, in which case both
      // are compared as strings. For example, a numeric field 10 against 9 gives cmp 1, but the
      // text '10' against '9' compares negative.
      if (numerico && !std::holds_alternative<TTexto>(c.Value())) {
        const double v = c.AsFloat();
        cmp = v < numero ? -1 : (v > numero ? 1 : 0);
      } else {
        const std::string v = c.AsString();
        cmp = v.compare(texto);
      }
      return cumple(cmp);
    };
  }

  TDataSet& ds_;
  std::vector<TToken> t_;
  size_t i_ = 0;
};

}  // namespace

std::function<bool(TDataSet&)> CompilaFiltro(TDataSet& ds, const std::string& texto) {
  std::vector<TToken> t = Tokens(texto);
  // Only the Fin token means blank text, and the filter then accepts every record.
  if (t.size() == 1) return [](TDataSet&) { return true; };
  return TLector(ds, std::move(t)).Todo();
}

void PonerFiltroTexto(TDataSet& ds, const std::string& texto) {
  // Compilation runs before SetFilter, so a filter error throws and leaves the dataset untouched
  // by this call.
  ds.SetFilter(CompilaFiltro(ds, texto), texto);
}
