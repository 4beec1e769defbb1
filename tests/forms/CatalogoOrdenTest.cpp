// The grid catalog's order and grouping from the column definitions, the header click that
// picks the incremental-search column, F5 in and out of debug mode, the record kind's grid
// option hooks, colour columns, and the commands of a catalog left without a data set.
#include <QApplication>
#include <QHeaderView>
#include <memory>

#include "FormsPrueba.h"
#include "diag/NvoDebugUtils.h"
#include "forms/CatalogGridFrm.h"
#include "forms/NvoReporteTabla.h"

namespace {

class TClaseCiudad : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmCiudad"; }
  TFrmItem* CrearVentana() const override { return new TFrmItem(*this); }
  std::string GetSingularName() const override { return "ciudad"; }
  int GetGender() const override { return 1; }
  std::string GetTableName() const override { return "Lugares"; }
  void GetColumns(TColumnDefinitionArray& c) const override {
    c.clear();
    // expression, caption, type, width, visible, colour, group, sort index, sort order, check
    AddColumn(c, "Nombre", "Nombre", 1, 120, true, false, -1, 1, 1, false, true);
    AddColumn(c, "Estado", " Estado ", 1, 120, true, false, 0, -1, 0, false, true);
    AddColumn(c, "Puntos", "Puntos", 3, 60, true, false, -1, 0, 2, false, true);
    AddColumn(c, "Color", "Color", 3, 60, true, true, -1, -1, 0, false, true);
    AddColumn(c, "Activa", "Activa", 3, 60, true, false, -1, -1, 0, true, true);
  }
  void ConfigureGridBehavior(TOpcionesComportamiento& o) const override {
    if (cambiarOpciones) o.BusquedaIncremental = false;
  }
  void ConfigureGridCustomize(TOpcionesPersonalizacion& o) const override {
    if (cambiarOpciones) {
      o.OrdenarColumnas = false;
      o.MoverColumnas = false;
      o.AjustarColumnas = false;
    }
  }
  void ConfigureGridData(TOpcionesDatos& o) const override {
    if (cambiarOpciones) o.Editar = true;
  }
  void ConfigureGridSelection(TOpcionesSeleccion& o) const override {
    if (cambiarOpciones) {
      o.FilaCompleta = false;
      o.Multiple = true;
    }
  }
  bool cambiarOpciones = false;
};

class CatalogoOrden : public TEntornoVentanas {
 protected:
  void SetUp() override {
    PonerModoDebug(false);
    // Colours as the grid keeps them: red in the low byte.
    CrearSqlite(t_ / "l.db",
                "CREATE TABLE Lugares (ID INTEGER PRIMARY KEY, Nombre TEXT, Estado TEXT,"
                " Puntos INTEGER, Color INTEGER, Activa INTEGER, Extra TEXT, Borrado INTEGER);"
                "INSERT INTO Lugares VALUES"
                " (1, 'León', 'Guanajuato', 5, 255, 1, NULL, 0),"
                " (2, 'Monterrey', 'Nuevo León', 9, 65280, 0, NULL, 0),"
                " (3, 'Celaya', 'Guanajuato', 5, 16711680, 1, NULL, 0),"
                " (4, 'Apodaca', 'Nuevo León', 2, NULL, 0, NULL, 0),"
                " (5, 'Ámbar', 'Guanajuato', 7, 0, 1, NULL, 0),"
                " (6, 'Borrada', 'Guanajuato', 1, 0, 1, NULL, 1);");
    con_.reset(ConexionSqlite(t_ / "l.db"));
    con_->Connect();
    SetDefaultConnection(con_.get());
  }
  void TearDown() override {
    SetDefaultConnection(nullptr);
    PonerModoDebug(false);
  }

  std::unique_ptr<TFrmCatalogGrid> Catalogo() {
    auto v = std::make_unique<TFrmCatalogGrid>();
    v->CreateCatalog(&clase_, "", true, nullptr);
    v->show();
    return v;
  }
  // Each grid row as text: group rows by their text, records by their Nombre.
  static std::vector<std::string> Filas(TFrmCatalogGrid& v) {
    std::vector<std::string> r;
    TOrdenYGrupos* m = v.Vista();
    for (int f = 0; f < m->rowCount(); ++f) {
      const int columna = m->EsGrupo(f) ? m->ColumnaTitulo() : Columna(v, "Nombre");
      r.push_back(m->data(m->index(f, columna), Qt::DisplayRole).toString().toStdString());
    }
    return r;
  }
  static int Columna(TFrmCatalogGrid& v, const std::string& campo) {
    const auto& c = v.Modelo()->Columnas();
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i].campo == campo) return static_cast<int>(i);
    return -1;
  }
  static std::string Actual(TFrmCatalogGrid& v) {
    return v.qryCatalog()->FieldByName("Nombre").AsString();
  }
  static void ClicEnEncabezado(TFrmCatalogGrid& v, int columna) {
    QHeaderView* h = v.dbtvCatalog()->horizontalHeader();
    const QPoint p(h->sectionViewportPosition(columna) + h->sectionSize(columna) / 2,
                   h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  }
  static bool Marcada(TFrmCatalogGrid& v, int columna) {
    const QAbstractItemModel* m = v.dbtvCatalog()->model();
    return m->headerData(columna, Qt::Horizontal, Qt::FontRole).value<QFont>().bold() &&
           !m->headerData(columna, Qt::Horizontal, Qt::DecorationRole).isNull();
  }

  TClaseCiudad clase_;
  TCarpetaTemporal t_;
  std::unique_ptr<TZConnection> con_;
};

}  // namespace

TEST_F(CatalogoOrden, OrdenYGruposDesdeLasDefiniciones) {
  auto v = Catalogo();
  // Grouped by Estado; inside each group by Puntos descending, then Nombre (Spanish collation:
  // Ámbar before Apodaca, León before Celaya only by points).
  const std::vector<std::string> esperadas = {
      "Estado: Guanajuato (3)", "Ámbar",     "Celaya", "León",
      "Estado: Nuevo León (2)", "Monterrey", "Apodaca"};
  EXPECT_EQ(Filas(*v), esperadas);
  QHeaderView* h = v->dbtvCatalog()->horizontalHeader();
  EXPECT_EQ(h->sortIndicatorSection(), Columna(*v, "Puntos"));
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
  // The first sorted column as shown (Nombre, before Puntos) was taken as clicked.
  EXPECT_EQ(v->ColumnaBusqueda(), Columna(*v, "Nombre"));
  EXPECT_TRUE(Marcada(*v, Columna(*v, "Nombre")));
  EXPECT_FALSE(Marcada(*v, Columna(*v, "Puntos")));
  // The first row shown is the current record; group rows cannot be chosen.
  EXPECT_EQ(Actual(*v), "Ámbar");
  EXPECT_EQ(v->dbtvCatalog()->currentIndex().row(), 1);
  EXPECT_EQ(v->Vista()->flags(v->Vista()->index(0, 1)), Qt::NoItemFlags);
  // A group row spans the row from the first column shown (the key column is hidden).
  EXPECT_EQ(v->Vista()->ColumnaTitulo(), Columna(*v, "Nombre"));
  EXPECT_GT(v->dbtvCatalog()->columnSpan(0, Columna(*v, "Nombre")), 1);

  // A click on a group row folds it, keeping its count; the current record, folded away,
  // gives way to the first record shown. A second click unfolds it.
  Enfocar(v.get(), v->dbtvCatalog());
  QTableView* g = v->dbtvCatalog();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier,
                    g->visualRect(v->Vista()->index(0, Columna(*v, "Nombre"))).center());
  EXPECT_EQ(Filas(*v), (std::vector<std::string>{"Estado: Guanajuato (3)", "Estado: Nuevo León (2)",
                                                 "Monterrey", "Apodaca"}));
  EXPECT_TRUE(v->Vista()->Plegado(0));
  EXPECT_EQ(Actual(*v), "Monterrey");
  EXPECT_EQ(g->currentIndex().row(), 2);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier,
                    g->visualRect(v->Vista()->index(0, Columna(*v, "Nombre"))).center());
  EXPECT_EQ(Filas(*v), esperadas);
  EXPECT_EQ(Actual(*v), "Monterrey");

  // The printout and the export take the rows as shown, group rows included.
  const nvo::TTablaReporte t =
      nvo::TablaDesdeModelo(*v->Vista(), v->dbtvCatalog()->horizontalHeader());
  ASSERT_EQ(t.Filas.size(), 7u);
  EXPECT_EQ(t.Filas[0][0].toString().toStdString(), "Estado: Guanajuato (3)");
  EXPECT_EQ(t.Filas[1][0].toString().toStdString(), "Ámbar");

  // Moving in the grid moves the record; the grid follows a refresh.
  v->dbtvCatalog()->setCurrentIndex(v->Vista()->index(5, Columna(*v, "Nombre")));
  EXPECT_EQ(Actual(*v), "Monterrey");
  EjecutaSQL(con_.get(), "UPDATE Lugares SET Puntos = 1 WHERE ID = 2");
  v->Refresh();
  EXPECT_EQ(Filas(*v)[6], "Monterrey");
  EXPECT_EQ(v->dbtvCatalog()->currentIndex().row(), 6);
  EXPECT_EQ(Actual(*v), "Monterrey");
}

TEST_F(CatalogoOrden, ClicEnEncabezadoEligeLaColumnaDeBusqueda) {
  auto v = Catalogo();
  Enfocar(v.get(), v->dbtvCatalog());
  const int estado = Columna(*v, "Estado"), nombre = Columna(*v, "Nombre");
  ClicEnEncabezado(*v, estado);
  EXPECT_EQ(v->ColumnaBusqueda(), estado);
  EXPECT_TRUE(Marcada(*v, estado));
  EXPECT_FALSE(Marcada(*v, nombre));
  // The click also sorted by that column alone, ascending; a second click turns it.
  QHeaderView* h = v->dbtvCatalog()->horizontalHeader();
  EXPECT_EQ(h->sortIndicatorSection(), estado);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Filas(*v)[1], "León");  // same state: the listing's order
  ClicEnEncabezado(*v, estado);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);

  // Typing searches the search column, from the current record on.
  QTest::keyClicks(v->dbtvCatalog(), "nue");
  EXPECT_EQ(v->qryCatalog()->FieldByName("Estado").AsString(), "Nuevo León");
  ClicEnEncabezado(*v, nombre);
  EXPECT_EQ(v->ColumnaBusqueda(), nombre);
  QTest::keyClicks(v->dbtvCatalog(), "cel");
  EXPECT_EQ(Actual(*v), "Celaya");
  QTest::keyClicks(v->dbtvCatalog(), "zz");  // nothing starts so: the record stays
  EXPECT_EQ(Actual(*v), "Celaya");
}

TEST_F(CatalogoOrden, ElOrdenNoVieneDelDisenoGuardado) {
  {
    auto v = Catalogo();
    Enfocar(v.get(), v->dbtvCatalog());
    ClicEnEncabezado(*v, Columna(*v, "Estado"));
    QTest::keyClick(v->dbtvCatalog(), Qt::Key_F5);  // columns fixed outside debug mode
    v->close();
  }
  auto v = Catalogo();
  QHeaderView* h = v->dbtvCatalog()->horizontalHeader();
  EXPECT_EQ(h->sortIndicatorSection(), Columna(*v, "Puntos"));
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::Interactive);
  EXPECT_EQ(v->ColumnaBusqueda(), Columna(*v, "Nombre"));
}

TEST_F(CatalogoOrden, F5YElModoDebug) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "normal");
    PonerModoDebug(debug);
    auto v = Catalogo();
    QTableView* g = v->dbtvCatalog();
    QHeaderView* h = g->horizontalHeader();
    // The definitions lack the key: its column comes first, shown only in debug mode.
    EXPECT_EQ(v->Modelo()->Columnas()[0].titulo, "ID(Debug)");
    EXPECT_EQ(g->isColumnHidden(0), !debug);
    if (debug) {
      EXPECT_EQ(h->visualIndex(0), 0);
      EXPECT_EQ(g->columnWidth(0), 30);
    }
    EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::Interactive);
    Enfocar(v.get(), g);
    EjecutaSQL(con_.get(),
               "INSERT INTO Lugares (Nombre, Estado, Borrado) VALUES ('Nueva', 'X', 0)");
    QTest::keyClick(g, Qt::Key_F5);
    EXPECT_EQ(v->qryCatalog()->RecordCount(), 6);
    EXPECT_EQ(Filas(*v).back(), "Nueva");
    // Columns can be resized after F5 exactly while the debug switch is on.
    for (int c = 0; c < h->count(); ++c)
      EXPECT_EQ(h->sectionResizeMode(c), debug ? QHeaderView::Interactive : QHeaderView::Fixed)
          << c;
    EjecutaSQL(con_.get(), "DELETE FROM Lugares WHERE Nombre = 'Nueva'");
  }
}

TEST_F(CatalogoOrden, OpcionesDeLaRejillaPorLaClase) {
  {
    auto v = Catalogo();  // the defaults
    QTableView* g = v->dbtvCatalog();
    EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(g->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(g->horizontalHeader()->sectionsMovable());
    // Check boxes show, but the listing does not change them.
    const QModelIndex activa = v->Vista()->index(1, Columna(*v, "Activa"));
    EXPECT_EQ(v->Vista()->data(activa, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(v->Vista()->flags(activa) & Qt::ItemIsUserCheckable);
  }
  clase_.cambiarOpciones = true;
  auto v = Catalogo();
  QTableView* g = v->dbtvCatalog();
  EXPECT_FALSE(v->OpcionesComportamiento().BusquedaIncremental);
  EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectItems);
  EXPECT_EQ(g->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(g->horizontalHeader()->sectionsMovable());
  EXPECT_EQ(g->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
  EXPECT_TRUE(v->Vista()->flags(v->Vista()->index(1, Columna(*v, "Activa"))) &
              Qt::ItemIsUserCheckable);
  Enfocar(v.get(), g);
  const std::vector<std::string> antes = Filas(*v);
  ClicEnEncabezado(*v, Columna(*v, "Estado"));  // no sorting by click: only the search column
  EXPECT_EQ(Filas(*v), antes);
  EXPECT_EQ(v->ColumnaBusqueda(), Columna(*v, "Estado"));
  QTest::keyClicks(g, "nue");  // no incremental search
  EXPECT_EQ(Actual(*v), "Ámbar");
}

TEST_F(CatalogoOrden, ColumnaDeColorMuestraLaMuestra) {
  auto v = Catalogo();
  const int color = Columna(*v, "Color");
  auto celda = [&](const std::string& nombre, int rol) {
    for (int f = 0; f < v->Vista()->rowCount(); ++f)
      if (Filas(*v)[static_cast<size_t>(f)] == nombre)
        return v->Vista()->data(v->Vista()->index(f, color), rol);
    return QVariant();
  };
  EXPECT_EQ(celda("León", Qt::DecorationRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(celda("Monterrey", Qt::DecorationRole).value<QColor>(), QColor(0, 255, 0));
  EXPECT_EQ(celda("Celaya", Qt::DecorationRole).value<QColor>(), QColor(0, 0, 255));
  EXPECT_FALSE(celda("Apodaca", Qt::DecorationRole).isValid());      // NULL: no swatch
  EXPECT_TRUE(celda("León", Qt::DisplayRole).toString().isEmpty());  // no colour names
}

TEST_F(CatalogoOrden, ComandosSinDataSet) {
  auto v = Catalogo();
  v->SetDsCatalog(nullptr);
  TDialogosGuion guion;
  v->NewItem();
  v->EditItem();
  v->ShowItem();
  v->actDeleteItemExecute();
  const std::vector<std::string> esperados = {
      "No se puede crear una ciudad porque la forma no tiene un dataset asignado.",
      "No se puede editar una ciudad porque la forma no tiene un dataset asignado.",
      "No se puede mostrar una ciudad porque la forma no tiene un dataset asignado.",
      "No se puede borrar una ciudad porque la forma no tiene un dataset asignado."};
  EXPECT_EQ(guion.Textos(), esperados);
  for (const auto& m : guion.mostrados) EXPECT_EQ(m.tipo, "Error");
  std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), "SELECT COUNT(*) FROM Lugares", nullptr));
  EXPECT_EQ(q->Fields(0).AsInteger(), 6);
}
