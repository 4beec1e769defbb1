/*
 * Brings a MySQL database in line with object definitions (TDBObjectDefinition). RevisarObjeto
 * first passes the version guard and creates the database if needed. Then, by object type, it
 * creates or alters a table, recreates a view, index or routine, or runs a statement. For tables,
 * TRevisionTabla compares each definition line with what the server reports. It issues ALTER TABLE
 * for new or changed columns, primary key, indexes, engine and foreign keys, and can drop
 * undeclared columns. Other helpers build table definitions and test whether databases and tables
 * exist. Failures leave diagnostic .sql files and messages.
 */
#include "db/NvoRevisaDB.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"

namespace {

// RevisarObjeto reads this to decide whether to open a progress level.
bool gMostrarProgreso = true;
// ContrasenaBD returns this and PonerContrasenaBD replaces it. RevisarVersionBD checks the user's
// entry against it.
std::string gContrasenaBD = "31ago64";

using TQry = std::unique_ptr<TNVOZQuery>;

// The returned pointer owns the query, which is released when the pointer goes out of scope.
TQry Abrir(TZConnection* c, const std::string& sql) { return TQry(NuevoQry(c, sql, nullptr)); }

bool Contiene(const std::string& s, const std::string& parte) {
  return s.find(parte) != std::string::npos;
}

bool Empieza(const std::string& s, const std::string& prefijo) { return s.rfind(prefijo, 0) == 0; }

// Without one final ",".
std::string SinComaFinal(const std::string& s) {
  return !s.empty() && s.back() == ',' ? s.substr(0, s.size() - 1) : s;
}

// The n-th blank-separated word (the last one when there are fewer), without one enclosing
// accent, backtick, quote or comma at either end.
std::string Palabra(std::string t, int n) {
  std::string w;
  for (int i = 0; i < n; ++i) {
    t = Trim(t);
    if (t.empty()) break;
    const size_t p = t.find_first_of(" \t\r\n");
    w = p == std::string::npos ? t : t.substr(0, p);
    t = p == std::string::npos ? "" : t.substr(p + 1);
  }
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

// Upper case up to the word COMMENT; the comment keeps its letters.
std::string MayusculasSinComentario(const std::string& s) {
  // A position found in the upper-case copy is used on s. For example, "nota varchar(5) comment
  // 'Hola'" becomes "NOTA VARCHAR(5) comment 'Hola'".
  const size_t p = UpperCase(s).find("COMMENT");
  if (p == std::string::npos) return UpperCase(s);
  return UpperCase(s.substr(0, p)) + s.substr(p);
}

bool EnListaSinMayusculas(const TStringList& lista, const std::string& valor) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const std::string& x) { return SameText(x, valor); });
}

void EscribirArchivo(const std::string& ruta, const std::string& texto, bool agregar = false) {
  try {
    CrearCarpetas(ExtraeCarpeta(ruta));
    std::ofstream f(ruta, std::ios::binary | (agregar ? std::ios::app : std::ios::trunc));
    f << texto;
  } catch (...) {
    // A diagnostic file that cannot be written must not hide the error it describes.
  }
}

// For example, prefix CreateTable_ and table Clientes give CreateTable_Clientes.sql in the
// diagnostic folder.
void ArchivoDeFalla(const std::string& prefijo, const std::string& nombre, const std::string& texto,
                    const std::exception& e) {
  EscribirArchivo(CarpetaDiagnosticoBD() + prefijo + nombre + ".sql",
                  texto + "\r\n\r\n" + NombreDeClase(e) + ": " + e.what());
}

// A column as the server describes it (SHOW FULL COLUMNS).
struct TColumnaServidor {
  std::string Field;  // upper case
  std::string Type;
  bool Null = false;
  std::string Key;
  std::string Default;  // "NULL" when the server reports none
  std::string Comment;
  std::string Extra;  // upper case
};

// LeerLlaveForanea fills every field except Nombre in upper case.
struct TForeignKey {
  std::string Nombre, Columnas, TablaReferencia, ColumnasReferencia, AlActualizar, AlBorrar;
};

std::vector<TColumnaServidor> LeerColumnas(TZConnection* c, const std::string& tabla) {
  std::vector<TColumnaServidor> r;
  TQry q = Abrir(c, "SHOW FULL COLUMNS FROM " + tabla);
  for (q->First(); !q->Eof(); q->Next()) {
    TColumnaServidor col;
    col.Field = UpperCase(Trim(q->FieldByName("Field").AsString()));
    col.Type = Trim(q->FieldByName("Type").AsString());
    col.Null = UpperCase(Trim(q->FieldByName("Null").AsString())) == "YES";
    col.Key = Trim(q->FieldByName("Key").AsString());
    TField& def = q->FieldByName("Default");
    col.Default = def.IsNull() ? "NULL" : Trim(def.AsString());
    TField& com = q->FieldByName("Comment");
    col.Comment = com.IsNull() ? "" : Trim(com.AsString());
    col.Extra = UpperCase(Trim(q->FieldByName("Extra").AsString()));
    r.push_back(col);
  }
  return r;
}

struct TIndiceServidor {
  std::string Nombre, Columna;
};

std::vector<TIndiceServidor> LeerIndices(TZConnection* c, const std::string& tabla) {
  std::vector<TIndiceServidor> r;
  TQry q = Abrir(c, "SHOW INDEX FROM " + tabla);
  for (q->First(); !q->Eof(); q->Next())
    r.push_back({q->FieldByName("Key_name").AsString(), q->FieldByName("Column_name").AsString()});
  return r;
}

bool TienePrimaria(const std::vector<TIndiceServidor>& indices) {
  return std::any_of(indices.begin(), indices.end(),
                     [](const TIndiceServidor& i) { return SameText(i.Nombre, "PRIMARY"); });
}

std::string Accion(const std::string& texto) {
  for (const char* a : {"RESTRICT", "CASCADE", "SET NULL", "NO ACTION"})
    if (Empieza(texto, a)) return a;
  return "";
}

std::string EntreParentesis(const std::string& s, size_t desde = 0) {
  const size_t a = s.find('(', desde);
  if (a == std::string::npos) return "";
  const size_t b = s.find(')', a + 1);
  return Trim(s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
}

TForeignKey LeerLlaveForanea(std::string clausula) {
  TForeignKey k;
  clausula = ReplaceAll(clausula, "`", "");
  const std::string u = UpperCase(clausula);
  const size_t pc = u.find("CONSTRAINT");
  if (pc != std::string::npos) k.Nombre = Palabra(clausula.substr(pc + 10), 1);
  const size_t pf = u.find("FOREIGN KEY");
  if (pf == std::string::npos) return k;
  const std::string t = u.substr(pf + 11);
  k.Columnas = EntreParentesis(t);
  const size_t pr = t.find("REFERENCES");
  if (pr != std::string::npos) {
    std::string resto = TrimLeft(t.substr(pr + 10));
    const size_t fin = resto.find_first_of(" (");
    k.TablaReferencia = resto.substr(0, fin);
    k.ColumnasReferencia = EntreParentesis(resto);
  }
  std::string siguiente = t;
  const size_t pd = t.find("ON DELETE");
  if (pd != std::string::npos) {
    siguiente = TrimLeft(t.substr(pd + 9));
    k.AlBorrar = Accion(siguiente);
  }
  const size_t pu = siguiente.find("ON UPDATE");
  if (pu != std::string::npos) k.AlActualizar = Accion(TrimLeft(siguiente.substr(pu + 9)));
  return k;
}

bool LlavesIguales(const TForeignKey& a, const TForeignKey& b) {
  return SameText(Trim(a.Columnas), Trim(b.Columnas)) &&
         SameText(Trim(a.TablaReferencia), Trim(b.TablaReferencia)) &&
         SameText(Trim(a.ColumnasReferencia), Trim(b.ColumnasReferencia)) &&
         SameText(Trim(a.AlActualizar), Trim(b.AlActualizar)) &&
         SameText(Trim(a.AlBorrar), Trim(b.AlBorrar));
}

// The default a column line asks for, or "" with *revisar false when it asks none.
std::string DefaultPedido(const std::string& u, bool* revisar) {
  *revisar = true;
  // DEFAULT is found either followed by a blank, or directly followed by a quote. In the quote
  // case the 7-character offset keeps the quote for the value parsing below.
  size_t p = u.find("DEFAULT ");
  size_t inicio = p == std::string::npos ? p : p + 8;
  if (p == std::string::npos) {
    p = u.find("DEFAULT'");
    if (p == std::string::npos) p = u.find("DEFAULT\"");
    if (p != std::string::npos) inicio = p + 7;
  }
  if (p == std::string::npos) {
    // For example, 'X INT NULL' asks for NULL, while 'X INT NOT NULL' asks for nothing and sets
    // *revisar to false.
    if (Contiene(u, "NULL") && !Contiene(u, "NOT NULL")) return "NULL";
    *revisar = false;
    return "";
  }
  std::string resto = TrimLeft(u.substr(inicio));
  std::string valor;
  // A quoted value runs to its matching quote, so it may contain blanks; an unquoted one ends at
  // the first blank. For example, DEFAULT 'A B' NOT NULL gives A B, and DEFAULT 0 COMMENT 'x'
  // gives 0.
  if (!resto.empty() && (resto[0] == '\'' || resto[0] == '"')) {
    const size_t cierre = resto.find(resto[0], 1);
    valor = cierre == std::string::npos ? resto : resto.substr(0, cierre + 1);
  } else {
    const size_t blanco = resto.find(' ');
    valor = blanco == std::string::npos ? resto : resto.substr(0, blanco);
  }
  valor = UpperCase(Trim(valor));
  // Matching outer quotes are removed, and an unclosed quote loses only its opening mark.
  if (valor.size() >= 2 && (valor[0] == '\'' || valor[0] == '"') && valor.back() == valor[0])
    valor = valor.substr(1, valor.size() - 2);
  else if (!valor.empty() && (valor[0] == '\'' || valor[0] == '"'))
    valor = valor.substr(1);
  return valor;
}

// MariaDB reports the function with parentheses; the definitions write it bare.
std::string DefaultComparable(std::string v) {
  v = UpperCase(Trim(v));
  return v == "CURRENT_TIMESTAMP()" ? "CURRENT_TIMESTAMP" : v;
}

// Only a quoted comment counts. It is upper-cased and trimmed so it can be compared with
// UpperCase(col.Comment).
std::string ComentarioPedido(const std::string& u) {
  const size_t p = u.find("COMMENT");
  if (p == std::string::npos) return "";
  std::string resto = TrimLeft(u.substr(p + 7));
  if (resto.empty() || (resto[0] != '\'' && resto[0] != '"')) return "";
  const size_t cierre = resto.find(resto[0], 1);
  return UpperCase(
      Trim(resto.substr(1, cierre == std::string::npos ? std::string::npos : cierre - 1)));
}

// The second word is the type. Bare INTEGER, SMALLINT and TINYINT get widths 11, 6 and 4 so they
// compare with col.Type, and a third word UNSIGNED is appended: 'N SMALLINT UNSIGNED' gives
// SMALLINT(6) UNSIGNED.
std::string TipoPedido(const std::string& u) {
  std::string t = UpperCase(Palabra(u, 2));
  if (t == "INTEGER") t = "INT(11)";
  if (t == "SMALLINT") t = "SMALLINT(6)";
  if (t == "TINYINT") t = "TINYINT(4)";
  if (UpperCase(Palabra(u, 3)) == "UNSIGNED") t += " UNSIGNED";
  return t;
}

void MostrarErrorDeInstruccion(const std::string& instruccion) {
  MensajeError("Error en la instruccion " + instruccion);
}

// Revises one table against its definition. It is built per call and used once through Revisar.
// While walking the lines it collects the engine, the foreign keys and the declared names, and
// afterwards RevisarLlavesYMotor and BorrarExtras apply them.
class TRevisionTabla {
 public:
  TRevisionTabla(TZConnection* c, TDBObjectDefinition& d, bool borrarExtra, int nivel)
      : c_(c), d_(d), borrarExtra_(borrarExtra), nivel_(nivel) {}

  void Revisar(const TStringList& existentes) {
    std::string primera;
    for (const auto& l : d_.Lineas)
      if (StartsText("CREATE", Trim(l))) {
        primera = Trim(l);
        break;
      }
    // The table name is the third word of the first CREATE line, and it is written back to
    // d_.Nombre.
    tabla_ = Palabra(primera, 3);
    if (SameText(tabla_, "TABLE")) tabla_ = Palabra(primera, 4);  // CREATE TEMPORARY TABLE
    d_.Nombre = tabla_;
    // A table missing from the server is created whole from the definition text, with no per-line
    // revision.
    if (!EnListaSinMayusculas(existentes, tabla_)) {
      Crear();
      return;
    }
    columnas_ = LeerColumnas(c_, tabla_);
    // The progress maximum is the line count, and each line advances it by one.
    if (nivel_ >= 0) MaximoProgreso(nivel_, static_cast<int>(d_.Lineas.size()));
    for (const auto& linea : d_.Lineas) {
      RevisarLinea(linea);
      if (nivel_ >= 0) AvanzarProgreso(nivel_, 1);
    }
    RevisarLlavesYMotor();
    if (borrarExtra_) BorrarExtras();
  }

 private:
  void Ejecutar(const std::string& sql) { EjecutaSQL(c_, sql); }

  // Errors are written to a CreateTable_ file and shown, but not rethrown, so RevisarObjeto ends
  // normally.
  void Crear() {
    const std::string texto = d_.Texto();
    try {
      EjecutaSQL(c_, texto);
    } catch (const std::exception& e) {
      ArchivoDeFalla("CreateTable_", tabla_, texto, e);
      MensajeError("No fué posiblñe crear la tabla: " + tabla_ + "\r\nError: " + NombreDeClase(e) +
                   "\r\n" + e.what());
    }
  }

  // Marks lines that are not column definitions: a line containing one of the first markers
  // anywhere, a line starting with one of the index words, or the closing parenthesis.
  static bool EsMarcador(const std::string& u) {
    for (const char* m : {"CREATE", "COLLATE=", "ENGINE=", "KEY", "TYPE=", "FOREIGN KEY"})
      if (Contiene(u, m)) return true;
    // FULLTEXT and SPATIAL index lines are index lines too, not columns.
    for (const char* m : {"INDEX", "UNIQUE", "FULLTEXT INDEX", "SPATIAL INDEX"})
      if (Empieza(u, m)) return true;
    return u == ")" || u == ");";
  }

  void RevisarLinea(const std::string& original) {
    // l keeps the original case for the column name. u is upper case except for the comment. Both
    // lose one trailing comma.
    const std::string l = SinComaFinal(Trim(original));
    const std::string u = SinComaFinal(MayusculasSinComentario(Trim(original)));
    if (EsMarcador(u)) {
      Marcador(u);
      return;
    }
    const std::string nombre = Palabra(l, 1);
    if (nombre.empty()) return;
    // The name is recorded for BorrarExtras whether or not the column already exists.
    nombresDefinidos_.push_back(nombre);
    // Puts the column name back in its own case inside the upper-case line: 'Nombre varchar(20)'
    // gives 'Nombre VARCHAR(20)'.
    const std::string reescrita = ReplaceAll(u, UpperCase(nombre), nombre);
    const std::string nombreU = UpperCase(nombre);
    auto it = std::find_if(columnas_.begin(), columnas_.end(),
                           [&](const TColumnaServidor& c) { return c.Field == nombreU; });
    const std::string bt = "`" + nombre + "`";
    if (it == columnas_.end()) {
      // A new AUTO_INCREMENT column is made the primary key in one ALTER. Any existing primary key
      // is dropped, and the column is placed FIRST unless the line already says FIRST.
      if (Contiene(u, "AUTO_INCREMENT")) {
        std::string sql = "ALTER TABLE " + tabla_;
        if (TienePrimaria(LeerIndices(c_, tabla_))) sql += "\r\nDROP PRIMARY KEY,";
        sql += "\r\nADD COLUMN " + u;
        if (!Contiene(u, "FIRST")) sql += "\r\n FIRST";
        sql += "\r\n,ADD PRIMARY KEY  (" + bt + ")";
        Ejecutar(sql);
      } else {
        Ejecutar("ALTER TABLE " + tabla_ + "\r\nADD COLUMN " + reescrita);
      }
      return;
    }
    const TColumnaServidor& col = *it;
    // The checks run in order: type, missing AUTO_INCREMENT, nullability, default and comment. The
    // first difference found skips the rest.
    bool difiere = TipoPedido(u) != UpperCase(col.Type);
    bool llave = false;
    if (!difiere && Contiene(u, "AUTO_INCREMENT") && col.Extra != "AUTO_INCREMENT")
      difiere = llave = true;
    // A line with NOT NULL differs from a nullable column, and a line without it differs from a
    // NOT NULL column.
    if (!difiere) difiere = Contiene(u, "NOT NULL") == col.Null;
    if (!difiere) {
      bool revisar = false;
      std::string pedido = DefaultPedido(u, &revisar);
      if (revisar) {
        const std::string tipo = UpperCase(col.Type);
        // A zero default on a TIME or DATE column is compared as the zero time or zero date text.
        if (pedido == "0" && tipo == "TIME") pedido = "00:00:00";
        if (pedido == "0" && tipo == "DATE") pedido = "0000-00-00";
        difiere = DefaultComparable(pedido) != DefaultComparable(col.Default);
      }
    }
    if (!difiere) difiere = ComentarioPedido(u) != UpperCase(col.Comment);
    if (!difiere) return;
    std::string sql = "ALTER TABLE " + tabla_;
    // The primary key is moved to this column only when AUTO_INCREMENT is being added.
    const bool quitarPrimaria = llave && TienePrimaria(LeerIndices(c_, tabla_));
    if (quitarPrimaria) sql += "\r\nDROP PRIMARY KEY,";
    // CHANGE COLUMN keeps the name and rewrites the whole column from the line.
    sql += "\r\nCHANGE COLUMN " + bt + " " + SinComaFinal(reescrita);
    if (llave) sql += "\r\n,ADD PRIMARY KEY  (" + bt + ")";
    Ejecutar(sql);
  }

  // ENGINE= sets the engine that is checked later. PRIMARY KEY and INDEX lines are compared at
  // once, FOREIGN KEY lines are saved, and other marker lines do nothing.
  void Marcador(const std::string& u) {
    if (Contiene(u, "ENGINE=")) {
      std::string m = u.substr(u.find("ENGINE=") + 7);
      // For example, "ENGINE=INNODB;" gives INNODB.
      motor_ = m.substr(0, m.find_first_of(" ;"));
      return;
    }
    if (Contiene(u, "PRIMARY KEY")) {
      LlavePrimaria(u);
      return;
    }
    if (Contiene(u, "FOREIGN KEY")) {
      foraneas_.push_back(LeerLlaveForanea(u));
      return;
    }
    if (Contiene(u, "INDEX")) Indice(u);
  }

  void LlavePrimaria(const std::string& u) {
    std::vector<std::string> piezas;
    // The declared columns are split on commas and blanks and joined again with commas: 'PRIMARY
    // KEY (`A`, `B`)' gives A,B. The server's primary key columns are sorted before they are
    // joined.
    SeparaPorDelimitadores(ReplaceAll(EntreParentesis(u), "`", ""), {",", " "}, &piezas);
    std::string pedida;
    for (const auto& p : piezas) {
      if (Trim(p).empty()) continue;
      pedida += (pedida.empty() ? "" : ",") + UpperCase(Trim(p));
    }
    std::vector<std::string> presentes;
    for (const auto& i : LeerIndices(c_, tabla_))
      if (SameText(i.Nombre, "PRIMARY")) presentes.push_back(UpperCase(i.Columna));
    std::sort(presentes.begin(), presentes.end());
    const std::string presente = JoinLines(presentes, ",");
    // Equal column lists need nothing. Otherwise the key is replaced, added or dropped, depending
    // on which side is empty.
    if (pedida == presente) return;
    if (!pedida.empty() && !presente.empty())
      Ejecutar("ALTER TABLE " + tabla_ + " DROP PRIMARY KEY, ADD PRIMARY KEY(" + pedida + ")");
    else if (presente.empty())
      Ejecutar("ALTER TABLE " + tabla_ + " ADD PRIMARY KEY(" + pedida + ")");
    else
      Ejecutar("ALTER TABLE " + tabla_ + " DROP PRIMARY KEY");
  }

  void Indice(const std::string& u) {
    const size_t pi = u.find("INDEX");
    const size_t pa = u.find('(', pi);
    // The name is the text between INDEX and the next parenthesis. 'UNIQUE INDEX
    // IDXCODIGO(CODIGO)' gives name IDXCODIGO, columns CODIGO and type UNIQUE.
    const std::string nombre =
        Trim(u.substr(pi + 5, pa == std::string::npos ? std::string::npos : pa - pi - 5));
    const std::string columnas = EntreParentesis(u, pi);
    std::string tipo;
    if (Contiene(u, "UNIQUE"))
      tipo = "UNIQUE ";
    else if (Contiene(u, "FULLTEXT"))
      tipo = "FULLTEXT ";
    else if (Contiene(u, "SPATIAL"))
      tipo = "SPATIAL ";
    const auto indices = LeerIndices(c_, tabla_);
    auto it = std::find_if(indices.begin(), indices.end(),
                           [&](const TIndiceServidor& i) { return SameText(i.Nombre, nombre); });
    if (it != indices.end()) {
      // The columns are compared with the column of the first SHOW INDEX row with that name. A
      // differing index is dropped and then recreated below.
      if (UpperCase(it->Columna) == UpperCase(columnas)) return;
      Ejecutar("ALTER TABLE " + tabla_ + " DROP INDEX " + nombre);
    }
    Ejecutar("CREATE " + tipo + "INDEX " + nombre + " ON " + tabla_ + " (" + columnas + ")");
  }

  void RevisarLlavesYMotor() {
    // This runs after all lines, so motor_ and foraneas_ hold what the definition declares. MYISAM
    // is assumed when no ENGINE= line appears.
    TQry q = Abrir(c_, "show create table " + tabla_);
    const std::string crear = q->Fields(1).AsString();
    // The query is released before the ALTER statements below.
    q.reset();
    std::vector<TForeignKey> presentes;
    const std::string cu = UpperCase(crear);
    for (size_t p = cu.find("CONSTRAINT"); p != std::string::npos;
         p = cu.find("CONSTRAINT", p + 10)) {
      const size_t coma = crear.find(',', p);
      presentes.push_back(LeerLlaveForanea(
          crear.substr(p, coma == std::string::npos ? std::string::npos : coma - p)));
    }
    const size_t pe = cu.find("ENGINE=");
    if (pe != std::string::npos) {
      const std::string m = crear.substr(pe + 7);
      const std::string motor = m.substr(0, m.find_first_of(" ;\r\n"));
      if (!SameText(motor, motor_)) Ejecutar("ALTER TABLE " + tabla_ + " ENGINE=" + motor_);
    }
    // Server keys that no definition line asks for are dropped by name. The loop walks backward so
    // erase leaves the unvisited indexes valid.
    for (size_t i = presentes.size(); i-- > 0;) {
      const bool pedida = std::any_of(foraneas_.begin(), foraneas_.end(), [&](const auto& k) {
        return LlavesIguales(k, presentes[i]);
      });
      if (pedida) continue;
      Ejecutar("ALTER TABLE `" + tabla_ + "` DROP FOREIGN KEY `" + presentes[i].Nombre + "`");
      presentes.erase(presentes.begin() + static_cast<long>(i));
    }
    // Then each declared key not yet present is added without a name, with its ON DELETE and ON
    // UPDATE actions.
    for (const auto& k : foraneas_) {
      const bool presente = std::any_of(presentes.begin(), presentes.end(),
                                        [&](const auto& p) { return LlavesIguales(k, p); });
      if (presente) continue;
      std::string sql = "ALTER TABLE " + tabla_ + " ADD FOREIGN KEY (" + k.Columnas +
                        ") REFERENCES " + k.TablaReferencia + " (" + k.ColumnasReferencia + ")";
      if (!k.AlBorrar.empty()) sql += " ON DELETE " + k.AlBorrar;
      if (!k.AlActualizar.empty()) sql += " ON UPDATE " + k.AlActualizar;
      Ejecutar(sql);
    }
  }

  // Server columns not named by any definition line are dropped one at a time. Failures are
  // collected and reported only in debug mode, never rethrown.
  void BorrarExtras() {
    std::vector<std::string> fallidas;
    for (const auto& col : columnas_) {
      if (EnListaSinMayusculas(nombresDefinidos_, col.Field)) continue;
      try {
        Ejecutar("ALTER TABLE " + tabla_ + " DROP COLUMN `" + col.Field + "`");
      } catch (const std::exception&) {
        fallidas.push_back(col.Field);
      }
    }
    if (!fallidas.empty() && ModoDebug())
      MensajeError("No se logro eliminar los campos " + JoinLines(fallidas, ", ") +
                   " de la tabla " + tabla_);
  }

  TZConnection* c_;
  TDBObjectDefinition& d_;
  bool borrarExtra_;
  int nivel_;
  std::string tabla_;
  // Used when the definition has no ENGINE= line.
  std::string motor_ = "MYISAM";
  std::vector<TColumnaServidor> columnas_;
  TStringList nombresDefinidos_;
  std::vector<TForeignKey> foraneas_;
};

// Runs a routine script: statements end with the delimiter; "SET TERM x" changes it.
void EjecutarScript(TZConnection* c, const TDBObjectDefinition& d) {
  // A routine without a name is skipped. The default delimiter is '|'. With "SET TERM $$ |", the
  // trailing old delimiter is cut, so later lines ending in $$ each close a statement.
  if (d.Nombre.empty()) return;
  std::string delimitador = d.Delimitador.empty() ? "|" : d.Delimitador;
  std::string actual;
  auto correr = [&] {
    if (!Trim(actual).empty()) EjecutaSQL(c, Trim(actual));
    actual.clear();
  };
  for (const auto& linea : d.Lineas) {
    const std::string t = Trim(linea);
    if (StartsText("SET TERM", t)) {
      correr();
      std::string nuevo = Trim(t.substr(8));
      if (nuevo.size() > delimitador.size() &&
          nuevo.compare(nuevo.size() - delimitador.size(), delimitador.size(), delimitador) == 0)
        nuevo = Trim(nuevo.substr(0, nuevo.size() - delimitador.size()));
      if (!nuevo.empty()) delimitador = nuevo;
      continue;
    }
    if (t.size() >= delimitador.size() &&
        t.compare(t.size() - delimitador.size(), delimitador.size(), delimitador) == 0) {
      // The text before the delimiter joins the statement with no line break, and the statement
      // then runs.
      actual += t.substr(0, t.size() - delimitador.size());
      correr();
    } else {
      actual += linea + "\r\n";
    }
  }
  // Text after the last delimiter runs as a final statement.
  correr();
}

void RevisarRutina(TZConnection* c, TDBObjectDefinition& d) {
  // Any type other than function or procedure is dropped as a trigger.
  const char* drop = d.Tipo == otFuncion         ? "DROP FUNCTION IF EXISTS "
                     : d.Tipo == otProcedimiento ? "DROP PROCEDURE IF EXISTS "
                                                 : "DROP TRIGGER IF EXISTS ";
  const std::string sql = drop + d.Nombre;
  // A failure to drop or to create each leaves a diagnostic file, shows the failing instruction
  // and rethrows.
  try {
    EjecutaSQL(c, sql);
  } catch (const std::exception& e) {
    ArchivoDeFalla("DropMethod_", d.Nombre, sql, e);
    MostrarErrorDeInstruccion(sql);
    throw;
  }
  try {
    EjecutarScript(c, d);
  } catch (const std::exception& e) {
    ArchivoDeFalla("CreateMethod_", d.Nombre, d.Texto(), e);
    MostrarErrorDeInstruccion(d.Lineas.empty() ? "" : d.Lineas.front());
    throw;
  }
}

}  // namespace

// Resets a definition to an empty, unnamed table with delimiter '|'.
void LimpiarDefinicion(TDBObjectDefinition& d) {
  d.Lineas.clear();
  d.Tipo = otTabla;
  d.Nombre.clear();
  d.Delimitador = "|";
  d.Tabla.clear();
}

void IniciarTabla(TDBObjectDefinition& d, const std::string& tabla, int estandar, bool temporal) {
  LimpiarDefinicion(d);
  d.Tipo = otTabla;
  d.Nombre = tabla;
  // In debug mode TEMPORARY is left out, so an ordinary table is created.
  d.Add(std::string("CREATE") + (temporal && !ModoDebug() ? " TEMPORARY" : "") + " TABLE " + tabla +
        " (");
  AgregarColumnasEstandar(d, estandar);
}

void AgregarColumnasEstandar(TDBObjectDefinition& d, int estandar) {
  // Each bit set in estandar adds one standard line, in this order. A line already present,
  // compared trimmed and without regard to case, is not added again. For example, ceID |
  // ceLlavePrimaria adds the ID column and its primary key.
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

int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columna,
                            const std::string& definicion, int tipoIndice) {
  std::string linea = columna + " " + definicion;
  // The column line is made to end with a comma.
  if (TrimRight(linea).empty() || TrimRight(linea).back() != ',') linea += ",";
  d.Add(linea);
  std::string nombre = columna;
  // Backticks around the column are dropped for the index: `Codigo` gives INDEX IDXCodigo(Codigo).
  if (nombre.size() >= 2 && nombre.front() == '`' && nombre.back() == '`')
    nombre = nombre.substr(1, nombre.size() - 2);
  static const char* const kTipos[] = {"", "UNIQUE ", "FULLTEXT ", "SPATIAL "};
  // tipoIndice 0 to 3 picks a plain, UNIQUE, FULLTEXT or SPATIAL index; any other value gives a
  // plain one.
  const char* tipo = tipoIndice >= 0 && tipoIndice <= 3 ? kTipos[tipoIndice] : "";
  d.Add(std::string(tipo) + "INDEX IDX" + nombre + "(" + nombre + "),");
  // Returns the position of the index line just added.
  return static_cast<int>(d.Lineas.size()) - 1;
}

int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columnaYDefinicion,
                            int tipoIndice) {
  const std::string t = Trim(columnaYDefinicion);
  const size_t p = t.find(' ');
  // Returns -1 when no blank separates the name from its definition.
  if (p == std::string::npos) return -1;
  return AgregarColumnaConIndice(d, t.substr(0, p), t.substr(p + 1), tipoIndice);
}

// Turns a definition's lines into a complete CREATE TABLE. It adds commas after each line except
// the last column line, a closing parenthesis before the table options, and default COLLATE and
// ENGINE lines when missing. Example: ["CREATE TABLE T (", "A INT", "B INT,"] is unbalanced and
// has no options, so it becomes "A INT,", "B INT", ")", COLLATE and ENGINE.
void TerminarTabla(TDBObjectDefinition& d) {
  auto& L = d.Lineas;
  int cierre = -1;
  // The closing line is looked for, from the end, only when the parentheses balance. Otherwise a
  // ')' is inserted below.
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
  // The defaults are utf8_general_ci collation and the MyISAM engine.
  if (!hay("COLLATE=")) L.push_back("COLLATE='utf8_general_ci'");
  if (!hay("ENGINE=")) L.push_back("ENGINE=MyISAM;");
}

// Rejects a definition that uses UNION unless the next word is DISTINCT or ALL. The first loop
// finds the first UNION standing as a whole word, so REUNION is passed over. The second loop
// checks it and every later occurrence found.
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

void RevisarObjeto(const std::string& host, const std::string& baseDeDatos,
                   const std::string& usuario, const std::string& contrasena,
                   TDBObjectDefinition& d, bool borrarColumnasExtra, bool saltarVersion,
                   const TNotificacionConflicto& alConflicto) {
  // The progress level is -1 when progress is off. Every exit below ends a level that was opened.
  const int nivel = gMostrarProgreso ? IniciarProgreso(2, "Revisando elemento: " + d.Nombre, 3,
                                                       false, "Por favor espere ...")
                                     : -1;
  try {
    // Without a default database, so that a database that does not exist yet can be made.
    std::unique_ptr<TZConnection> guardia(NuevaConeccion(host, "", usuario, contrasena));
    if (!guardia) throw EDatabaseError("No fué posible conectarse a " + host);
    // A false from the guard (same version, closing, or a conflict) ends quietly without revising
    // anything.
    if (!RevisarVersionBD(guardia.get(), baseDeDatos, saltarVersion, alConflicto)) {
      if (nivel >= 0) TerminarProgreso(nivel);
      return;
    }
    VerificarUnion(d);
    std::string errores;
    if (!BaseDeDatosExiste(guardia.get(), baseDeDatos))
      CrearBaseDeDatos(guardia.get(), baseDeDatos, errores, "utf8_general_ci");
    // The guard connection is closed before a new one bound to the database is opened.
    guardia.reset();
    TZConnection conexion;
    ConectarMySQL(&conexion, host, baseDeDatos, errores, contrasena, usuario);
    if (nivel >= 0) AvanzarProgreso(nivel, 1);
    switch (d.Tipo) {
      case otTabla: {
        TStringList existentes;
        TQry q = Abrir(&conexion, "SHOW TABLES");
        // The database's table names, which Revisar matches without regard to case.
        for (q->First(); !q->Eof(); q->Next()) existentes.push_back(q->Fields(0).AsString());
        q.reset();
        TRevisionTabla(&conexion, d, borrarColumnasExtra, nivel).Revisar(existentes);
        break;
      }
      case otVista: {
        // A view is always dropped and recreated from its text.
        const std::string sql = "DROP VIEW IF EXISTS " + d.Nombre;
        try {
          EjecutaSQL(&conexion, sql);
        } catch (const std::exception&) {
          MostrarErrorDeInstruccion(sql);
          throw;
        }
        EjecutaSQL(&conexion, d.Texto());
        break;
      }
      case otInstruccion:
        EjecutaSQL(&conexion, d.Texto());
        break;
      case otIndice: {
        bool existe = false;
        // An index of the same name on d.Tabla is dropped before the definition creates it again.
        for (const auto& i : LeerIndices(&conexion, d.Tabla))
          existe = existe || SameText(i.Nombre, d.Nombre);
        if (existe) EjecutaSQL(&conexion, "ALTER TABLE " + d.Tabla + " DROP INDEX " + d.Nombre);
        EjecutaSQL(&conexion, d.Texto());
        break;
      }
      case otFuncion:
      case otProcedimiento:
      case otTrigger:
        RevisarRutina(&conexion, d);
        break;
      default:
        break;
    }
  } catch (...) {
    if (nivel >= 0) TerminarProgreso(nivel);
    throw;
  }
  if (nivel >= 0) TerminarProgreso(nivel);
}

bool CrearBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos, std::string& errores,
                      const std::string& colacion) {
  // For example, Ventas with utf8_general_ci gives "CREATE DATABASE IF NOT EXISTS Ventas COLLATE
  // utf8_general_ci". In debug mode the statement, and any error, are written to
  // CreateDatabase_Ventas.sql.
  const std::string sql = "CREATE DATABASE IF NOT EXISTS " + baseDeDatos +
                          (colacion.empty() ? "" : " COLLATE " + colacion);
  const std::string archivo = CarpetaDiagnosticoBD() + "CreateDatabase_" + baseDeDatos + ".sql";
  if (ModoDebug()) EscribirArchivo(archivo, sql);
  try {
    EjecutaSQL(conexion, sql);
    return true;
  } catch (const std::exception& e) {
    const std::string error = NombreDeClase(e) + ": " + e.what();
    if (ModoDebug())
      EscribirArchivo(archivo, "\r\n\r\n" + NombreDeClase(e) + "\r\n" + e.what(), true);
    // A failure is returned as false, with its message appended to errores, not thrown.
    errores += error;
    return false;
  }
}

bool ConectarMySQL(TZConnection* conexion, const std::string& host, const std::string& baseDeDatos,
                   std::string& errores, const std::string& contrasena,
                   const std::string& usuario) {
  // Reconnects only when the host, port, database, user, password or protocol changed, or the
  // connection is closed. Host and database compare without regard to case.
  const TDireccionServidor dir = DireccionServidor(host);
  bool cambio = false;
  if (!SameText(conexion->HostName, dir.host) || conexion->Port != dir.puerto) {
    conexion->HostName = dir.host;
    conexion->Port = dir.puerto;
    cambio = true;
  }
  if (!SameText(conexion->Database, baseDeDatos)) {
    conexion->Database = baseDeDatos;
    cambio = true;
  }
  if (conexion->User != usuario) {
    conexion->User = usuario;
    cambio = true;
  }
  if (conexion->Password != contrasena) {
    conexion->Password = contrasena;
    cambio = true;
  }
  if (!SameText(conexion->Protocol, "mysql-5")) {
    conexion->Protocol = "mysql-5";
    cambio = true;
  }
  if (!cambio && conexion->Connected()) return true;
  try {
    conexion->Disconnect();
    conexion->Connect();
    return true;
  } catch (const std::exception& e) {
    errores += e.what();
    return false;
  }
}

bool BaseDeDatosExiste(TZConnection* conexion, const std::string& baseDeDatos) {
  TQry q = Abrir(conexion, "SHOW DATABASES");
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->FieldByName("Database").AsString(), baseDeDatos)) return true;
  return false;
}

bool BaseDeDatosExisteEnServidor(const std::string& host, const std::string& usuario,
                                 const std::string& contrasena, const std::string& baseDeDatos) {
  try {
    std::unique_ptr<TZConnection> c(NuevaConeccion(host, "mysql", usuario, contrasena));
    // Connects through the mysql database, so the check works even when the target does not exist.
    // Any exception counts as absent.
    return c && BaseDeDatosExiste(c.get(), baseDeDatos);
  } catch (const std::exception&) {
    return false;
  }
}

bool TablaExisteEnBD(TZConnection* conexion, const std::string& baseDeDatos,
                     const std::string& tabla) {
  if (!BaseDeDatosExiste(conexion, baseDeDatos)) return false;
  TQry q = Abrir(conexion, "SHOW TABLES FROM " + baseDeDatos);
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->Fields(0).AsString(), tabla)) return true;
  return false;
}

bool TablaExiste(const std::string& host, const std::string& baseDeDatos,
                 const std::string& usuario, const std::string& tabla,
                 const std::string& contrasena) {
  // Opens its own connection to the database, with the host and credentials given.
  if (!BaseDeDatosExisteEnServidor(host, usuario, contrasena, baseDeDatos)) return false;
  TZConnection c;
  std::string errores;
  ConectarMySQL(&c, host, baseDeDatos, errores, contrasena, usuario);
  TQry q = Abrir(&c, "show tables from " + baseDeDatos);
  for (q->First(); !q->Eof(); q->Next())
    if (SameText(q->Fields(0).AsString(), tabla)) return true;
  return false;
}

std::string DireccionDe(const TZConnection* conexion) {
  const std::string host =
      Contiene(conexion->HostName, ":") ? "[" + conexion->HostName + "]" : conexion->HostName;
  // A host containing ':' is bracketed, and port 3306 is left out: ::1 on 3307 gives [::1]:3307,
  // and db1 on 3306 gives db1.
  return conexion->Port == 3306 ? host : host + ":" + std::to_string(conexion->Port);
}

bool MostrarProgresoRevision() { return gMostrarProgreso; }
void PonerMostrarProgresoRevision(bool mostrar) { gMostrarProgreso = mostrar; }

std::string UsuarioBD() { return "norvo"; }
std::string ContrasenaBD() { return gContrasenaBD; }
void PonerContrasenaBD(const std::string& contrasena) { gContrasenaBD = contrasena; }

std::string CarpetaDiagnosticoBD() { return CarpetaDeArchivos(TArchivosDe::Estado) + "DEBUG/"; }
