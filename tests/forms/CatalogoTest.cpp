// The framework's window-free parts: column definitions, plural names, the search columns read
// from a listing statement, the search clause, and the listing with its HAVING search running
// on SQLite as written (HAVING without GROUP BY).
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "forms/CatalogFrm.h"
#include "forms/NvoRegistro.h"

namespace {

// A catalog class with a settable singular name, the table "Cosas" and two searchable columns. It
// is enough for the naming and column helpers. CrearVentana gives no window, so only the
// window-free helpers can use it.
class TClaseFicticia : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmFicticio"; }
  TFrmItem* CrearVentana() const override { return nullptr; }
  std::string GetSingularName() const override { return singular; }
  std::string GetTableName() const override { return "Cosas"; }
  // The array is cleared first, so each call yields exactly these two columns. The Nombre column's
  // expression is a Cast with an alias, while its caption stays plain.
  void GetColumns(TColumnDefinitionArray& c) const override {
    c.clear();
    AddColumn(c, "Cast(Nombre as Char(50)) as Nombre", "Nombre", 1, 50, true, false, -1, -1, 0,
              false, true);
    AddColumn(c, "Ciudad", "Ciudad", 1, 50, true, false, -1, -1, 0, false, true);
  }
  // Public so each test can set the singular before reading the names built from it.
  std::string singular = "item";
};

}  // namespace

// The cases show the rule: a word ending in a vowel, accented or not and in either case, takes
// "s"; anything else takes "es"; empty stays empty. For example, "Estación" ends in "n" and gives
// "Estaciónes", and "x1" ends in a digit and gives "x1es".
TEST(Registro, PluralesGenerosYNombres) {
  const std::vector<std::pair<std::string, std::string>> casos = {{"Estación", "Estaciónes"},
                                                                  {"Factura", "Facturas"},
                                                                  {"item", "itemes"},
                                                                  {"café", "cafés"},
                                                                  {"SOFÁ", "SOFÁs"},
                                                                  {"x1", "x1es"},
                                                                  {"", ""}};
  for (const auto& [singular, plural] : casos) EXPECT_EQ(PluralDe(singular), plural) << singular;

  TClaseFicticia k;
  // An uppercase singular that is already a plural shows the names are built by plain rules, with
  // no dictionary.
  k.singular = "ESTACIONES";
  // The caption is the plural of "ESTACIONES", which ends in "S" and so gets "es", written with
  // only its first letter capital.
  EXPECT_EQ(k.GetCatalogCaption(), "Estacioneses");
  // The articles are put in front of the singular with its case unchanged.
  EXPECT_EQ(k.DefiniteName(), "el ESTACIONES");
  EXPECT_EQ(k.IndefiniteName(), "un ESTACIONES");
  EXPECT_EQ(k.GetNoneSelectedText(), "ninguno seleccionado");
  // The fake class overrides no permission, so every operation is allowed.
  for (int op : {opEditar, opAgregar, opBorrar, opMostrar}) EXPECT_TRUE(k.HasPermission(op));
}

// The two InsertColumn calls differ in one argument, 0 against 5. With 0 the new column goes
// first; with 5, past the two existing columns, it goes last.
TEST(Registro, InsertarColumnas) {
  TColumnDefinitionArray l;
  AddColumn(l, "A", "a", 1, 50, true, false, -1, -1, 0, false, true);
  AddColumn(l, "B", "b", 1, 50, true, false, -1, -1, 0, true, true);
  // Two copies, so each insertion starts from the same two columns.
  TColumnDefinitionArray inicio = l, fin = l;
  InsertColumn(inicio, "K", "k", 3, 0, false, 0, false, -1, -1, 0);
  ASSERT_EQ(inicio.size(), 3u);
  EXPECT_EQ(inicio[0].Expression, "K");
  EXPECT_FALSE(inicio[0].IsCheck);
  EXPECT_TRUE(inicio[0].Active);
  EXPECT_EQ(inicio[1].Expression, "A");
  InsertColumn(fin, "K", "k", 3, 0, false, 5, false, -1, -1, 0);
  EXPECT_EQ(fin.back().Expression, "K");

  TClaseFicticia k;
  // The key column goes in front of the class's two columns, giving three. With the last argument
  // false, the key column is hidden and captioned with "(Debug)".
  const auto normal = ColumnasDelCatalogo(&k, "", "ID", false);
  ASSERT_EQ(normal.size(), 3u);
  EXPECT_EQ(normal[0].Expression, "ID");
  EXPECT_EQ(normal[0].Caption, "ID(Debug)");
  EXPECT_FALSE(normal[0].Visible);
  // With true it is visible, and the prefix "c." is put before the key expression.
  EXPECT_TRUE(ColumnasDelCatalogo(&k, "c.", "ID", true)[0].Visible);
  EXPECT_EQ(ColumnasDelCatalogo(&k, "c.", "ID", true)[0].Expression, "c.ID");
  // Without a class only the key column remains.
  EXPECT_EQ(ColumnasDelCatalogo(nullptr, "", "ID", false).size(), 1u);
  // A column already captioned as the key is not doubled.
  EXPECT_EQ(ColumnasDelCatalogo(&k, "", "ciudad", false).size(), 2u);
}

// The cases show the rule. The columns come from the top-level select list, or from the derived
// table's list when the outer list is "*". The list is split on commas outside parentheses and
// quotes. Each piece keeps its AS alias in any case, or else the name after the last dot. Empty
// pieces are dropped, and unbalanced parentheses or text that is not a SELECT give nothing.
TEST(Registro, ColumnasDeBusqueda) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> casos = {
      {"SELECT DISTINCT ID,\r\n                Cast(Nombre as Char(50)) as Nombre,\r\n"
       "                Cast(CabinaIP as Char(50)) as CabinaIP\r\nFROM Estaciones\r\n"
       "WHERE (Borrado = 0)",
       {"ID", "Nombre", "CabinaIP"}},
      {"select a, concat(b, ',', c) AS bc, 'x,y' as lit, \"p,q\" As dq from t",
       {"a", "bc", "lit", "dq"}},
      {"SELECT * FROM (SELECT e.ID, e.Nombre AS Nom, f.Total FROM e JOIN f) AS x WHERE 1",
       {"ID", "Nom", "Total"}},
      {"SELECT * FROM (SELECT e.ID FROM e", {}},
      {"SELECT a,, b FROM t", {"a", "b"}},
      // Found by fuzzing: a piece that names nothing would give the search "( LIKE ...)".
      {"SELECT * FROM (SELECT e., g FROM e) T", {"g"}},
      {"nada que ver", {}},
  };
  for (const auto& [sql, columnas] : casos) EXPECT_EQ(GetSearchColumns(sql), columnas) << sql;
}

// Each column gets one LIKE with the text wrapped in %, and the pieces are joined by OR; single
// quotes are doubled, so "O'Brien" becomes '%O''Brien%'. The % and _ in the text pass through as
// wildcards. Both extra conditions are ORed after the columns, each in parentheses.
TEST(Registro, ClausulaDeBusquedaConComillas) {
  EXPECT_EQ(ClausulaBusqueda({"ID", "Nombre"}, "O'Brien", "", "", nullptr),
            "(ID LIKE '%O''Brien%') OR\r\n       (Nombre LIKE '%O''Brien%')");
  EXPECT_EQ(ClausulaBusqueda({"A"}, "5%_", "propia", "extra", nullptr),
            "(A LIKE '%5%_%') OR\r\n       (propia) OR\r\n       (extra)");
  // With only columns and a source, the listing is SELECT DISTINCT with one column per line and
  // the condition Borrado = 0.
  TPartesListado p;
  p.expresiones = {"ID", "Nombre"};
  p.fuente = "Estaciones";
  EXPECT_EQ(SqlListado(p),
            "SELECT DISTINCT ID,\r\n                Nombre\r\nFROM Estaciones\r\n"
            "WHERE (Borrado = 0)");
  // The condition and the filter are ANDed, each in parentheses, before the Borrado test, which
  // takes the alias as its prefix. GROUP BY comes last.
  p.expresiones = {"ID"};
  p.condicion = "x > 1";
  p.filtro = "y = 2";
  p.alias = "e";
  p.agrupar = "ID";
  EXPECT_EQ(SqlListado(p),
            "SELECT DISTINCT *\r\nFROM Estaciones\r\nWHERE (x > 1) AND\r\n      (y = 2) AND\r\n"
            "      (e.Borrado = 0)\r\nGROUP BY ID");
}

// The listing as the catalog builds it, with its search in HAVING: SQLite refuses HAVING on a
// query that is not grouped, so there the listing is grouped by its columns; the search then
// filters by the listing's column names.
TEST(Registro, HavingSinGroupByEnSqlite) {
  TCarpetaTemporal t;
  // Four rows. One deleted row matches "O'Brien" and must be dropped by Borrado = 0. One row
  // matches "obrien" only in CabinaIP, and one has a literal % in its name.
  CrearSqlite(t / "c.db",
              "CREATE TABLE Estaciones (ID INTEGER PRIMARY KEY, Nombre TEXT, CabinaIP TEXT,"
              " RutaAuralog TEXT, RutaGuardar TEXT, Extra TEXT, Borrado INTEGER DEFAULT 0);"
              "INSERT INTO Estaciones (Nombre, CabinaIP, Borrado) VALUES"
              " ('Radio O''Brien', 'a', 0), ('La Otra', 'obrien.local', 0),"
              " ('O''Brien borrada', 'b', 1), ('Radio 100%', 'c', 0);");
  std::unique_ptr<TZConnection> c(ConexionSqlite(t / "c.db"));
  TPartesListado p;
  p.expresiones = {"ID", "Cast(Nombre as Char(50)) as Nombre",
                   "Cast(CabinaIP as Char(50)) as CabinaIP"};
  p.fuente = "Estaciones";
  const std::string base = SqlListado(p);
  // This first checks the premise: SQLite refuses HAVING on the ungrouped listing. If it ever
  // accepts it, the test reports that the grouping is no longer needed.
  try {
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(c.get(), base + "\r\nHAVING (Nombre LIKE '%')", nullptr));
    ADD_FAILURE() << "SQLite ya acepta HAVING sin GROUP BY; el agrupamiento sobra";
  } catch (const EZSQLException& e) {
    EXPECT_STREQ(e.what(), "HAVING clause on a non-aggregate query");
  }
  // The columns are read from the listing itself, so the search uses the aliases Nombre and
  // CabinaIP, which HAVING can refer to.
  const std::vector<std::string> columnas = GetSearchColumns(base);
  // Each search builds the clause, wraps the listing with it through ConBusqueda, and collects
  // Nombre from every row.
  auto buscar = [&](const std::string& texto) {
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(c.get(),
                 ConBusqueda(base, columnas, ClausulaBusqueda(columnas, texto, "", "", c.get()),
                             false, c.get()),
                 nullptr));
    std::vector<std::string> r;
    for (q->First(); !q->Eof(); q->Next()) r.push_back(q->FieldByName("Nombre").AsString());
    return r;
  };
  // The doubled quote matches literally. The deleted row with the same name is left out by Borrado
  // = 0.
  EXPECT_EQ(buscar("O'Brien"), std::vector<std::string>{"Radio O'Brien"});
  EXPECT_EQ(buscar("obrien"), std::vector<std::string>{"La Otra"});  // CabinaIP matches too
  // "%" becomes '%%%', which matches all three rows that are not deleted.
  EXPECT_EQ(buscar("%").size(), 3u);                                 // a wildcard, as typed
  // The pattern '%0_%%' needs a 0 followed by any one character. Only "Radio 100%" has one; no ID,
  // name or CabinaIP of the other rows does.
  EXPECT_EQ(buscar("0_%"), std::vector<std::string>{"Radio 100%"});
  EXPECT_TRUE(buscar("zzz").empty());
}
