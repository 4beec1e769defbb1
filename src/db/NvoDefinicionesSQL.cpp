/*
 * Builds MySQL CREATE TABLE statements line by line in a TDBObjectDefinition and checks SQL text
 * for UNION. IniciarTabla opens the statement and adds standard columns chosen by bit flags,
 * AgregarColumnaConIndice adds a column together with its index, and TerminarTabla fixes the
 * commas, closes the column list and adds default COLLATE and ENGINE options. Lines are usually
 * added with trailing commas, and TerminarTabla must run last to turn them into a valid statement.
 */
#include "db/NvoDefinicionesSQL.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "NvoPalabrasSQL.h"
#include "db/NvoDataSet.h"
#include "diag/NvoDebugUtils.h"

using nvo_sql::Contiene;
using nvo_sql::Empieza;
using nvo_sql::Palabra;
using nvo_sql::SinComaFinal;

void LimpiarDefinicion(TDBObjectDefinition& d) { d = TDBObjectDefinition(); }

void IniciarTabla(TDBObjectDefinition& d, const std::string& tabla, int estandar, bool temporal) {
  LimpiarDefinicion(d);
  d.Tipo = otTabla;
  d.Nombre = tabla;
  // TEMPORARY is left out when ModoDebug() is true.
  d.Add(std::string("CREATE") + (temporal && !ModoDebug() ? " TEMPORARY" : "") + " TABLE " + tabla +
        " (");
  AgregarColumnasEstandar(d, estandar);
}

// Adds the lines for each flag set in estandar, in the table's fixed order. A line already
// present, compared trimmed and ignoring case, is not added again.
void AgregarColumnasEstandar(TDBObjectDefinition& d, int estandar) {
  static const std::pair<int, const char*> kLineas[] = {
      {ceID, "ID int(11) NOT NULL auto_increment,"},
      {ceLlavePrimaria, "PRIMARY KEY  (ID),"},
      {ceTS, "TS TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"},
      {ceBorrado, "Borrado TINYINT(1) UNSIGNED DEFAULT 0,"},
      {ceExtra, "Extra BLOB NULL,"},
  };
  for (const auto& [bit, texto] : kLineas) {
    if ((estandar & bit) == 0) continue;
    const std::string linea = texto;  // clang 14 lambdas cannot capture a structured binding
    const bool esta = std::any_of(d.Lineas.begin(), d.Lineas.end(),
                                  [&](const std::string& l) { return SameText(Trim(l), linea); });
    if (!esta) d.Add(linea);
  }
}

// The column line gets a trailing comma if it lacks one, and backticks are stripped for the index
// name. For example, "`Fecha`", "DATE" and type 1 add "`Fecha` DATE," and "UNIQUE INDEX
// IDXFecha(Fecha),". A type outside 0..3 gives a plain INDEX. Returns the index line's position.
int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columna,
                            const std::string& definicion, int tipoIndice) {
  std::string linea = columna + " " + definicion;
  if (TrimRight(linea).empty() || TrimRight(linea).back() != ',') linea += ",";
  d.Add(linea);
  std::string nombre = columna;
  if (nombre.size() >= 2 && nombre.front() == '`' && nombre.back() == '`')
    nombre = nombre.substr(1, nombre.size() - 2);
  static const char* const kTipos[] = {"", "UNIQUE ", "FULLTEXT ", "SPATIAL "};
  const char* tipo = tipoIndice >= 0 && tipoIndice <= 3 ? kTipos[tipoIndice] : "";
  d.Add(std::string(tipo) + "INDEX IDX" + nombre + "(" + nombre + "),");
  return static_cast<int>(d.Lineas.size()) - 1;
}

// Splits at the first space into name and definition; text with no space adds nothing and returns
// -1.
int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columnaYDefinicion,
                            int tipoIndice) {
  const std::string t = Trim(columnaYDefinicion);
  const size_t p = t.find(' ');
  if (p == std::string::npos) return -1;
  return AgregarColumnaConIndice(d, t.substr(0, p), t.substr(p + 1), tipoIndice);
}

// For example, "CREATE TABLE t (", "ID int(11) NOT NULL auto_increment,", "PRIMARY KEY  (ID)," is
// unbalanced, so no closing line is found. The last line loses its comma, ")" is appended, and
// then COLLATE and ENGINE are added. A closing line is searched for only when the parentheses
// balance, because the open "(" of CREATE would otherwise be matched by a column's own ")".
void TerminarTabla(TDBObjectDefinition& d) {
  auto& L = d.Lineas;
  int cierre = -1;
  if (ParentesisBalanceados(d.Texto()))
    for (int i = static_cast<int>(L.size()) - 1; i >= 0; --i)
      if (Contiene(L[i], ")")) {
        cierre = i;
        break;
      }
  auto esOpcion = [](const std::string& l) {
    const std::string u = UpperCase(Trim(l));
    return Empieza(u, "COLLATE=") || Empieza(u, "ENGINE=");
  };
  // Every line except the CREATE line, the closing line and the options gets a trailing comma, so
  // that exactly one comma can then be removed.
  for (int i = 0; i < static_cast<int>(L.size()); ++i) {
    const std::string u = UpperCase(Trim(L[i]));
    if (Empieza(u, "CREATE") || i == cierre || esOpcion(L[i])) continue;
    const std::string sinBlancos = TrimRight(L[i]);
    if (sinBlancos.empty() || sinBlancos.back() != ',') L[i] = sinBlancos + ",";
  }
  int primeraOpcion = -1;
  for (int i = 0; i < static_cast<int>(L.size()); ++i)
    if (esOpcion(L[i])) {
      primeraOpcion = i;
      break;
    }
  // The last column is the line before the options or the closing ")". If the closing line also
  // holds text, no comma is removed.
  int ultima = -1;
  if (cierre < 0)
    ultima = primeraOpcion >= 0 ? primeraOpcion - 1 : static_cast<int>(L.size()) - 1;
  else if (Trim(L[cierre]) == ")")
    ultima = cierre - 1;
  if (ultima >= 0 && !Empieza(UpperCase(Trim(L[ultima])), "CREATE"))
    L[ultima] = SinComaFinal(Trim(L[ultima]));
  if (cierre < 0) {
    if (primeraOpcion >= 0)
      L.insert(L.begin() + primeraOpcion, ")");
    else
      L.push_back(")");
  }
  auto hay = [&](const char* prefijo) {
    return std::any_of(L.begin(), L.end(),
                       [&](const std::string& l) { return Empieza(UpperCase(Trim(l)), prefijo); });
  };
  if (!hay("COLLATE=")) L.push_back("COLLATE='utf8_general_ci'");
  if (!hay("ENGINE=")) L.push_back("ENGINE=MyISAM;");
}

// Finds the first UNION standing as a whole word, then requires it and each later occurrence to be
// followed by DISTINCT or ALL, as extracted by Palabra. Otherwise it throws, quoting the
// definition's first line.
void VerificarUnion(const TDBObjectDefinition& d) {
  const std::string u = UpperCase(JoinLines(d.Lineas, "\n"));
  auto letra = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  size_t p = u.find("UNION");
  while (p != std::string::npos) {
    const bool antes = p == 0 || !letra(u[p - 1]);
    const bool despues = p + 5 >= u.size() || !letra(u[p + 5]);
    if (antes && despues) break;
    p = u.find("UNION", p + 5);
  }
  for (; p != std::string::npos; p = u.find("UNION", p + 5)) {
    const std::string siguiente = Palabra(u.substr(p + 5), 1);
    if (siguiente != "DISTINCT" && siguiente != "ALL")
      throw EDatabaseError("UNION sin validar en definición SQL: " +
                           (d.Lineas.empty() ? std::string() : d.Lineas.front()));
  }
}
