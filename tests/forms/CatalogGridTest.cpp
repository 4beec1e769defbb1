// The grid catalog over a record kind of its own: "_HINT" companion columns, double click and
// Enter, F5, stored layouts and "Restaurar columnas".
#include <QApplication>
#include <QHeaderView>
#include <QTimer>
#include <QToolTip>
#include <memory>

#include "FormsPrueba.h"
#include "forms/CatalogGridFrm.h"
#include "forms/NvoControles.h"

namespace {

// A record kind over the Cosas table. Its column list is built only from the four names below, so
// the key column ID is added by the catalog as column 0.
class TClaseCosa : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmCosa"; }
  TFrmItem* CrearVentana() const override { return new TFrmItem(*this); }
  std::string GetSingularName() const override { return "cosa"; }
  std::string GetTableName() const override { return "Cosas"; }
  void GetColumns(TColumnDefinitionArray& c) const override {
    c.clear();
    // Both companion spellings are defined as ordinary visible columns. The tests expect only
    // "Descripcion_HINT" to be hidden, so the underscore suffix is what marks a hint column.
    for (const char* n : {"Nombre", "Descripcion", "Descripcion_HINT", "DescripcionHint"})
      AddColumn(c, n, n, 1, 80, true, false, -1, -1, 0, false, true);
  }
};

class CatalogoGrid : public TEntornoVentanas {
 protected:
  void SetUp() override {
    // Row 1 has a hint padded with spaces, which the test expects trimmed. Row 2 has a NULL hint,
    // which must give an empty tooltip.
    CrearSqlite(t_ / "c.db",
                "CREATE TABLE Cosas (ID INTEGER PRIMARY KEY, Nombre TEXT, Descripcion TEXT,"
                " Descripcion_HINT TEXT, DescripcionHint TEXT, Extra TEXT, Borrado INTEGER);"
                "INSERT INTO Cosas VALUES (1, 'Uno', 'corta', '  la descripción entera  ', 'v',"
                " NULL, 0), (2, 'Dos', 'otra', NULL, 'w', NULL, 0);");
    con_.reset(ConexionSqlite(t_ / "c.db"));
    con_->Connect();
    SetDefaultConnection(con_.get());
  }
  void TearDown() override { SetDefaultConnection(nullptr); }

  std::unique_ptr<TFrmCatalogGrid> Catalogo() {
    auto v = std::make_unique<TFrmCatalogGrid>();
    v->CreateCatalog(&clase_, "", true, nullptr);
    // The window must be shown so that visualRect, tooltips and key clicks have real geometry and
    // focus.
    v->show();
    return v;
  }
  // Counts the item windows opened, closing each one.
  void ContarAperturas(int& n) {
    // The zero-delay timer runs once the modal item window's own event loop starts. Without it,
    // opening the window would block the test. The timer fires only once, so each expected opening
    // needs its own call.
    QTimer::singleShot(0, [&n, this] {
      if (auto* w = qobject_cast<TFrmItem*>(QApplication::activeModalWidget())) {
        ++n;
        titulo_ = w->windowTitle().toStdString();
        // Cancelling ends the modal loop, so the double click or key press that opened the window
        // can return.
        w->btnCancelar()->click();
      }
    });
  }

  TClaseCosa clase_;
  TCarpetaTemporal t_;
  std::unique_ptr<TZConnection> con_;
  std::string titulo_;
};

}  // namespace

TEST_F(CatalogoGrid, ColumnasHintOcultasDanLaPista) {
  auto v = Catalogo();
  QTableView* g = v->dbtvCatalog();
  // ID(Debug), Nombre, Descripcion, Descripcion_HINT, DescripcionHint
  EXPECT_TRUE(g->isColumnHidden(0));
  // The column order is ID, Nombre, Descripcion, Descripcion_HINT, DescripcionHint.
  EXPECT_FALSE(g->isColumnHidden(2));
  EXPECT_TRUE(g->isColumnHidden(3));
  EXPECT_FALSE(g->isColumnHidden(4));
  EXPECT_EQ(HintDeCelda(g, g->model()->index(0, 2)), "la descripción entera");
  EXPECT_EQ(HintDeCelda(g, g->model()->index(1, 2)), "");
  EXPECT_EQ(HintDeCelda(g, g->model()->index(0, 1)), "");  // Nombre has no companion
  // With the extra argument, Nombre takes its hint from DescripcionHint, which is "v" in row 1.
  EXPECT_EQ(HintDeCelda(g, g->model()->index(0, 1), "nombre = DescripcionHint"), "v");

  const QRect celda = g->visualRect(g->model()->index(0, 2));
  MostrarHintDeCelda(g, celda.center().x(), celda.center().y());
  EXPECT_EQ(QToolTip::text().toStdString(), "la descripción entera");
  // Two rows end well above the viewport's bottom, so this point hits no cell and the tooltip must
  // clear within 5000 ms.
  MostrarHintDeCelda(g, celda.center().x(), g->viewport()->height() - 2);  // no cell there
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }, 5000));
}

TEST_F(CatalogoGrid, DobleClicEnterYF5) {
  auto v = Catalogo();
  QTableView* g = v->dbtvCatalog();
  int aperturas = 0;
  ContarAperturas(aperturas);
  emit g->doubleClicked(g->model()->index(1, 1));
  EXPECT_EQ(aperturas, 1);
  EXPECT_EQ(titulo_, "Editando cosa: Dos");
  // An invalid index opens nothing, so the count stays at 1.
  emit g->doubleClicked(QModelIndex());  // a header or an empty area
  EXPECT_EQ(aperturas, 1);

  // Enter opens the current record once.
  Enfocar(v.get(), g);
  ContarAperturas(aperturas);
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_EQ(aperturas, 2);

  // Without a sorted column or a header clicked, typing searches the first column shown.
  EXPECT_EQ(v->ColumnaBusqueda(), -1);
  // With ID hidden, the search runs on Nombre, and "do" matches "Dos" as a prefix.
  QTest::keyClicks(g, "do");
  EXPECT_EQ(v->qryCatalog()->FieldByName("Nombre").AsString(), "Dos");

  EjecutaSQL(con_.get(), "INSERT INTO Cosas (Nombre, Borrado) VALUES ('Tres', 0)");
  // F5 re-runs the query, so the row inserted behind the grid appears as the third row.
  QTest::keyClick(g, Qt::Key_F5);
  EXPECT_EQ(g->model()->rowCount(), 3);
}

TEST_F(CatalogoGrid, RestaurarColumnasVuelveAlDiseno) {
  int diseno = 0;
  {
    auto v = Catalogo();
    diseno = v->dbtvCatalog()->columnWidth(1);
    v->dbtvCatalog()->setColumnWidth(1, diseno + 77);
    // Closing the window stores the widened layout, which the second catalog restores.
    v->close();
  }
  {
    auto v = Catalogo();
    EXPECT_EQ(v->dbtvCatalog()->columnWidth(1), diseno + 77);
    // This discards the stored layout and closes the window with mrCancel, so the third catalog
    // opens at the design width.
    v->Restaurarcolumnas1Click();
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(v->result(), mrCancel);
  }
  auto v = Catalogo();
  EXPECT_EQ(v->dbtvCatalog()->columnWidth(1), diseno);
}
