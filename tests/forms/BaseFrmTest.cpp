// The base window family: counters per class, Enter in a grid, stored grid layouts, the
// accept/cancel protocol, the button panel, the debug corner and keys, the connection.
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "FormsPrueba.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"
#include "forms/NvoDataSetModel.h"
#include "forms/OkCancelFrm.h"

namespace {

// This class exists only so that its FormCounter entries start from this test alone.
class TFrmContada : public TFrmOKCancel {
  Q_OBJECT
 public:
  using TFrmOKCancel::TFrmOKCancel;
};

// A window with one grid over an in-memory table of three rows, inside pnlMain.
class TFrmConGrid : public TFrmOKCancel {
  Q_OBJECT
 public:
  // nColumnas sets how many of the three fields become grid columns. This lets a layout stored for
  // three columns be offered to a window with two.
  explicit TFrmConGrid(int nColumnas = 3) {
    tabla = new TMemTable(this);
    for (const char* campo : {"Clave", "Nombre", "Ciudad"}) {
      TFieldDef d;
      d.nombre = campo;
      // Clave is an integer field with size 0; the two text fields take 40.
      d.tipo = d.nombre == "Clave" ? TFieldType::ftInteger : TFieldType::ftString;
      d.tamano = d.nombre == "Clave" ? 0 : 40;
      tabla->AddFieldDef(d);
    }
    tabla->Open();
    for (int i = 1; i <= 3; ++i)
      tabla->AppendRow({TValor(static_cast<long long>(i)), TValor(std::string("Estación")),
                        TValor(std::string("Monterrey"))});
    std::vector<TColumnaGrid> columnas;
    for (int i = 0; i < nColumnas; ++i)
      columnas.emplace_back(tabla->Fields(i).FieldName(), tabla->Fields(i).FieldName());
    modelo = new TDataSetModel(tabla, columnas, this);
    // The grid shows the model through the TFiltroColumnas proxy rather than directly.
    filtro = new TFiltroColumnas(this);
    filtro->setSourceModel(modelo);
    auto* lay = new QVBoxLayout(pnlMain());
    grid = new QTableView(pnlMain());
    grid->setObjectName("dbtvPrueba");
    grid->setModel(filtro);
    lay->addWidget(grid);
    // Records each double click and whether it came with a valid cell, so a key-generated one can
    // be told apart from a real click.
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
      ++dobleClics;
      celdaValida = i.isValid();
    });
  }
  TMemTable* tabla;
  TDataSetModel* modelo;
  TFiltroColumnas* filtro;
  QTableView* grid;
  int dobleClics = 0;
  // Starts true, so only a double click on no cell sets it to false.
  bool celdaValida = true;
};

// Validation and the two hooks answer from fields; ShowDebug is seen through CanShowDebug.
class TFrmGuionada : public TFrmOKCancel {
  Q_OBJECT
 public:
  TStringList causas;
  bool valida = true;
  bool aceptar = true;
  bool cancelar = true;
  int antesDeCancelar = 0;
  // Declared mutable because CanShowDebug is const. Every call is counted, and the answer is
  // false.
  mutable int debugs = 0;
  bool CanShowDebug() const override {
    ++debugs;
    return false;
  }

 protected:
  // Appends causas to the reasons the base collects, then answers with valida.
  bool Validate(TStringList& c) override {
    c.insert(c.end(), causas.begin(), causas.end());
    return valida;
  }
  void BeforeAccept(bool& puede) override { puede = aceptar; }
  void BeforeCancel(bool& puede) override {
    ++antesDeCancelar;
    puede = cancelar;
  }
};

// Queries of each Tag, made at construction as a window's design would hold them.
class TFrmConQueries : public TFrmBase {
  Q_OBJECT
 public:
  // One query per Tag from 0 to 3, all on table E. The connection test checks which ones get the
  // window's connection and which ones are opened.
  TFrmConQueries() {
    q0 = NuevoQuery("qry0", 0, "SELECT Nombre FROM E");
    q1 = NuevoQuery("qry1", 1, "SELECT Nombre FROM E");
    q2 = NuevoQuery("qry2", 2, "SELECT Nombre FROM E");
    q3 = NuevoQuery("qry3", 3, "SELECT Nombre FROM E");
  }
  TNVOZQuery *q0, *q1, *q2, *q3;
};

// sqlite3_open creates the empty file before the connection points at it. Table E then gets one
// row whose Nombre is nombre.
void CrearBase(TZConnection& c, const std::string& archivo, const std::string& nombre) {
  sqlite3* db = nullptr;
  sqlite3_open(archivo.c_str(), &db);
  sqlite3_close(db);
  c.Protocol = "sqlite-3";
  c.Database = archivo;
  c.Connect();
  c.Ejecutar("CREATE TABLE E (ID INTEGER PRIMARY KEY, Nombre TEXT)");
  c.Ejecutar("INSERT INTO E (Nombre) VALUES ('" + nombre + "')");
}

// The shared connection is process-wide; every test leaves it as it found it.
class TConexionCompartida {
 public:
  // Remembers the current default connection and installs c. The destructor restores the earlier
  // one even when an assertion ends the test early.
  explicit TConexionCompartida(TZConnection* c) : antes_(DefaultConnection()) {
    SetDefaultConnection(c);
  }
  ~TConexionCompartida() { SetDefaultConnection(antes_); }

 private:
  TZConnection* antes_;
};

// Sends a press and then a release, as a real keystroke does.
void SoltarTecla(QWidget* w, int tecla, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QTest::keyPress(w, static_cast<Qt::Key>(tecla), m);
  QTest::keyRelease(w, static_cast<Qt::Key>(tecla), m);
}

}  // namespace

using VentanasBase = TEntornoVentanas;

TEST_F(VentanasBase, CountersPerClassFollowCreationShowingClosingAndFreeing) {
  const TFormCounter inicio = TFrmBase::FormCounter("TFrmContada");
  auto a = std::make_unique<TFrmContada>();
  auto b = std::make_unique<TFrmContada>();
  // Class names are matched regardless of case: 'tfrmcontada' and 'TFRMCONTADA' read the same
  // entry.
  EXPECT_EQ(TFrmBase::FormCounter("tfrmcontada").Created, inicio.Created + 2);
  a->show();
  b->show();
  TFormCounter c = TFrmBase::FormCounter("TFrmContada");
  EXPECT_EQ(c.Created, 2);
  EXPECT_EQ(c.Shown, 2);
  // Cancelling a and then freeing it takes it off both Created and Shown.
  a->actCancelExecute();
  a.reset();
  c = TFrmBase::FormCounter("TFRMCONTADA");
  EXPECT_EQ(c.Created, 1);
  EXPECT_EQ(c.Shown, 1);
  EXPECT_EQ(c.FormClass, "TFRMCONTADA");
  // Freed while shown: no longer counted as shown.
  b.reset();
  c = TFrmBase::FormCounter("TFrmContada");
  EXPECT_EQ(c.Created, 0);
  EXPECT_EQ(c.Shown, 0);
  // Other classes of the family keep their own entries.
  EXPECT_EQ(TFrmBase::FormCounter("TFrmOKCancel").Created, 0);
}

TEST_F(VentanasBase, EnterInAGridActsAsADoubleClickOnlyWhileBrowsing) {
  TFrmConGrid w;
  Enfocar(&w, w.grid);
  // Return on a grid with no current cell emits doubleClicked with an invalid index.
  SoltarTecla(w.grid, Qt::Key_Return);
  EXPECT_EQ(w.dobleClics, 1);
  EXPECT_FALSE(w.celdaValida);  // as a double click on no cell
  SoltarTecla(w.grid, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(w.dobleClics, 2);
  // The window stays open: Enter presses no button.
  EXPECT_TRUE(w.isVisible());

  // Return with Shift or Ctrl, or another key such as Space, sends nothing.
  SoltarTecla(w.grid, Qt::Key_Return, Qt::ShiftModifier);
  SoltarTecla(w.grid, Qt::Key_Return, Qt::ControlModifier);
  SoltarTecla(w.grid, Qt::Key_Space);
  EXPECT_EQ(w.dobleClics, 2);

  // While the table is in edit or insert state, Enter is left alone. After Cancel, browsing
  // resumes and Enter counts again.
  w.tabla->Edit();
  SoltarTecla(w.grid, Qt::Key_Return);
  EXPECT_EQ(w.dobleClics, 2);
  w.tabla->Cancel();
  w.tabla->Append();
  SoltarTecla(w.grid, Qt::Key_Return);
  EXPECT_EQ(w.dobleClics, 2);
  w.tabla->Cancel();
  SoltarTecla(w.grid, Qt::Key_Return);
  EXPECT_EQ(w.dobleClics, 3);

  // Focus outside the grid: Enter means nothing to the window.
  w.btnAceptar()->setFocus();
  SoltarTecla(w.btnAceptar(), Qt::Key_Return);
  EXPECT_EQ(w.dobleClics, 3);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(VentanasBase, GridLayoutComesBackInTheNextWindowOfTheClassUntilReset) {
  {
    TFrmConGrid w;
    w.show();
    // The storage name is the grid's object name, prefixed with its named parent below the window.
    EXPECT_EQ(w.GetViewStorageName(w.grid), "pnlMain_dbtvPrueba");
    w.grid->horizontalHeader()->resizeSection(1, 177);
    w.grid->horizontalHeader()->moveSection(2, 0);
    w.grid->setColumnHidden(0, true);
    // Accepting saves the layout. The next block finds it in the INI under CONFVISUAL, then the
    // window class, then the storage name.
    w.actOKExecute();
  }
  {
    ASSERT_TRUE(ExisteArchivo(ArchivoConfVisual()));
    QSettings s(QString::fromStdString(ArchivoConfVisual()), QSettings::IniFormat);
    EXPECT_TRUE(s.contains("CONFVISUAL/TFrmConGrid/pnlMain_dbtvPrueba"));
  }
  {
    TFrmConGrid w;
    w.show();
    QHeaderView* h = w.grid->horizontalHeader();
    EXPECT_EQ(h->sectionSize(1), 177);
    EXPECT_EQ(h->visualIndex(2), 0);
    EXPECT_TRUE(w.grid->isColumnHidden(0));
    // Reset: the window keeps what it shows but stores nothing from now on.
    w.ResetGridLayouts(&w);
    EXPECT_TRUE(w.LayoutsReset());
    EXPECT_EQ(h->sectionSize(1), 177);
    h->resizeSection(1, 140);
    // Cancelling after the reset saves neither 140 nor the earlier 177, so the next window starts
    // from the design layout.
    w.actCancelExecute();
  }
  TFrmConGrid w;
  w.show();
  EXPECT_FALSE(w.LayoutsReset());
  EXPECT_NE(w.grid->horizontalHeader()->sectionSize(1), 177);
  EXPECT_NE(w.grid->horizontalHeader()->sectionSize(1), 140);
  EXPECT_EQ(w.grid->horizontalHeader()->visualIndex(2), 2);
  EXPECT_FALSE(w.grid->isColumnHidden(0));
}

// A layout saved with three columns is not applied to a grid with two, so the width 166 saved for
// section 1 does not come back.
TEST_F(VentanasBase, LayoutStoredForMoreColumnsLeavesTheDesignLayout) {
  {
    TFrmConGrid w(3);
    w.show();
    w.grid->horizontalHeader()->resizeSection(1, 166);
    w.actOKExecute();
  }
  TFrmConGrid w(2);
  w.show();
  EXPECT_EQ(w.grid->horizontalHeader()->count(), 2);
  EXPECT_NE(w.grid->horizontalHeader()->sectionSize(1), 166);
  w.actCancelExecute();
}

TEST_F(VentanasBase, StorageNameJoinsTheNamedParentsBelowTheWindow) {
  TFrmBtnPanel w;
  auto* rejilla = new QWidget(w.pnlMain());
  rejilla->setObjectName("cxgCatalog");
  auto* sinNombre = new QWidget(rejilla);
  auto* v = new QTableView(sinNombre);
  v->setObjectName("dbtvCatalog");
  // The unnamed widget in between is skipped. Named parents below the window are joined with '_',
  // from the outermost inward.
  EXPECT_EQ(w.GetViewStorageName(v), "pnlMain_cxgCatalog_dbtvCatalog");
  auto* suelta = new QTableView(&w);
  suelta->setObjectName("dbtvSuelta");
  // A view placed directly on the window gets just its own name.
  EXPECT_EQ(w.GetViewStorageName(suelta), "dbtvSuelta");
}

TEST_F(VentanasBase, AcceptValidatesListsTheReasonsOrCancelsOnReject) {
  TDialogosGuion guion;
  TFrmGuionada w;
  w.show();

  w.valida = false;
  // Each reason becomes '- ' plus the text with its first letter capitalized and a final period. A
  // reason that starts with '\*' loses that marker and goes on its own line as written. Lines are
  // joined with \r\n.
  w.causas = {"falta el nombre", "\\*  Revise la ruta /srv/Auralog"};
  w.actOKExecute();
  ASSERT_EQ(guion.mostrados.size(), 1u);
  EXPECT_EQ(guion.mostrados[0].tipo, "Error");
  EXPECT_EQ(guion.mostrados[0].texto,
            "No es posible aceptar por las siguientes causas:\r\n\r\n"
            "- Falta el nombre.\r\n  Revise la ruta /srv/Auralog");
  EXPECT_TRUE(w.isVisible());

  // Rejected without reasons: nothing to say, the window stays.
  w.causas.clear();
  w.actOKExecute();
  EXPECT_EQ(guion.mostrados.size(), 1u);
  EXPECT_TRUE(w.isVisible());

  // Valid, but BeforeAccept holds the window.
  w.valida = true;
  w.aceptar = false;
  w.actOKExecute();
  EXPECT_TRUE(w.isVisible());
  w.aceptar = true;
  w.actOKExecute();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.ModalResult(), mrOk);

  // CancelOnReject: a failed validation goes through Cancelar, hooks and all, silently.
  TFrmGuionada r;
  // SetCancelOnReject returns the window itself, so calls can be chained.
  ASSERT_EQ(r.SetCancelOnReject(true), &r);
  r.show();
  r.valida = false;
  r.causas = {"falta el nombre"};
  r.cancelar = false;
  // The rejected validation runs BeforeCancel, which holds the window here. No message is shown
  // and the window stays open.
  r.actOKExecute();
  EXPECT_EQ(r.antesDeCancelar, 1);
  EXPECT_TRUE(r.isVisible());
  r.cancelar = true;
  r.actOKExecute();
  EXPECT_FALSE(r.isVisible());
  EXPECT_EQ(r.ModalResult(), mrCancel);
  EXPECT_EQ(guion.mostrados.size(), 1u);
}

TEST_F(VentanasBase, ModalRunEndsThroughEscapeOrTheButtonsOnly) {
  TFrmGuionada w;
  // Escape presses Cancelar; BeforeCancel may hold the window.
  w.cancelar = false;
  // The single shot runs inside exec's event loop once the dialog is up. BeforeCancel holds the
  // first Escape; the second Escape ends exec with mrCancel.
  QTimer::singleShot(0, &w, [&] {
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    w.cancelar = true;
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  EXPECT_EQ(w.exec(), mrCancel);
  EXPECT_EQ(w.antesDeCancelar, 2);

  QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.btnAceptar(), Qt::LeftButton); });
  EXPECT_EQ(w.exec(), mrOk);

  // With Cancelar hidden, neither Escape nor a close request ends the window.
  w.actCancel()->setVisible(false);
  // With Cancelar hidden, Escape and close() do nothing and BeforeCancel is not called, so
  // antesDeCancelar stays at 2. Only actOKExecute ends the run.
  QTimer::singleShot(0, &w, [&] {
    QTest::keyClick(&w, Qt::Key_Escape);
    w.close();
    EXPECT_TRUE(w.isVisible());
    w.actOKExecute();
  });
  EXPECT_EQ(w.exec(), mrOk);
  EXPECT_EQ(w.antesDeCancelar, 2);
}

TEST_F(VentanasBase, WindowsWithoutCancelarIgnoreEscapeAndCloseAsCancel) {
  TFrmBtnPanel w;
  auto* b = new QPushButton("Otro", w.pnlBotones());
  w.LayoutBotones()->addWidget(b);
  int clics = 0;
  QObject::connect(b, &QPushButton::clicked, [&] { ++clics; });
  // On a plain button panel, neither Escape nor Return presses the extra button. close() ends exec
  // with mrCancel.
  QTimer::singleShot(0, &w, [&] {
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    w.close();
  });
  EXPECT_EQ(w.exec(), mrCancel);
  EXPECT_EQ(clics, 0);
}

TEST_F(VentanasBase, ButtonPanelPlacesTheButtonsAndFollowsTheActions) {
  TFrmOKCancel w;
  w.show();
  // Design size 680 by 458. The button panel is the bottom 41 pixels and pnlMain the rest.
  // Cancelar sits at x 588; Aceptar is at 501, one 81-pixel button plus a 6-pixel gap to its left.
  EXPECT_EQ(w.size(), QSize(680, 458));
  EXPECT_EQ(w.pnlBotones()->geometry(), QRect(0, 458 - 41, 680, 41));
  EXPECT_EQ(w.btnAceptar()->geometry().topLeft().x(), 501);
  EXPECT_EQ(w.btnCancelar()->geometry().topLeft().x(), 588);
  EXPECT_EQ(w.btnAceptar()->size(), QSize(81, 28));
  EXPECT_EQ(w.btnAceptar()->text(), "&Aceptar");
  EXPECT_EQ(w.btnCancelar()->text(), "&Cancelar");
  EXPECT_EQ(w.pnlMain()->geometry(), QRect(0, 0, 680, 458 - 41));
  EXPECT_FALSE(w.CancelOnReject());
  // There is no close button in the title bar.
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);

  // A close-only window: Aceptar hidden, Cancelar captioned, Escape still closes.
  w.actOK()->setVisible(false);
  w.actCancel()->setText("&Cerrar");
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.btnAceptar()->isVisible());
  EXPECT_EQ(w.btnCancelar()->text(), "&Cerrar");
  // Hiding Aceptar does not move Cancelar.
  EXPECT_EQ(w.btnCancelar()->geometry().topLeft().x(), 588);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.ModalResult(), mrCancel);
}

TEST_F(VentanasBase, DebugCornerAsksForTheCodeAndComparesItExactly) {
  TDialogosGuion guion;
  TFrmGuionada w;
  w.show();
  PonerModoDebug(false);
  // Double clicks on the button panel, in panel coordinates.
  auto dobleClic = [&](QPoint p) { QTest::mouseDClick(w.pnlBotones(), Qt::LeftButton, {}, p); };

  // (11,5) and (5,11) fall outside the corner. Together with (10,10) being accepted later, this
  // shows each coordinate must be under 11.
  dobleClic({11, 5});
  dobleClic({5, 11});
  EXPECT_TRUE(guion.mostrados.empty());

  // textos holds the answers the scripted prompt gives, one per prompt. Comparison is exact, so
  // '31AGO64' is refused. Every prompt adds to mostrados, which makes three after the refused,
  // cancelled and accepted ones.
  guion.textos = {"31AGO64"};
  dobleClic({5, 5});
  ASSERT_EQ(guion.mostrados.size(), 1u);
  EXPECT_EQ(guion.mostrados[0].titulo, "Insert password");
  EXPECT_EQ(guion.mostrados[0].texto, "Insert code:");
  EXPECT_EQ(w.debugs, 0);
  dobleClic({1, 1});  // cancelled prompt
  EXPECT_EQ(w.debugs, 0);
  guion.textos = {"31ago64"};
  dobleClic({10, 10});
  EXPECT_EQ(w.debugs, 1);
  EXPECT_EQ(guion.mostrados.size(), 3u);

  // The code is a setting.
  PonerCodigoDebug("otro");
  guion.textos = {"31ago64", "otro"};
  dobleClic({5, 5});
  dobleClic({5, 5});
  EXPECT_EQ(w.debugs, 2);
  PonerCodigoDebug("31ago64");

  // A panel above the button panel: any height counts within 10 px of its left edge.
  auto* busqueda = new QWidget(&w);
  // AgregarEsquinaDebug makes the panel placed above also answer in its corner, at (3,5) here.
  w.AgregarArriba(busqueda);
  w.AgregarEsquinaDebug(busqueda);
  QCoreApplication::processEvents();
  guion.textos = {"31ago64"};
  QTest::mouseDClick(busqueda, Qt::LeftButton, {}, {3, 5});
  EXPECT_EQ(w.debugs, 3);

  // In debug mode no code is asked.
  PonerModoDebug(true);
  const size_t mostrados = guion.mostrados.size();
  dobleClic({5, 5});
  EXPECT_EQ(w.debugs, 4);
  EXPECT_EQ(guion.mostrados.size(), mostrados);
  PonerModoDebug(false);
}

TEST_F(VentanasBase, DeveloperKeysNeedCtrlShiftAlt) {
  TDialogosGuion guion;
  TFrmGuionada w;
  auto* campo = new QTableView(w.pnlMain());
  campo->setObjectName("dbtvFoco");
  Enfocar(&w, campo);
  const auto tres = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

  // Ctrl+Shift+D without Alt does nothing. With all three modifiers, CanShowDebug is called.
  SoltarTecla(campo, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(w.debugs, 0);
  SoltarTecla(campo, Qt::Key_D, tres);
  EXPECT_EQ(w.debugs, 1);

  PonerModoDebug(false);
  // Ctrl+Shift+Alt+F names the focused control and its class, but only in debug mode.
  SoltarTecla(campo, Qt::Key_F, tres);
  EXPECT_TRUE(guion.mostrados.empty());
  PonerModoDebug(true);
  SoltarTecla(campo, Qt::Key_F, tres);
  PonerModoDebug(false);
  ASSERT_EQ(guion.mostrados.size(), 1u);
  EXPECT_EQ(guion.mostrados[0].texto, "Focused control: dbtvFoco(QTableView) ");
}

TEST_F(VentanasBase, OpenQueryAndRunSQLUseTheGivenOrTheSharedConnection) {
  // With no shared connection, both calls throw EAssertionFailed, each with its own message.
  TConexionCompartida ninguna(nullptr);
  try {
    TFrmBase::OpenQuery("SELECT 1");
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "No se ha asignado la coneccion a la base de datos");
  }
  try {
    TFrmBase::RunSQL("SELECT 1");
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "No se ha asignado la Conección");
  }

  TCarpetaTemporal carpeta;
  TZConnection compartida, propia;
  CrearBase(compartida, carpeta / "compartida.db", "compartida");
  CrearBase(propia, carpeta / "propia.db", "propia");
  TConexionCompartida usar(&compartida);
  // The update goes through the shared connection, and the query below reads 'cambiada' back from
  // it.
  EXPECT_EQ(TFrmBase::RunSQL("UPDATE E SET Nombre = 'cambiada'"), -1);  // SQLite counts none
  std::unique_ptr<TNVOZQuery> q(TFrmBase::OpenQuery("SELECT Nombre FROM E"));
  ASSERT_TRUE(q->Active());
  EXPECT_EQ(q->FieldByName("Nombre").AsString(), "cambiada");
  EXPECT_EQ(q->Connection(), &compartida);
  // A connection passed in takes precedence over the shared one.
  q.reset(TFrmBase::OpenQuery("SELECT Nombre FROM E", &propia));
  EXPECT_EQ(q->FieldByName("Nombre").AsString(), "propia");
  EXPECT_EQ(q->parent(), nullptr);  // the caller's to free
}

TEST_F(VentanasBase, WindowsTakeTheSharedConnectionAndWireTheirQueriesByTag) {
  TCarpetaTemporal carpeta;
  TZConnection compartida, otra;
  compartida.setObjectName("compartida");
  CrearBase(compartida, carpeta / "compartida.db", "compartida");
  CrearBase(otra, carpeta / "otra.db", "otra");
  {
    // Before the shared connection exists windows hold none and open nothing.
    TConexionCompartida ninguna(nullptr);
    TFrmConQueries w;
    EXPECT_EQ(w.GetConnection(), nullptr);
    EXPECT_FALSE(w.q0->Active());
    EXPECT_EQ(w.q0->Connection(), nullptr);
  }
  TConexionCompartida usar(&compartida);
  TFrmConQueries w;
  // Given the shared connection at construction, Tag 0 gets it and is opened. Tag 1 gets it but
  // stays closed. Tags 2 and 3 get none.
  EXPECT_EQ(w.GetConnection(), &compartida);
  EXPECT_EQ(w.q0->Connection(), &compartida);
  EXPECT_TRUE(w.q0->Active());
  EXPECT_EQ(w.q1->Connection(), &compartida);
  EXPECT_FALSE(w.q1->Active());
  EXPECT_EQ(w.q2->Connection(), nullptr);
  EXPECT_EQ(w.q3->Connection(), nullptr);

  // SetConnection moves the queries of Tag 0 and 1 onto otra, including aMano, which was added by
  // hand after construction. Tag 2 was given otra by hand, and Tag 3 is left untouched.
  w.q2->SetConnection(&otra);
  auto* aMano = new TNVOZQuery(&w);
  aMano->Tag = 1;
  w.SetConnection(&otra);
  EXPECT_EQ(w.GetConnection(), &otra);
  EXPECT_EQ(w.q0->Connection(), &otra);
  EXPECT_EQ(w.q1->Connection(), &otra);
  EXPECT_EQ(aMano->Connection(), &otra);
  EXPECT_TRUE(w.q2->Active());  // Tag 2 is opened on its own connection
  EXPECT_EQ(w.q3->Connection(), nullptr);
  // SetConnection did not open q1. Opened by hand, it reads otra's row.
  w.q1->Open();
  EXPECT_EQ(w.q1->FieldByName("Nombre").AsString(), "otra");
}

TEST_F(VentanasBase, ShowEmbeddedKeepsOneWindowInsideItsParent) {
  QWidget anfitrion;
  anfitrion.resize(800, 600);
  anfitrion.show();
  // ShowEmbedded places the window inside anfitrion as a child widget rather than a separate
  // window, and records it as the embedded form.
  QPointer<TFrmContada> primera = TFrmBase::ShowEmbedded<TFrmContada>(&anfitrion);
  ASSERT_NE(primera, nullptr);
  EXPECT_EQ(TFrmBase::EmbeddedForm(), primera);
  EXPECT_EQ(primera->parentWidget(), &anfitrion);
  EXPECT_FALSE(primera->isWindow());
  EXPECT_TRUE(primera->isVisible());
  TFrmContada* segunda = TFrmBase::ShowEmbedded<TFrmContada>(&anfitrion);
  EXPECT_TRUE(primera.isNull());  // the one shown before is closed and freed
  EXPECT_EQ(TFrmBase::EmbeddedForm(), segunda);
  delete segunda;
  // Deleting the embedded form clears EmbeddedForm.
  EXPECT_EQ(TFrmBase::EmbeddedForm(), nullptr);
}

#include "BaseFrmTest.moc"

TEST_F(VentanasBase, LogActivityWritesOneRowOnTheGivenOrTheSharedConnection) {
  TCarpetaTemporal carpeta;
  TZConnection compartida, propia;
  CrearBase(compartida, carpeta / "compartida.db", "compartida");
  CrearBase(propia, carpeta / "propia.db", "propia");
  TConexionCompartida usar(&compartida);
  OlvidarActivityLog();
  TFrmBase ventana;
  // nullptr as the connection means the shared one.
  ventana.LogActivity("Borrar Pieza ID: 3", "", 3, "Piezas", nullptr);
  ventana.LogActivity("Entrar", "ana", -1, "", &propia);
  OlvidarActivityLog();
  const auto c = compartida.Ejecutar("SELECT Accion, Usuario, IDObjeto, Objeto FROM ActivityLog");
  ASSERT_EQ(c.filas.size(), 1u);
  EXPECT_EQ(std::get<TTexto>(c.filas[0][0]).str(), "Borrar Pieza ID: 3");
  EXPECT_EQ(std::get<TTexto>(c.filas[0][1]).str(), "");
  EXPECT_EQ(std::get<long long>(c.filas[0][2]), 3);
  EXPECT_EQ(std::get<TTexto>(c.filas[0][3]).str(), "Piezas");
  const auto p = propia.Ejecutar("SELECT Accion, Usuario, IDObjeto, Objeto FROM ActivityLog");
  ASSERT_EQ(p.filas.size(), 1u);
  EXPECT_EQ(std::get<TTexto>(p.filas[0][1]).str(), "ana");
  // The empty user is stored as empty text, but an IDObjeto of -1 and an empty Objeto are stored
  // as NULL.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(p.filas[0][2]));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(p.filas[0][3]));
}
