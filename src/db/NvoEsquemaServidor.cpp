/*
 * Reads a MySQL table's shape from the server. Columns come from SHOW FULL COLUMNS, one entry per
 * indexed column from SHOW INDEX, and foreign keys plus the engine from the SHOW CREATE TABLE
 * text. LeerLlaveForanea turns a foreign key clause into a TForeignKey. LlavesIguales compares two
 * of them ignoring case and outer blanks, so a key read from the server can be matched against one
 * read from a definition line. Each reader opens its own query through AbreQry, and that query
 * ends when the reader returns.
 */
#include "NvoEsquemaServidor.h"

#include <algorithm>

#include "NvoPalabrasSQL.h"
#include "db/NvoConsultas.h"

namespace nvo_sql {

std::vector<TColumnaServidor> LeerColumnas(TZConnection* c, const std::string& tabla) {
  std::vector<TColumnaServidor> r;
  auto q = AbreQry(c, "SHOW FULL COLUMNS FROM " + tabla);
  for (q->First(); !q->Eof(); q->Next()) {
    TColumnaServidor col;
    col.Field = UpperCase(Trim(q->FieldByName("Field").AsString()));
    col.Type = Trim(q->FieldByName("Type").AsString());
    col.Null = UpperCase(Trim(q->FieldByName("Null").AsString())) == "YES";
    col.Key = Trim(q->FieldByName("Key").AsString());
    TField& def = q->FieldByName("Default");
    // A server NULL default becomes the text NULL, which keeps it apart from an empty-string
    // default that stays empty.
    col.Default = def.IsNull() ? "NULL" : Trim(def.AsString());
    TField& com = q->FieldByName("Comment");
    col.Comment = com.IsNull() ? "" : Trim(com.AsString());
    col.Extra = UpperCase(Trim(q->FieldByName("Extra").AsString()));
    r.push_back(col);
  }
  return r;
}

std::vector<TIndiceServidor> LeerIndices(TZConnection* c, const std::string& tabla) {
  std::vector<TIndiceServidor> r;
  auto q = AbreQry(c, "SHOW INDEX FROM " + tabla);
  for (q->First(); !q->Eof(); q->Next())
    r.push_back({q->FieldByName("Key_name").AsString(), q->FieldByName("Column_name").AsString()});
  return r;
}

bool TienePrimaria(const std::vector<TIndiceServidor>& indices) {
  return std::any_of(indices.begin(), indices.end(),
                     [](const TIndiceServidor& i) { return SameText(i.Nombre, "PRIMARY"); });
}

namespace {

std::string Accion(const std::string& texto) {
  for (const char* a : {"RESTRICT", "CASCADE", "SET NULL", "NO ACTION"})
    if (Empieza(texto, a)) return a;
  return "";
}

}  // namespace

TForeignKey LeerLlaveForanea(std::string clausula) {
  TForeignKey k;
  // Backticks are dropped first so names compare bare. Positions found in the upper-case copy u
  // are used on clausula too, since the two differ only in case.
  clausula = ReplaceAll(clausula, "`", "");
  const std::string u = UpperCase(clausula);
  const size_t pc = u.find("CONSTRAINT");
  // 10 is the length of CONSTRAINT. The name is the next word, in its original case.
  if (pc != std::string::npos) k.Nombre = Palabra(clausula.substr(pc + 10), 1);
  const size_t pf = u.find("FOREIGN KEY");
  if (pf == std::string::npos) return k;
  // From here on t is upper case, so columns, table and actions come out upper case. For example,
  // "FOREIGN KEY (a) REFERENCES t (b) ON DELETE CASCADE" gives Columnas A, TablaReferencia T,
  // ColumnasReferencia B and AlBorrar CASCADE.
  const std::string t = u.substr(pf + 11);
  k.Columnas = EntreParentesis(t);
  const size_t pr = t.find("REFERENCES");
  if (pr != std::string::npos) {
    std::string resto = TrimLeft(t.substr(pr + 10));
    const size_t fin = resto.find_first_of(" (");
    k.TablaReferencia = resto.substr(0, fin);
    k.ColumnasReferencia = EntreParentesis(resto);
  }
  // When ON DELETE is present, ON UPDATE is searched for only in the text after it; otherwise it
  // is searched for in all of t.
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

TCreacionServidor LeerCreacion(TZConnection* c, const std::string& tabla) {
  std::string crear;
  {
    auto q = AbreQry(c, "show create table " + tabla);
    // Field 1 of SHOW CREATE TABLE holds the statement text. The query's scope ends before parsing
    // starts.
    crear = q->Fields(1).AsString();
  }
  TCreacionServidor r;
  const std::string cu = UpperCase(crear);
  // Each CONSTRAINT occurrence starts one key. Its clause runs from there to the next comma in the
  // original text, or to the end of the text.
  for (size_t p = cu.find("CONSTRAINT"); p != std::string::npos;
       p = cu.find("CONSTRAINT", p + 10)) {
    const size_t coma = crear.find(',', p);
    r.Foraneas.push_back(LeerLlaveForanea(
        crear.substr(p, coma == std::string::npos ? std::string::npos : coma - p)));
  }
  const size_t pe = cu.find("ENGINE=");
  if (pe != std::string::npos) {
    const std::string m = crear.substr(pe + 7);
    // The engine name ends at a blank, semicolon or line break. Motor stays absent when the text
    // has no ENGINE=.
    r.Motor = m.substr(0, m.find_first_of(" ;\r\n"));
  }
  return r;
}

}  // namespace nvo_sql
