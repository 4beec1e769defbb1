/*
 * Builds SQL literals: backslash-escaped MySQL strings with optional LIKE escaping, truncated
 * quoted strings, per-connection quote doubling, and quoted date and date-time values.
 */
#include "db/NvoTextoSQL.h"

#include <algorithm>

#include "common/NvoTexto.h"

std::string EscapaSQL(const std::string& texto, bool paraLike) {
  std::string r;
  r.reserve(texto.size() + 8);
  for (char c : texto) {
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '\0':
        r += "\\0";
        break;
      case '\b':
        r += "\\b";
        break;
      case '\t':
        r += "\\t";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case 26:
        r += "\\Z";
        break;
      case '"':
        r += "\\\"";
        break;
      case '\'':
        r += "\\'";
        break;
      // The LIKE wildcards are escaped only when paraLike is set; otherwise they pass through
      // unchanged.
      case '%':
        r += paraLike ? "\\%" : "%";
        break;
      case '_':
        r += paraLike ? "\\_" : "_";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string CadenaSQL(const std::string& texto, int maximo) {
  std::string r = EscapaSQL(texto, false);
  // The limit is tested on the unescaped length but cuts the escaped text to maximo - 2 characters
  // plus ".."; e.g. maximo 10 on a 15-character text keeps 8. A maximo of 0 or less never cuts.
  if (maximo > 0 && static_cast<int>(texto.size()) > maximo)
    r = r.substr(0, static_cast<size_t>(std::max(0, maximo - 2))) + "..";
  return "'" + r + "'";
}

std::string LiteralTexto(const TZConnection* conexion, const std::string& texto) {
  std::string t = ReplaceAll(texto, "'", "''");
  // Quotes are doubled for every server; backslashes are doubled only on MySQL.
  if (conexion != nullptr && conexion->EsMySQL()) t = ReplaceAll(t, "\\", "\\\\");
  return "'" + t + "'";
}

std::string FechaHoraSQL(TDateTime fecha) {
  return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", fecha) + "'";
}

std::string FechaSQL(TDateTime fecha) { return "'" + FormatDateTime("yyyy-mm-dd", fecha) + "'"; }
