/*
 * Brings an existing MySQL table in line with a CREATE TABLE definition, or creates the table when
 * it is missing. TRevisionTabla walks the definition's lines once. Column lines are compared with
 * the server's columns and then altered or added. Structure lines record the engine and foreign
 * keys, and settle the primary key and indexes as they come. After the walk the engine and foreign
 * keys are compared, and on request any column the definition never named is dropped. RevisarTabla
 * builds a fresh reviser for each call, so no state carries over between tables.
 */
#include "NvoRevisionTabla.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "NvoEsquemaServidor.h"
#include "NvoPalabrasSQL.h"
#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "db/NvoConsultas.h"
#include "db/NvoDiagnosticoBD.h"
#include "diag/NvoDebugUtils.h"

namespace nvo_sql {

namespace {

// Upper case up to the word COMMENT; the comment keeps its letters.
std::string MayusculasSinComentario(const std::string& s) {
  // The position found in the upper-cased text splits the original, so everything from COMMENT on
  // keeps its letters; e.g. "`a` int comment 'Hola'" becomes "`A` INT COMMENT 'Hola'". Without
  // COMMENT the whole line is upper-cased.
  const size_t p = UpperCase(s).find("COMMENT");
  if (p == std::string::npos) return UpperCase(s);
  return UpperCase(s.substr(0, p)) + s.substr(p);
}

// Case-insensitive membership, used both for the server's table list and for the column names the
// definition declared.
bool EnListaSinMayusculas(const TStringList& lista, const std::string& valor) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const std::string& x) { return SameText(x, valor); });
}

// The default a column line asks for, or "" with *revisar false when it asks none.
std::string DefaultPedido(const std::string& u, bool* revisar) {
  *revisar = true;
  // "DEFAULT " with a space is tried first; "DEFAULT'" and "DEFAULT\"" cover a quoted value
  // written against the keyword, where the value starts right at the quote, seven characters on.
  size_t p = u.find("DEFAULT ");
  size_t inicio = p == std::string::npos ? p : p + 8;
  if (p == std::string::npos) {
    p = u.find("DEFAULT'");
    if (p == std::string::npos) p = u.find("DEFAULT\"");
    if (p != std::string::npos) inicio = p + 7;
  }
  if (p == std::string::npos) {
    // With no DEFAULT, a line that allows NULL asks for a NULL default; NOT NULL is excluded
    // explicitly because it also contains NULL. Any other line asks nothing, and the default is
    // then not compared.
    if (Contiene(u, "NULL") && !Contiene(u, "NOT NULL")) return "NULL";
    *revisar = false;
    return "";
  }
  std::string resto = TrimLeft(u.substr(inicio));
  std::string valor;
  // A quoted value runs to its closing quote, or to the end when unclosed; an unquoted one ends at
  // the first blank. E.g. "DEFAULT '0' COMMENT 'x'" yields "'0'", then "0" once the quotes are
  // stripped below.
  if (!resto.empty() && (resto[0] == '\'' || resto[0] == '"')) {
    const size_t cierre = resto.find(resto[0], 1);
    valor = cierre == std::string::npos ? resto : resto.substr(0, cierre + 1);
  } else {
    const size_t blanco = resto.find(' ');
    valor = blanco == std::string::npos ? resto : resto.substr(0, blanco);
  }
  valor = UpperCase(Trim(valor));
  if (valor.size() >= 2 && (valor[0] == '\'' || valor[0] == '"') && valor.back() == valor[0])
    valor = valor.substr(1, valor.size() - 2);
  else if (!valor.empty() && (valor[0] == '\'' || valor[0] == '"'))
    valor = valor.substr(1);
  return valor;
}

// MariaDB reports the function with parentheses; the definitions write it bare.
std::string DefaultComparable(std::string v) {
  v = UpperCase(Trim(v));
  // Both sides go through this, so "current_timestamp()" on the server matches CURRENT_TIMESTAMP
  // in the definition.
  return v == "CURRENT_TIMESTAMP()" ? "CURRENT_TIMESTAMP" : v;
}

std::string ComentarioPedido(const std::string& u) {
  const size_t p = u.find("COMMENT");
  if (p == std::string::npos) return "";
  // Only a quoted comment counts, and its text is compared upper-cased, so a change of letter case
  // alone is no difference. A missing comment yields "", which matches a server column with an
  // empty comment.
  std::string resto = TrimLeft(u.substr(p + 7));
  if (resto.empty() || (resto[0] != '\'' && resto[0] != '"')) return "";
  const size_t cierre = resto.find(resto[0], 1);
  return UpperCase(
      Trim(resto.substr(1, cierre == std::string::npos ? std::string::npos : cierre - 1)));
}

std::string TipoPedido(const std::string& u) {
  // The second word is the type; bare integer types are widened to the display widths the server
  // reports so they compare equal, e.g. "`N` SMALLINT NOT NULL" gives "SMALLINT(6)" and "`ID`
  // INT(10) UNSIGNED" gives "INT(10) UNSIGNED".
  std::string t = UpperCase(Palabra(u, 2));
  if (t == "INTEGER") t = "INT(11)";
  if (t == "SMALLINT") t = "SMALLINT(6)";
  if (t == "TINYINT") t = "TINYINT(4)";
  if (UpperCase(Palabra(u, 3)) == "UNSIGNED") t += " UNSIGNED";
  return t;
}

// Holds one table's review: the connection, the definition by reference (so the name found is
// written back into it) and what the line walk gathers for the later passes.
class TRevisionTabla {
 public:
  TRevisionTabla(TZConnection* c, TDBObjectDefinition& d, bool borrarExtra, int nivel)
      : c_(c), d_(d), borrarExtra_(borrarExtra), nivel_(nivel) {}

  // The name comes from the first line starting with CREATE: the third word, or the fourth for
  // CREATE TEMPORARY TABLE. A table absent from existentes is created from the whole text, and
  // nothing else runs.
  void Revisar(const TStringList& existentes) {
    std::string primera;
    for (const auto& l : d_.Lineas)
      if (StartsText("CREATE", Trim(l))) {
        primera = Trim(l);
        break;
      }
    tabla_ = Palabra(primera, 3);
    if (SameText(tabla_, "TABLE")) tabla_ = Palabra(primera, 4);  // CREATE TEMPORARY TABLE
    d_.Nombre = tabla_;
    if (!EnListaSinMayusculas(existentes, tabla_)) {
      Crear();
      return;
    }
    columnas_ = LeerColumnas(c_, tabla_);
    // When a progress bar is given, it gets one step per definition line.
    if (nivel_ >= 0) MaximoProgreso(nivel_, static_cast<int>(d_.Lineas.size()));
    for (const auto& linea : d_.Lineas) {
      RevisarLinea(linea);
      if (nivel_ >= 0) AvanzarProgreso(nivel_, 1);
    }
    // Must follow the loop: Marcador records the engine and foreign keys during the walk, and
    // BorrarExtras needs every column name the walk collected.
    RevisarLlavesYMotor();
    if (borrarExtra_) BorrarExtras();
  }

 private:
  void Ejecutar(const std::string& sql) { EjecutaSQL(c_, sql); }

  // A failed creation is written to the database diagnostics and shown to the user; the exception
  // is not passed on, so RevisarTabla returns normally.
  void Crear() {
    const std::string texto = d_.Texto();
    try {
      EjecutaSQL(c_, texto);
    } catch (const std::exception& e) {
      GuardarFallaBD("CreateTable_", tabla_, texto, e);
      MensajeError("No fué posiblñe crear la tabla: " + tabla_ + "\r\nError: " + NombreDeClase(e) +
                   "\r\n" + e.what());
    }
  }

  // Lines matching any of these are structure, not columns, and go to Marcador; CREATE, COLLATE=,
  // TYPE= and closing-parenthesis lines pass through it with no action.
  static bool EsMarcador(const std::string& u) {
    for (const char* m : {"CREATE", "COLLATE=", "ENGINE=", "KEY", "TYPE=", "FOREIGN KEY"})
      if (Contiene(u, m)) return true;
    // FULLTEXT and SPATIAL index lines are index lines too, not columns.
    for (const char* m : {"INDEX", "UNIQUE", "FULLTEXT INDEX", "SPATIAL INDEX"})
      if (Empieza(u, m)) return true;
    return u == ")" || u == ");";
  }

  void RevisarLinea(const std::string& original) {
    // l keeps the original letters so the column name is taken as written; u is the upper-cased
    // form with its comment intact, used for every comparison.
    const std::string l = SinComaFinal(Trim(original));
    const std::string u = SinComaFinal(MayusculasSinComentario(Trim(original)));
    if (EsMarcador(u)) {
      Marcador(u);
      return;
    }
    const std::string nombre = Palabra(l, 1);
    if (nombre.empty()) return;
    nombresDefinidos_.push_back(nombre);
    // Puts the column name back in its written letters inside the upper-cased line, so the ALTER
    // statements keep the name's case.
    const std::string reescrita = ReplaceAll(u, UpperCase(nombre), nombre);
    const std::string nombreU = UpperCase(nombre);
    auto it = std::find_if(columnas_.begin(), columnas_.end(),
                           [&](const TColumnaServidor& c) { return c.Field == nombreU; });
    const std::string bt = "`" + nombre + "`";
    if (it == columnas_.end()) {
      // A new AUTO_INCREMENT column is added first in the table and made the primary key, dropping
      // any present primary key in the same statement, because MySQL requires an auto-increment
      // column to be a key.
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
    // Checks run in order (type, auto-increment, nullability, default, comment) and stop at the
    // first difference; llave marks only the case where AUTO_INCREMENT is newly asked for.
    bool difiere = TipoPedido(u) != UpperCase(col.Type);
    bool llave = false;
    if (!difiere && Contiene(u, "AUTO_INCREMENT") && col.Extra != "AUTO_INCREMENT")
      difiere = llave = true;
    // col.Null is read as the server allowing NULL, so a NOT NULL line against a nullable column,
    // or the reverse, counts as a difference.
    if (!difiere) difiere = Contiene(u, "NOT NULL") == col.Null;
    if (!difiere) {
      bool revisar = false;
      std::string pedido = DefaultPedido(u, &revisar);
      if (revisar) {
        const std::string tipo = UpperCase(col.Type);
        // A 0 default on a TIME or DATE column is compared as the zero time or zero date the
        // server reports for it.
        if (pedido == "0" && tipo == "TIME") pedido = "00:00:00";
        if (pedido == "0" && tipo == "DATE") pedido = "0000-00-00";
        difiere = DefaultComparable(pedido) != DefaultComparable(col.Default);
      }
    }
    if (!difiere) difiere = ComentarioPedido(u) != UpperCase(col.Comment);
    if (!difiere) return;
    std::string sql = "ALTER TABLE " + tabla_;
    // Only when the change adds AUTO_INCREMENT is the present primary key dropped and rebuilt on
    // this column, in the same statement as the CHANGE COLUMN.
    const bool quitarPrimaria = llave && TienePrimaria(LeerIndices(c_, tabla_));
    if (quitarPrimaria) sql += "\r\nDROP PRIMARY KEY,";
    sql += "\r\nCHANGE COLUMN " + bt + " " + SinComaFinal(reescrita);
    if (llave) sql += "\r\n,ADD PRIMARY KEY  (" + bt + ")";
    Ejecutar(sql);
  }

  void Marcador(const std::string& u) {
    if (Contiene(u, "ENGINE=")) {
      // The engine runs to the next blank or semicolon; u is upper-cased, so ") ENGINE=MyISAM;"
      // records "MYISAM", which is later compared with SameText.
      std::string m = u.substr(u.find("ENGINE=") + 7);
      motor_ = m.substr(0, m.find_first_of(" ;"));
      return;
    }
    // PRIMARY KEY and FOREIGN KEY are tested before INDEX; a KEY line matching none of the three
    // does nothing.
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
    // The requested key is its parenthesized columns without backticks, upper-cased and joined by
    // commas; e.g. "PRIMARY KEY (`ID`, `Fecha`)" gives "ID,FECHA". The server's PRIMARY columns
    // are sorted and joined the same way.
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
    if (pedida == presente) return;
    // Both present and different: drop and re-add in one statement. None present: add. None
    // requested: drop.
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
    // The index name is the text between INDEX and the next parenthesis; e.g. "UNIQUE INDEX IDX_A
    // (A)" gives name "IDX_A", columns "A" and type "UNIQUE ".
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
    // An index of that name on the same columns is left alone; one on other columns is dropped and
    // recreated, and a missing one is created.
    if (it != indices.end()) {
      if (UpperCase(it->Columna) == UpperCase(columnas)) return;
      Ejecutar("ALTER TABLE " + tabla_ + " DROP INDEX " + nombre);
    }
    Ejecutar("CREATE " + tipo + "INDEX " + nombre + " ON " + tabla_ + " (" + columnas + ")");
  }

  void RevisarLlavesYMotor() {
    TCreacionServidor creacion = LeerCreacion(c_, tabla_);
    std::vector<TForeignKey>& presentes = creacion.Foraneas;
    // The engine is changed only when the server reports one for the table.
    if (creacion.Motor && !SameText(*creacion.Motor, motor_))
      Ejecutar("ALTER TABLE " + tabla_ + " ENGINE=" + motor_);
    // Walks backwards so that erasing the current entry does not shift the ones still to visit;
    // server keys the definition does not ask for are dropped and removed from presentes.
    for (size_t i = presentes.size(); i-- > 0;) {
      const bool pedida = std::any_of(foraneas_.begin(), foraneas_.end(), [&](const auto& k) {
        return LlavesIguales(k, presentes[i]);
      });
      if (pedida) continue;
      Ejecutar("ALTER TABLE `" + tabla_ + "` DROP FOREIGN KEY `" + presentes[i].Nombre + "`");
      presentes.erase(presentes.begin() + static_cast<long>(i));
    }
    // Runs against what remains after the drops, so each requested key the server lacks is added,
    // with ON DELETE and ON UPDATE only when the definition gives them.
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

  void BorrarExtras() {
    std::vector<std::string> fallidas;
    for (const auto& col : columnas_) {
      // Server columns named by any definition line are kept. Every other column is dropped on its
      // own, and a failed drop is collected so the rest still go.
      if (EnListaSinMayusculas(nombresDefinidos_, col.Field)) continue;
      try {
        Ejecutar("ALTER TABLE " + tabla_ + " DROP COLUMN `" + col.Field + "`");
      } catch (const std::exception&) {
        fallidas.push_back(col.Field);
      }
    }
    // Columns that could not be dropped are reported only in debug mode.
    if (!fallidas.empty() && ModoDebug())
      MensajeError("No se logro eliminar los campos " + JoinLines(fallidas, ", ") +
                   " de la tabla " + tabla_);
  }

  TZConnection* c_;
  TDBObjectDefinition& d_;
  bool borrarExtra_;
  int nivel_;
  std::string tabla_;
  // The engine assumed when the definition has no ENGINE= line.
  std::string motor_ = "MYISAM";
  std::vector<TColumnaServidor> columnas_;
  // Column names in their written letters, filled by RevisarLinea and read by BorrarExtras.
  TStringList nombresDefinidos_;
  std::vector<TForeignKey> foraneas_;
};

}  // namespace

void RevisarTabla(TZConnection* c, TDBObjectDefinition& d, bool borrarColumnasExtra, int nivel,
                  const TStringList& existentes) {
  TRevisionTabla(c, d, borrarColumnasExtra, nivel).Revisar(existentes);
}

}  // namespace nvo_sql
