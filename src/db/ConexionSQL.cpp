/*
 * Implements the database layer over two client libraries. A connection opens an SQLite file or a
 * MySQL server, chosen by its Protocol, runs SQL text, and turns each result into column
 * definitions plus rows of TValor. A query opens from that connection and writes its edits back as
 * generated INSERT, UPDATE and DELETE statements. MySQL sends every value as text, parsed by the
 * helpers in the anonymous namespace (dates and times as day counts); SQLite values are taken by
 * their storage type where it fits the column. Writing back needs every column that names a table
 * to name the same one.
 */
#include "db/ConexionSQL.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/NvoTexto.h"
#include "common/NvoWindows1252.h"

namespace {

// Reads up to `max` digits at s[i]; false when there are none.
bool Digitos(const char* s, size_t n, size_t& i, size_t max, long& v) {
  // Stops at the first non-digit, at `n`, or after `max` digits, accumulating in base 10:
  // "2024-03" with max 4 gives 2024 and leaves `i` on the '-'.
  const size_t inicio = i;
  v = 0;
  while (i < n && i - inicio < max && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return i > inicio;
}

// Seconds with their fraction, from "SS[.ffffff]".
double SegundosConFraccion(const char* s, size_t n, size_t& i) {
  // At most two digits of seconds, then each fraction digit at a falling scale: "07.25" gives 7 +
  // 0.2 + 0.05 = 7.25. Missing digits leave 0, since the result of Digitos is ignored.
  long seg = 0;
  Digitos(s, n, i, 2, seg);
  double r = static_cast<double>(seg);
  if (i < n && s[i] == '.') {
    ++i;
    double escala = 0.1;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      r += (s[i++] - '0') * escala;
      escala /= 10;
    }
  }
  return r;
}

// "HH:MM:SS[.ffffff]" at s[i] as a fraction of a day (hours may run past 24 in a TIME).
double LeerHora(const char* s, size_t n, size_t& i, size_t digitosHora) {
  // Colons are optional and a missing part stays 0. Example: "12:30:00" gives (43200 + 1800) /
  // 86400 ≈ 0.5208 before RedondeaMs.
  long h = 0, m = 0;
  Digitos(s, n, i, digitosHora, h);
  if (i < n && s[i] == ':') ++i;
  Digitos(s, n, i, 2, m);
  if (i < n && s[i] == ':') ++i;
  const double seg = SegundosConFraccion(s, n, i);
  return RedondeaMs((h * 3600.0 + m * 60.0 + seg) / 86400.0);
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.ffffff]" and "[-]HHH:MM:SS[.ffffff]" as day counts.
bool LeerFecha(const char* s, size_t n, TFieldType tipo, double& r) {
  // A TIME takes up to four hour digits and an optional minus, so "-25:00:00" gives -25/24 ≈
  // -1.0417. This branch always returns true, so unreadable text reads as 0 rather than NULL.
  size_t i = 0;
  if (tipo == TFieldType::ftTime) {
    const bool negativo = n > 0 && s[0] == '-';
    if (negativo) ++i;
    r = LeerHora(s, n, i, 4);
    if (negativo) r = -r;
    return true;
  }
  // Year, month and day each need at least one digit and a '-' between them; any piece missing
  // returns false, which ValorDeTexto turns into NULL.
  long y = 0, mo = 0, d = 0;
  if (!Digitos(s, n, i, 4, y) || i >= n || s[i++] != '-' || !Digitos(s, n, i, 2, mo) ||
      i >= n || s[i++] != '-' || !Digitos(s, n, i, 2, d))
    return false;
  // A partly zero date such as "2024-00-10" is refused as well.
  if (y == 0 || mo == 0 || d == 0) return false;  // zero dates read as NULL
  r = EncodeDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d));
  // Only DATETIME adds the time after a single space, with two hour digits: "2024-03-01 06:00:00"
  // gives EncodeDate(2024, 3, 1) + 0.25. A DATE ignores anything after the day.
  if (tipo != TFieldType::ftDate && i < n && s[i] == ' ') {
    ++i;
    r += LeerHora(s, n, i, 2);
  }
  return true;
}

// Character set 63 is MySQL's binary set; it separates BLOB from TEXT, which share the blob type
// codes. Any type not listed, such as VARCHAR, falls to ftString.
TFieldType TipoMySQL(const MYSQL_FIELD& f) {
  const bool binario = f.charsetnr == 63;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return TFieldType::ftSmallint;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24: return TFieldType::ftInteger;
    case MYSQL_TYPE_LONGLONG: return TFieldType::ftLargeint;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return TFieldType::ftFloat;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return TFieldType::ftDate;
    case MYSQL_TYPE_TIME: return TFieldType::ftTime;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return TFieldType::ftDateTime;
    case MYSQL_TYPE_BIT: return TFieldType::ftLargeint;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: return binario ? TFieldType::ftBlob : TFieldType::ftMemo;
    default: return TFieldType::ftString;
  }
}

// A null pointer is SQL NULL. An integer that from_chars cannot read stays 0. Text goes through
// the column's internador when one is given.
TValor ValorDeTexto(const char* s, size_t n, TFieldType tipo, TInternador* internador = nullptr) {
  if (s == nullptr) return TValor{};
  if (EsTipoEntero(tipo)) {
    long long v = 0;
    std::from_chars(s, s + n, v);
    return v;
  }
  // strtod needs a terminated string, and `s` is only bounded by `n`, hence the copy.
  if (tipo == TFieldType::ftFloat) return std::strtod(std::string(s, n).c_str(), nullptr);
  if (EsTipoFecha(tipo)) {
    double r = 0;
    if (!LeerFecha(s, n, tipo, r)) return TValor{};
    return r;
  }
  if (internador != nullptr) return internador->Texto(std::string_view(s, n));
  return TTexto(std::string_view(s, n));
}

// Substrings are tried in order, so "DATETIME" and "TIMESTAMP" must come before "DATE" and "TIME",
// which they contain. Examples: "BIGINT" gives ftLargeint, "VARCHAR(20)" ftString, "DOUBLE
// PRECISION" ftFloat. Without a declared type (an expression) the first row's value type decides,
// and NULL gives ftString.
TFieldType TipoSQLite(const char* declarado, int tipoValor) {
  const std::string d = UpperCase(declarado ? declarado : "");
  if (!d.empty()) {
    if (d.find("INT") != std::string::npos) return TFieldType::ftLargeint;
    if (d.find("BOOL") != std::string::npos) return TFieldType::ftBoolean;
    if (d.find("DATETIME") != std::string::npos || d.find("TIMESTAMP") != std::string::npos)
      return TFieldType::ftDateTime;
    if (d.find("DATE") != std::string::npos) return TFieldType::ftDate;
    if (d.find("TIME") != std::string::npos) return TFieldType::ftTime;
    if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos ||
        d.find("TEXT") != std::string::npos)
      return TFieldType::ftString;
    if (d.find("BLOB") != std::string::npos) return TFieldType::ftBlob;
    if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
        d.find("DOUB") != std::string::npos || d.find("NUM") != std::string::npos ||
        d.find("DEC") != std::string::npos)
      return TFieldType::ftFloat;
    return TFieldType::ftString;
  }
  switch (tipoValor) {
    case SQLITE_INTEGER: return TFieldType::ftLargeint;
    case SQLITE_FLOAT: return TFieldType::ftFloat;
    case SQLITE_BLOB: return TFieldType::ftBlob;
    default: return TFieldType::ftString;
  }
}

}  // namespace

// ---------------------------------------------------------------- TZConnection

TZConnection::~TZConnection() { Disconnect(); }

bool TZConnection::EsMySQL() const { return StartsText("mysql", Protocol); }

// Returns at once when already connected, so every caller may call it before working.
void TZConnection::Connect() {
  if (Connected()) return;
  if (StartsText("sqlite", Protocol)) {
    sqlite3* db = nullptr;
    // The file must exist: opening never creates a settings database by accident.
    const int rc = sqlite3_open_v2(Database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open may still hand back a handle holding the message; it is read first and then
      // the handle is closed.
      const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      throw EZSQLException(msg + " (" + Database + ")", rc);
    }
    // A locked database is retried for up to 5000 ms instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite_ = db;
    return;
  }
  if (!EsMySQL()) throw EZSQLException("Protocolo no soportado: " + Protocol);
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) throw EZSQLException("No hay memoria para la conexión");
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Always TCP, as the Windows client: "localhost" must not mean this computer's socket file.
  const unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &tcp);
  // Timeouts are set only when positive; the read timeout also serves for writes.
  if (ConnectTimeout > 0) {
    const unsigned int t = static_cast<unsigned int>(ConnectTimeout);
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  }
  if (ReadTimeout > 0) {
    const unsigned int t = static_cast<unsigned int>(ReadTimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &t);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &t);
  }
  // CLIENT_MULTI_RESULTS lets one query return several results, which EjecutarMySQL walks.
  // CLIENT_FOUND_ROWS counts matched rows, so an UPDATE writing equal values still reports 1. An
  // empty Database connects with no default schema.
  if (mysql_real_connect(m, HostName.c_str(), User.c_str(), Password.c_str(),
                         Database.empty() ? nullptr : Database.c_str(),
                         static_cast<unsigned>(Port), nullptr,
                         CLIENT_MULTI_RESULTS | CLIENT_FOUND_ROWS) == nullptr) {
    // Message and code are read before mysql_close frees the handle.
    const std::string msg = mysql_error(m);
    const int codigo = static_cast<int>(mysql_errno(m));
    mysql_close(m);
    throw EZSQLException(msg, codigo);
  }
  mysql_ = m;
}

void TZConnection::Disconnect() {
  if (mysql_ != nullptr) mysql_close(mysql_);
  if (sqlite_ != nullptr) sqlite3_close_v2(sqlite_);
  mysql_ = nullptr;
  sqlite_ = nullptr;
  enTransaccion_ = false;
}

// The flag is set only after BEGIN succeeds; if Ejecutar throws it keeps its old value.
void TZConnection::StartTransaction() {
  Connect();
  Ejecutar(EsMySQL() ? "START TRANSACTION" : "BEGIN");
  enTransaccion_ = true;
}

// The flag clears only when the statement succeeds; on failure it stays set.
void TZConnection::Commit() {
  Ejecutar("COMMIT");
  enTransaccion_ = false;
}

void TZConnection::Rollback() {
  Ejecutar("ROLLBACK");
  enTransaccion_ = false;
}

// Always throws; valid only while `mysql_` is set.
void TZConnection::ErrorMySQL() {
  throw EZSQLException(mysql_error(mysql_), static_cast<int>(mysql_errno(mysql_)));
}

// `empaquetadas` asks for rows in `registros` rather than `filas`: MySQL fills them while reading,
// and SQLite's rows are moved over afterwards.
TZConnection::TResultado TZConnection::Ejecutar(const std::string& sql, bool empaquetadas) {
  Connect();
  if (mysql_ != nullptr) return EjecutarMySQL(sql, nullptr, empaquetadas);
  TResultado r = EjecutarSQLite(sql);
  if (empaquetadas) {
    r.registros.reserve(r.filas.size());
    for (auto& f : r.filas) r.registros.emplace_back(std::move(f));
    r.filas.clear();
  }
  return r;
}

// On MySQL rows reach `porFila` one by one as they are fetched, so a large result is never held
// whole; on SQLite the whole result is read first. `alDefinir` sees the columns before the first
// row.
void TZConnection::Recorrer(const std::string& sql, const TPorFila& porFila,
                            const TAlDefinir& alDefinir) {
  Connect();
  if (mysql_ != nullptr) {
    EjecutarMySQL(sql, &porFila, false, alDefinir ? &alDefinir : nullptr);
    return;
  }
  const TResultado r = EjecutarSQLite(sql);
  if (alDefinir) alDefinir(r.defs);
  for (const auto& fila : r.filas) porFila(fila);
}

TZConnection::TResultado TZConnection::EjecutarMySQL(const std::string& sql,
                                                     const TPorFila* porFila, bool empaquetadas,
                                                     const TAlDefinir* alDefinir) {
  // The kept result is the last one with columns, carrying the affected count of the last
  // statement without any. Example: "UPDATE …; SELECT …" returns the SELECT's rows with the
  // UPDATE's count.
  TResultado r;
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) ErrorMySQL();
  bool primero = true;
  while (true) {
    // Rows are streamed from the server, so the result is freed before any exception leaves,
    // keeping the handle usable.
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (res != nullptr) {
      const unsigned n = mysql_num_fields(res);
      const MYSQL_FIELD* campos = mysql_fetch_fields(res);
      TResultado actual;
      for (unsigned i = 0; i < n; ++i) {
        TFieldDef d;
        d.nombre = campos[i].name;
        d.tipo = TipoMySQL(campos[i]);
        d.tamano = static_cast<int>(campos[i].length);
        d.llave = (campos[i].flags & PRI_KEY_FLAG) != 0;
        d.autoIncremento = (campos[i].flags & AUTO_INCREMENT_FLAG) != 0;
        d.tabla = campos[i].org_table ? campos[i].org_table : "";
        actual.defs.push_back(std::move(d));
      }
      if (alDefinir != nullptr) {
        try {
          (*alDefinir)(actual.defs);
        } catch (...) {
          mysql_free_result(res);
          throw;
        }
      }
      // One internador per column.
      std::vector<TInternador> internadores(n);
      MYSQL_ROW fila;
      std::vector<TValor> valores(n);  // reused: a packed or walked row leaves it behind
      while ((fila = mysql_fetch_row(res)) != nullptr) {
        const unsigned long* largos = mysql_fetch_lengths(res);
        for (unsigned i = 0; i < n; ++i)
          valores[i] = ValorDeTexto(fila[i], largos[i], actual.defs[i].tipo, &internadores[i]);
        if (porFila != nullptr) {
          try {
            (*porFila)(valores);
          } catch (...) {
            mysql_free_result(res);
            throw;
          }
        } else if (empaquetadas) {
          actual.registros.emplace_back(std::move(valores));
        } else {
          actual.filas.push_back(std::move(valores));
          // A moved-from vector may be empty, and the loop above writes by index, so `n` fresh
          // values replace it.
          valores = std::vector<TValor>(n);
        }
      }
      // With streamed rows a failed fetch also ends the loop, so the error code tells a fault from
      // the end of the rows; it is read before the result is freed.
      const bool fallo = mysql_errno(mysql_) != 0;
      mysql_free_result(res);
      if (fallo) ErrorMySQL();
      if (primero || !actual.defs.empty()) {
        actual.afectadas = r.afectadas;
        r = std::move(actual);
      }
    } else if (mysql_field_count(mysql_) != 0) {
      // A statement that should have produced columns but gave no result is a failure.
      ErrorMySQL();
    } else {
      r.afectadas = static_cast<long long>(mysql_affected_rows(mysql_));
    }
    primero = false;
    // 0 means another result follows, -1 none left, above 0 an error.
    const int siguiente = mysql_next_result(mysql_);
    if (siguiente > 0) ErrorMySQL();
    if (siguiente != 0) break;
  }
  return r;
}

TZConnection::TResultado TZConnection::EjecutarSQLite(const std::string& sql) {
  // Statements run one after another, each starting where the last one's text ended; only the last
  // one's result is returned, so "SELECT …; UPDATE …" gives no rows, only the UPDATE's count.
  TResultado r;
  const char* resto = sql.c_str();
  while (resto != nullptr && *resto != '\0') {
    sqlite3_stmt* st = nullptr;
    const char* cola = nullptr;
    int rc = sqlite3_prepare_v2(sqlite_, resto, -1, &st, &cola);
    if (rc != SQLITE_OK) throw EZSQLException(sqlite3_errmsg(sqlite_), rc);
    resto = cola;
    if (st == nullptr) continue;  // only blanks or a comment
    TResultado actual;
    const int n = sqlite3_column_count(st);
    // Columns are described once, from the first row when there is one (its value types
    // stand in for missing declared types).
    auto definir = [&](bool hayFila) {
      // Expression columns have no table or origin name, so they get no table and are never
      // written back.
      for (int i = 0; i < n; ++i) {
        TFieldDef d;
        d.nombre = sqlite3_column_name(st, i);
        d.tipo = TipoSQLite(sqlite3_column_decltype(st, i),
                            hayFila ? sqlite3_column_type(st, i) : SQLITE_NULL);
        const char* tabla = sqlite3_column_table_name(st, i);
        const char* origen = sqlite3_column_origin_name(st, i);
        if (tabla != nullptr && origen != nullptr) {
          d.tabla = tabla;
          int pk = 0, autoinc = 0;
          if (sqlite3_table_column_metadata(sqlite_, nullptr, tabla, origen, nullptr, nullptr,
                                            nullptr, &pk, &autoinc) == SQLITE_OK) {
            d.llave = pk != 0;
            // An INTEGER PRIMARY KEY takes a new rowid when inserted without a value, so it counts
            // as auto-increment even without AUTOINCREMENT.
            d.autoIncremento = autoinc != 0 || (pk != 0 && d.tipo == TFieldType::ftLargeint);
          }
        }
        actual.defs.push_back(std::move(d));
      }
    };
    bool definidos = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!definidos) {
        definir(true);
        definidos = true;
      }
      std::vector<TValor> valores(n);
      for (int i = 0; i < n; ++i) {
        // NULL stays empty. Integers are kept whole only in integer columns; numbers in float or
        // date columns are taken as doubles, dates being day counts. Anything else is parsed as
        // MySQL text would be: a DATE column holding "2024-03-01" goes through LeerFecha.
        const int t = sqlite3_column_type(st, i);
        if (t == SQLITE_NULL) continue;
        const TFieldType ft = actual.defs[i].tipo;
        if (EsTipoEntero(ft) && t == SQLITE_INTEGER) {
          valores[i] = static_cast<long long>(sqlite3_column_int64(st, i));
        } else if ((ft == TFieldType::ftFloat || EsTipoFecha(ft)) &&
                   (t == SQLITE_FLOAT || t == SQLITE_INTEGER)) {
          valores[i] = sqlite3_column_double(st, i);
        } else {
          const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          const auto n = static_cast<size_t>(sqlite3_column_bytes(st, i));
          // A Config.db from the Windows program holds its texts in Windows-1252.
          if (t == SQLITE_TEXT && EsTipoTexto(ft) && ft != TFieldType::ftBlob && s != nullptr)
            valores[i] = TextoUtf8OWindows1252(s, n);
          else
            valores[i] = ValorDeTexto(s, n, ft);
        }
      }
      actual.filas.push_back(std::move(valores));
    }
    if (rc != SQLITE_DONE) {
      // The message is read before finalizing the statement.
      const std::string msg = sqlite3_errmsg(sqlite_);
      sqlite3_finalize(st);
      throw EZSQLException(msg, rc);
    }
    // A statement with no rows still describes its columns, typed from the declared types only.
    if (!definidos) definir(false);
    // -1 marks a statement with columns; only those without report changed rows.
    actual.afectadas = n == 0 ? sqlite3_changes(sqlite_) : -1;
    sqlite3_finalize(st);
    r = std::move(actual);
  }
  return r;
}

long long TZConnection::UltimoIdInsertado() {
  if (mysql_ != nullptr) return static_cast<long long>(mysql_insert_id(mysql_));
  if (sqlite_ != nullptr) return sqlite3_last_insert_rowid(sqlite_);
  // 0 when neither library is connected.
  return 0;
}

std::string TZConnection::Identificador(const std::string& nombre) const {
  // The quote character inside the name is doubled: a`b becomes `a``b` on MySQL.
  return EsMySQL() ? "`" + ReplaceAll(nombre, "`", "``") + "`"
                   : "\"" + ReplaceAll(nombre, "\"", "\"\"") + "\"";
}

std::string TZConnection::Literal(const TValor& v, TFieldType tipo) const {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    // Day counts are written as text of the column's kind; other doubles use %.17g, which reads
    // back as the same double.
    if (tipo == TFieldType::ftDate) return "'" + FormatDateTime("yyyy-mm-dd", *d) + "'";
    if (tipo == TFieldType::ftTime) return "'" + FormatDateTime("hh:nn:ss", *d) + "'";
    if (tipo == TFieldType::ftDateTime)
      return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", *d) + "'";
    char b[64];
    snprintf(b, sizeof b, "%.17g", *d);
    return b;
  }
  const std::string s = std::get<TTexto>(v).str();
  if (mysql_ != nullptr) {
    // The buffer holds the worst case, every byte escaped plus the terminator; the escape follows
    // the connection's character set.
    std::string out(s.size() * 2 + 1, '\0');
    const unsigned long n = mysql_real_escape_string(mysql_, out.data(), s.data(), s.size());
    out.resize(n);
    return "'" + out + "'";
  }
  return "'" + ReplaceAll(s, "'", "''") + "'";
}

// ---------------------------------------------------------------- TZQuery

void TZQuery::SetConnection(TZConnection* c) {
  // Setting the same connection keeps the query open; a new one closes it first.
  if (c == conexion_) return;
  Close();
  conexion_ = c;
}

TZConnection* TZQuery::ConexionAbierta() {
  if (conexion_ == nullptr) throw EDatabaseError(Name() + ": No se ha asignado la conexión");
  conexion_->Connect();
  return conexion_;
}

void TZQuery::DoOpen() { InternalOpen(); }

void TZQuery::InternalOpen() {
  // A statement without columns is refused; afectadas_ of -1 marks an open result.
  TZConnection::TResultado r = ConexionAbierta()->Ejecutar(SQL, true);
  if (r.defs.empty()) throw EDatabaseError(Name() + ": La sentencia no devolvió registros");
  DefinirCampos(std::move(r.defs));
  filas_ = std::move(r.registros);
  afectadas_ = -1;
}

void TZQuery::ExecSQL() {
  // Rows, if any, are dropped; only the affected count is kept.
  TZConnection::TResultado r = ConexionAbierta()->Ejecutar(SQL);
  afectadas_ = r.afectadas;
}

void TZQuery::Refresh() {
  if (!Active()) {
    Open();
    return;
  }
  // Pending edits are posted first so that Close does not lose them.
  if (State() != TDataSetState::dsBrowse) Post();
  // Remember the current record by its key (or its position) and come back to it.
  std::string llaves;
  std::vector<TValor> valores;
  // Key values are gathered only when there is a current record; Locate finds it again by them,
  // and record number is the fallback when there is no key or the row has gone. Controls are
  // re-enabled on both paths.
  for (const auto& d : defs_)
    if (d.llave && !IsEmpty()) {
      llaves += (llaves.empty() ? "" : ";") + d.nombre;
      valores.push_back(FieldByName(d.nombre).Value());
    }
  const int recNo = RecNo();
  DisableControls();
  try {
    Close();
    Open();
    if (llaves.empty() || !Locate(llaves, valores)) SetRecNo(recNo);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

std::string TZQuery::TablaDeEscritura() const {
  std::string tabla;
  // Columns without a table (expressions) are skipped; the names are compared ignoring case.
  for (const auto& d : defs_) {
    if (d.tabla.empty()) continue;
    if (tabla.empty())
      tabla = d.tabla;
    else if (!SameText(tabla, d.tabla))
      throw EDatabaseError(Name() + ": La consulta une varias tablas; no se puede escribir");
  }
  if (tabla.empty()) throw EDatabaseError(Name() + ": No se sabe a qué tabla escribir");
  return tabla;
}

std::string TZQuery::CondicionDeFila(const std::vector<TValor>& fila) const {
  std::string cond;
  bool hayLlave = false;
  // With any key column only keys form the condition (id 7 gives `id` = 7); without one, every
  // table column except floats and blobs. A NULL uses IS NULL, because = NULL matches nothing.
  for (const auto& d : defs_) hayLlave = hayLlave || d.llave;
  for (size_t i = 0; i < defs_.size(); ++i) {
    const auto& d = defs_[i];
    if (d.tabla.empty() || (hayLlave && !d.llave)) continue;
    if (!hayLlave && (d.tipo == TFieldType::ftFloat || d.tipo == TFieldType::ftBlob)) continue;
    cond += cond.empty() ? "" : " AND ";
    if (std::holds_alternative<std::monostate>(fila[i]))
      cond += conexion_->Identificador(d.nombre) + " IS NULL";
    else
      cond += conexion_->Identificador(d.nombre) + " = " + conexion_->Literal(fila[i], d.tipo);
  }
  return cond;
}

void TZQuery::DoPost(std::vector<TValor>& fila, const std::vector<TValor>* original, bool nueva) {
  TZConnection* c = ConexionAbierta();
  const std::string tabla = c->Identificador(TablaDeEscritura());
  std::string sql;
  // Only table columns holding a value are inserted, leaving the rest to the table's defaults;
  // with none, the DEFAULT VALUES form, replaced by "() VALUES ()" on MySQL.
  if (nueva) {
    std::string columnas, valores;
    for (size_t i = 0; i < defs_.size(); ++i) {
      if (defs_[i].tabla.empty() || std::holds_alternative<std::monostate>(fila[i])) continue;
      columnas += (columnas.empty() ? "" : ", ") + c->Identificador(defs_[i].nombre);
      valores += (valores.empty() ? "" : ", ") + c->Literal(fila[i], defs_[i].tipo);
    }
    sql = columnas.empty() ? "INSERT INTO " + tabla + " DEFAULT VALUES"
                           : "INSERT INTO " + tabla + " (" + columnas + ") VALUES (" + valores + ")";
    if (c->EsMySQL() && columnas.empty()) sql = "INSERT INTO " + tabla + " () VALUES ()";
  } else {
    std::string asignaciones;
    for (size_t i = 0; i < defs_.size(); ++i) {
      // Only changed columns are set, and the WHERE uses the original row, so a changed key still
      // finds its row; with no change no statement runs.
      if (defs_[i].tabla.empty() || fila[i] == (*original)[i]) continue;
      asignaciones += (asignaciones.empty() ? "" : ", ") + c->Identificador(defs_[i].nombre) +
                      " = " + c->Literal(fila[i], defs_[i].tipo);
    }
    if (asignaciones.empty()) return;
    sql = "UPDATE " + tabla + " SET " + asignaciones + " WHERE " + CondicionDeFila(*original);
  }
  c->Ejecutar(sql);
  // Each auto-increment column inserted empty takes the id of the last insert.
  if (nueva)
    for (size_t i = 0; i < defs_.size(); ++i)
      if (defs_[i].autoIncremento && std::holds_alternative<std::monostate>(fila[i]))
        fila[i] = c->UltimoIdInsertado();
}

void TZQuery::DoDelete(const std::vector<TValor>& fila) {
  TZConnection* c = ConexionAbierta();
  // The row is matched as CondicionDeFila builds it; the affected count is not checked.
  c->Ejecutar("DELETE FROM " + c->Identificador(TablaDeEscritura()) + " WHERE " +
              CondicionDeFila(fila));
}
