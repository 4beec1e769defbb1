// The debug tools: the debug window and its warning, the query browser on the shared SQLite
// connection, the dataset viewer, and ShowDebug of a framework window.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "FormsPrueba.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "db/NvoFiltroTexto.h"
#include "diag/NvoDebugUtils.h"
#include "forms/DebugFrm.h"
#include "forms/OkCancelFrm.h"
#include "forms/QryBrowserFrm.h"
#include "forms/ViewDatasetFrm.h"

namespace fs = std::filesystem;

namespace {

// Runs the action on the first modal window of class T once it is up (10 s at most).
template <class T>
void CuandoAbra(std::function<void(T*)> accion) {
  // Polls every 5 ms, because the modal window appears only once the caller enters its own event
  // loop, after this returns. The timer frees itself through deleteLater.
  auto* t = new QTimer;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(t, &QTimer::timeout, [t, accion, limite] {
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    // Keeps polling until a window of class T is the active modal one or the deadline passes. Past
    // the deadline the action is skipped, and the test's own expectations report the missing
    // window.
    if (w == nullptr && std::chrono::steady_clock::now() < limite) return;
    // The timer is stopped before the action, so a modal loop inside the action cannot make it
    // fire again.
    t->stop();
    t->deleteLater();
    if (w != nullptr) accion(w);
  });
  t->start(5);
}

// Sets the global debug switch for one scope and restores the previous value on destruction, so
// one test's setting does not carry into the next.
class TModoDebug {
 public:
  explicit TModoDebug(bool activo) : antes_(ModoDebug()) { PonerModoDebug(activo); }
  ~TModoDebug() { PonerModoDebug(antes_); }

 private:
  bool antes_;
};

// A Config.db-like SQLite file as the shared connection, with a table of three rows.
class HerramientasDebug : public TEntornoVentanas {
 protected:
  // The database file is written before the connection is opened. "dbConfig" is the name that the
  // browser and the viewer display for this connection.
  void SetUp() override {
    CrearSqlite(t_ / "Config.db",
                "CREATE TABLE Estaciones (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50));"
                "INSERT INTO Estaciones VALUES (1, 'Radio Uno'), (2, 'Radio Dos'), "
                "(3, 'Tres FM');");
    config_.reset(ConexionSqlite(t_ / "Config.db"));
    config_->setObjectName("dbConfig");
    config_->Connect();
    // The current default is saved before it is replaced, so TearDown can put it back.
    antes_ = DefaultConnection();
    SetDefaultConnection(config_.get());
  }
  void TearDown() override { SetDefaultConnection(antes_); }

  // Members are destroyed in reverse order, so config_ closes before t_ removes the folder that
  // holds its file.
  TCarpetaTemporal t_;
  // As the tests use it, guion_ answers dialogs from respuestas, picks files from archivos, and
  // records each shown message or chooser in mostrados.
  TDialogosGuion guion_;
  std::unique_ptr<TZConnection> config_;
  TZConnection* antes_ = nullptr;
};

// A framework window with one query of the shared connection and a frame with a memory table.
class TFrmInspeccionada : public TFrmOKCancel {
  Q_OBJECT
 public:
  // The query is opened at once, so the viewer finds it active. The optional frame is a child of
  // the main panel named frmDetalle, holding memDetalle, which is left closed.
  explicit TFrmInspeccionada(bool conMarco) {
    setWindowTitle("Inspeccionada");
    qry = NuevoQuery("qryEstaciones", 1, "SELECT ID, Nombre FROM Estaciones ORDER BY ID");
    qry->Open();
    if (!conMarco) return;
    auto* marco = new QWidget(pnlMain());
    marco->setObjectName("frmDetalle");
    tabla = new TMemTable(marco);
    tabla->SetName("memDetalle");
    TFieldDef d;
    d.nombre = "Clave";
    d.tipo = TFieldType::ftInteger;
    tabla->AddFieldDef(d);
  }
  // Offers the extra dataset under "Extra", and only when one is set.
  void AddDebugDatasets(TListaDataSets& lista) override {
    if (extra != nullptr) lista.push_back({"Extra", extra});
  }
  TNVOZQuery* qry;
  TMemTable* tabla = nullptr;
  TDataSet* extra = nullptr;
};

}  // namespace

// With debug already on, exec opens straight into the debug window with no warning, and the window
// title is the warning banner.
TEST_F(HerramientasDebug, WithDebugModeOnTheWindowOpensWithoutTheWarning) {
  TModoDebug modo(true);
  TFrmDebug w;
  EXPECT_EQ(w.windowTitle(), "P E L I G R O - - - P E L I G R O");
  EXPECT_EQ(w.btnToogleDebug->text(), "Desactivar modo debug");
  CuandoAbra<TFrmDebug>([](TFrmDebug* d) {
    QCoreApplication::processEvents();
    d->btnCancelar->click();
  });
  // Cancel ends exec with mrCancel and leaves the switch on.
  EXPECT_EQ(w.exec(), mrCancel);
  EXPECT_TRUE(guion_.mostrados.empty());
  EXPECT_TRUE(ModoDebug());
}

// With debug off, ShowDebug first shows the warning as an error. Answering Cancel stops there: the
// switch stays off and the layouts are untouched, yet OnAfterDebug still runs once.
TEST_F(HerramientasDebug, WithDebugModeOffCancelOnTheWarningClosesTheWindowAndNothingElse) {
  TModoDebug modo(false);
  TFrmOKCancel llamador;
  int despues = 0;
  // Counts only the calls that pass this very window.
  llamador.OnAfterDebug = [&](TFrmBase* v) { despues += v == &llamador; };
  guion_.respuestas = {mrCancel};
  llamador.ShowDebug();
  ASSERT_EQ(guion_.mostrados.size(), 1u);
  EXPECT_EQ(guion_.mostrados[0].tipo, "Error");
  EXPECT_EQ(guion_.mostrados[0].texto,
            "P E L I G R O - - - - P E L I G R O - - - - P E L I G R O\r\n\r\n"
            "Estra es una herramienta que debe de ser utilizada única y exclusivamente por los "
            "desarrolladores de Soluciones Norvo y puede inutilizar totalmente el sistema.\r\n\r\n"
            "Si usted no pertenece a Soluciones presione inmediatamente el botón\r\n\r\n"
            "CANCELAR\r\n\r\npara regresar al sistema de manera segura.\r\n\r\nGracias.");
  EXPECT_FALSE(ModoDebug());
  EXPECT_FALSE(llamador.LayoutsReset());
  EXPECT_EQ(despues, 1);  // the window is told the debug window has closed
}

// After the warning is passed, the toggle turns debug on. A second ShowDebug then shows no
// warning, and the grid reset erases the caller's stored layouts.
TEST_F(HerramientasDebug, ToggleTurnsTheSwitchOnAndGridResetErasesTheCallersLayouts) {
  TModoDebug modo(false);
  {
    TFrmDebug w;
    EXPECT_EQ(w.btnToogleDebug->text(), "Activar modo debug");
    // Only one answer is scripted, the warning's, because nothing else in this window asks.
    guion_.respuestas = {mrOk};  // past the warning
    CuandoAbra<TFrmDebug>([](TFrmDebug* d) { d->btnToogleDebug->click(); });
    EXPECT_EQ(w.exec(), mrCancel);
    EXPECT_TRUE(ModoDebug());
  }
  TFrmOKCancel llamador;
  CuandoAbra<TFrmDebug>([](TFrmDebug* d) { d->BtnResetIniGrid->click(); });
  llamador.ShowDebug();
  EXPECT_TRUE(llamador.LayoutsReset());
}

// The browser lists the shared connection by object name and shows its file. A statement starting
// with select, even in lower case and after spaces, is opened and fills the grid.
TEST_F(HerramientasDebug, QueryBrowserSelectFillsTheGridInAnyCase) {
  TFrmQryBrowser b;
  ASSERT_EQ(b.cboConnection->count(), 1);
  EXPECT_EQ(b.cboConnection->itemText(0), "dbConfig");
  EXPECT_EQ(b.lblBD->text().toStdString(), t_ / "Config.db");
  b.memQry->setPlainText("  select 1");
  b.btnEjecutar->click();
  ASSERT_NE(b.cxdbtv->model(), nullptr);
  EXPECT_EQ(b.cxdbtv->model()->rowCount(), 1);
  EXPECT_EQ(b.cxdbtv->model()->index(0, 0).data().toString(), "1");
  EXPECT_EQ(b.lblRegistrosAfectados->text(), "1 registros encontrados.");

  // F9 and Ctrl+Enter run the memo; the key adds nothing to it.
  Enfocar(&b, b.memQry);
  // Each key runs the memo as it stands. The text is checked afterwards to show the key press
  // inserted no character.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> teclas[] = {
      {Qt::Key_F9, Qt::NoModifier}, {Qt::Key_Return, Qt::ControlModifier}};
  for (auto [tecla, mod] : teclas) {
    b.memQry->setPlainText("SELECT * FROM Estaciones WHERE ID > 1");
    QTest::keyClick(b.memQry, tecla, mod);
    EXPECT_EQ(b.cxdbtv->model()->rowCount(), 2);
    EXPECT_EQ(b.lblRegistrosAfectados->text(), "2 registros encontrados.");
    EXPECT_EQ(b.memQry->toPlainText(), "SELECT * FROM Estaciones WHERE ID > 1");
  }
  // A header click names the field type.
  b.cxdbtvColumnHeaderClick(1);
  EXPECT_EQ(guion_.Ultimo(), NombreTipoCampo(b.ZQuery()->Fields(1).DataType()));
  EXPECT_TRUE(guion_.Ultimo() == "String" || guion_.Ultimo() == "WideString") << guion_.Ultimo();

  // Read-only grid: whole rows, no navigator, no editing; unticked: the reverse.
  EXPECT_FALSE(b.cxGrid1->Navegador()->isVisibleTo(&b));
  EXPECT_FALSE(b.cxdbtv->model()->flags(b.cxdbtv->model()->index(0, 1)) & Qt::ItemIsEditable);
  b.chkReadOnly->click();
  EXPECT_TRUE(b.cxGrid1->Navegador()->isVisibleTo(&b));
  EXPECT_TRUE(b.cxdbtv->model()->flags(b.cxdbtv->model()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(b.cxdbtv->selectionBehavior(), QAbstractItemView::SelectItems);
}

// Any other statement is executed rather than opened. The affected count comes out as -1 here,
// shown both in the label and in an information box, and the update is still applied: a new query
// reads "X".
TEST_F(HerramientasDebug, QueryBrowserOtherStatementsReportAffectedRowsOrTheirError) {
  TFrmQryBrowser b;
  b.memQry->setPlainText("update Estaciones set Nombre = 'X' where ID = 1");
  b.btnEjecutar->click();
  EXPECT_EQ(b.lblRegistrosAfectados->text(), "-1 registros afectados.");
  ASSERT_EQ(guion_.mostrados.size(), 1u);
  EXPECT_EQ(guion_.mostrados[0].tipo, "Informacion");
  EXPECT_EQ(guion_.mostrados[0].texto, "Query ejecutado, se afectaron -1 registros.");
  std::unique_ptr<TNVOZQuery> q(
      NuevoQry(config_.get(), "SELECT Nombre FROM Estaciones WHERE ID=1", nullptr));
  EXPECT_EQ(q->Fields(0).AsString(), "X");

  // A failing statement shows an error that begins with a fixed header and names the table. It
  // also writes one new SQL error file that starts with the statement and names the exception
  // class. Files that existed before are excluded, so earlier runs do not count, and the new file
  // is removed.
  const std::set<std::string> antes = ArchivosSqlError();
  const std::string malo = "UPDATE NoExisteDebugFrm SET x = 1";
  b.memQry->setPlainText(QString::fromStdString(malo));
  b.btnEjecutar->click();
  ASSERT_EQ(guion_.mostrados.size(), 2u);
  EXPECT_EQ(guion_.mostrados[1].tipo, "Error");
  EXPECT_EQ(guion_.mostrados[1].texto.rfind("Error en la ejecucion del Query:\r\n\r\n", 0), 0u);
  EXPECT_NE(guion_.mostrados[1].texto.find("NoExisteDebugFrm"), std::string::npos);
  std::vector<std::string> nuevos;
  for (const auto& a : ArchivosSqlError())
    if (!antes.count(a) && LeerArchivo(a).rfind(malo, 0) == 0) nuevos.push_back(a);
  ASSERT_EQ(nuevos.size(), 1u);
  EXPECT_NE(LeerArchivo(nuevos[0]).find("ExceptionClass: EZSQLException"), std::string::npos);
  fs::remove(nuevos[0]);
}

// Connections owned by the inspected window come after the shared one, and only if they are
// connected. Adding the shared connection again does not list it twice.
TEST_F(HerramientasDebug, QueryBrowserListsTheCallersConnectionsAfterTheSharedOne) {
  TModoDebug modo(true);
  TFrmOKCancel llamador;
  auto* otra = ConexionSqlite(t_ / "otra.db");
  // The connection object is created first but connected only after CrearSqlite has written the
  // file.
  CrearSqlite(t_ / "otra.db", "CREATE TABLE T (A INTEGER)");
  otra->setParent(&llamador);
  otra->setObjectName("dbReportes");
  otra->Connect();
  auto* cerrada = ConexionSqlite(t_ / "otra.db");  // not connected: not listed
  cerrada->setParent(&llamador);
  TFrmDebug d;
  d.SetInspectedForm(&llamador);
  QStringList vistas;
  CuandoAbra<TFrmQryBrowser>([&](TFrmQryBrowser* b) {
    b->AddConnection(config_.get());  // listed already
    for (int i = 0; i < b->cboConnection->count(); ++i) vistas << b->cboConnection->itemText(i);
    b->btnCancelar->click();
  });
  d.btnQueryBrowserClick();
  EXPECT_EQ(vistas, QStringList({"dbConfig", "dbReportes"}));
}

// Saving adds ".sql" to the chosen name, loading reads the named file back, and copying puts the
// memo text on the clipboard.
TEST_F(HerramientasDebug, QueryBrowserSavesLoadsAndCopiesTheSql) {
  TFrmQryBrowser b;
  b.memQry->setPlainText("SELECT 2");
  guion_.archivos = {t_ / "consulta"};
  b.Guardad1Click();
  EXPECT_EQ(guion_.mostrados.back().titulo, "Guardar query");
  EXPECT_EQ(LeerArchivo(t_ / "consulta.sql"), "SELECT 2");
  b.memQry->clear();
  guion_.archivos = {t_ / "consulta.sql"};
  b.Cargar1Click();
  EXPECT_EQ(guion_.mostrados.back().titulo, "Cargar query");
  EXPECT_EQ(b.memQry->toPlainText(), "SELECT 2");
  b.Copiaraportapapeles1Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "SELECT 2");
}

// With a single dataset on the window, the viewer selects and shows it at once: its rows, columns,
// SQL, connection name and file, with Active ticked and no message.
TEST_F(HerramientasDebug, DatasetViewerShowsTheOnlyQueryAtOnce) {
  TFrmInspeccionada w(false);
  TFrmViewDataset v;
  v.SetInspectedForm(&w);
  EXPECT_EQ(v.windowTitle(), "Ver dataset de la forma: Inspeccionada");
  ASSERT_EQ(v.cboDebug->count(), 1);
  EXPECT_EQ(v.cboDebug->currentText(), "qryEstaciones");
  EXPECT_EQ(v.Shown(), w.qry);
  EXPECT_EQ(v.dbtvDebug->model()->rowCount(), 3);
  EXPECT_EQ(v.dbtvDebug->model()->columnCount(), 2);
  EXPECT_EQ(v.memSQL->toPlainText(), "SELECT ID, Nombre FROM Estaciones ORDER BY ID");
  EXPECT_EQ(v.lblConnection->text(), "dbConfig");
  EXPECT_EQ(v.lblBD->text().toStdString(), t_ / "Config.db");
  EXPECT_TRUE(v.chkActive->isChecked());
  EXPECT_TRUE(guion_.mostrados.empty());

  // Field type of the selected column, "No asignado" before any.
  v.TipoDeDatoDeColumna();
  EXPECT_EQ(guion_.Ultimo(), "No asignado");
  v.dbtvDebug->horizontalHeader()->sectionClicked(0);
  v.TipoDeDatoDeColumna();
  EXPECT_EQ(guion_.Ultimo(), NombreTipoCampo(w.qry->Fields(0).DataType()));

  // The SQL proposed as <name>.sql in the program folder, saved where the developer says.
  guion_.archivos = {t_ / "guardada"};
  v.GuardarEnArchivo();
  EXPECT_EQ(guion_.mostrados.back().titulo, "Guardar Query como ...");
  EXPECT_EQ(guion_.mostrados.back().texto, CarpetaDelPrograma() + "qryEstaciones.sql");
  EXPECT_EQ(LeerArchivo(t_ / "guardada.sql"), w.qry->SQL);
}

// Both exports ask before replacing a file, as a save dialog does, and replace it only when
// told to; a new name is written without a question.
TEST_F(HerramientasDebug, ExportsAskBeforeReplacing) {
  TFrmInspeccionada w(false);
  TFrmViewDataset v;
  v.SetInspectedForm(&w);
  TFrmQryBrowser b;
  b.memQry->setPlainText("SELECT 3");
  // Each export has a name for the trace, the call that triggers it and the text it writes.
  const struct TExportacion {
    const char* nombre;
    std::function<void()> guardar;
    std::string escrito;
  } exportaciones[] = {
      {"navegador", [&] { b.Guardad1Click(); }, "SELECT 3"},
      {"visor", [&] { v.GuardarEnArchivo(); }, w.qry->SQL},
  };
  // Each case gives whether the file exists beforehand, whether the disk is full, the scripted
  // answer, and whether a question and a replacement are expected.
  const struct TCaso {
    const char* nombre;
    bool existe, lleno;
    int respuesta;
    bool pregunta, reemplaza;
  } casos[] = {
      {"nuevo", false, false, mrYes, false, true},
      {"existe, no", true, false, mrNo, true, false},
      {"existe, sí", true, false, mrYes, true, true},
      // Told to replace it on a full disk: the old file stays as it was, and the cause shows.
      {"existe, sí, disco lleno", true, true, mrYes, true, false},
  };
  for (const auto& e : exportaciones)
    for (const auto& caso : casos) {
      SCOPED_TRACE(std::string(e.nombre) + ": " + caso.nombre);
      // A fresh folder per case, so files from one case cannot affect the next.
      TCarpetaTemporal t;
      std::optional<TDiscoPequeno> disco;
      std::string carpeta = t.Ruta();
      // The full-disk case needs a small 256 KiB disk. If it cannot be mounted, GTEST_SKIP ends
      // the whole test with the reason.
      if (caso.lleno) {
        disco.emplace(256 * 1024);
        if (!disco->Montado()) GTEST_SKIP() << disco->Motivo();
        carpeta = disco->Ruta();
      }
      const std::string ruta = carpeta + "exportada.sql";
      if (caso.existe) EscribirArchivo(ruta, "anterior");
      // The old file is written first and the disk filled afterwards, so the replacement has no
      // room and "anterior" must survive.
      if (disco) disco->Llenar(0);
      // The folder listing taken here lets the check below show that no temporary file was left.
      const auto antes = Contenido(carpeta);
      guion_.mostrados.clear();
      guion_.archivos = {carpeta + "exportada"};  // the extension is added after the chooser
      guion_.respuestas = {caso.respuesta};
      e.guardar();
      ASSERT_GE(guion_.mostrados.size(), 1u);
      // The first recorded entry is the file chooser. A question counts only if it is the second
      // entry, a confirmation with this exact text.
      const bool pregunto =
          guion_.mostrados.size() >= 2 && guion_.mostrados[1].tipo == "Confirmacion" &&
          guion_.mostrados[1].texto == "El archivo " + ruta + " ya existe.\n¿Desea reemplazarlo?";
      EXPECT_EQ(pregunto, caso.pregunta);
      if (caso.lleno) {
        EXPECT_EQ(guion_.Ultimo(),
                  "No se pudo guardar el archivo " + ruta + " (no hay espacio en el disco)");
      } else {
        EXPECT_EQ(guion_.mostrados.size(), caso.pregunta ? 2u : 1u);  // and no error
      }
      EXPECT_EQ(LeerArchivo(ruta), caso.reemplaza ? e.escrito : "anterior");
      if (caso.existe) {
        EXPECT_EQ(Contenido(carpeta), antes);  // no temporary left
      }
    }
}

// With several datasets, the viewer lists the window's offered ones, frame tables as frame.table,
// and queries, in this order. It selects none of them.
TEST_F(HerramientasDebug, DatasetViewerListsFramesWithTheirNameAndTheWindowsOffer) {
  TFrmInspeccionada w(true);
  TMemTable extra;
  w.extra = &extra;
  TFrmViewDataset v;
  v.SetInspectedForm(&w);
  QStringList nombres;
  for (int i = 0; i < v.cboDebug->count(); ++i) nombres << v.cboDebug->itemText(i);
  EXPECT_EQ(nombres, QStringList({"Extra", "frmDetalle.memDetalle", "qryEstaciones"}));
  EXPECT_EQ(v.Shown(), nullptr);  // more than one: none chosen

  // Showing a closed table gives a message and unticks Active.
  v.ShowDataset(w.tabla);  // closed
  EXPECT_EQ(guion_.Ultimo(), "El dataset no está abierto");
  EXPECT_FALSE(v.chkActive->isChecked());
}

// The filter box is read-only until read-only mode is unticked. "ID > 1 and Nombre like 'radio%'"
// keeps only "Radio Dos", since "Tres FM" fails the like. A bad filter shows the EDatabaseError,
// switches filtering off and brings back all three rows.
TEST_F(HerramientasDebug, DatasetViewerFilterTextAndBadFilterSwitchedOff) {
  TFrmInspeccionada w(false);
  TFrmViewDataset v;
  v.SetInspectedForm(&w);
  EXPECT_TRUE(v.edFilter->isReadOnly());
  v.chkReadOnly->click();
  EXPECT_FALSE(v.edFilter->isReadOnly());
  EXPECT_TRUE(v.chkActive->isEnabled());

  v.chkFiltered->click();
  EXPECT_TRUE(w.qry->Filtered());
  v.edFilter->setText("ID > 1 and Nombre like 'radio%'");
  v.edFilterChange();
  EXPECT_EQ(v.dbtvDebug->model()->rowCount(), 1);
  EXPECT_TRUE(v.chkFiltered->isChecked());
  EXPECT_TRUE(guion_.mostrados.empty());

  v.edFilter->setText("Nombre = ");
  v.edFilterChange();
  ASSERT_EQ(guion_.mostrados.size(), 1u);
  EXPECT_EQ(guion_.mostrados[0].tipo, "Error");
  EXPECT_EQ(guion_.mostrados[0].texto.rfind("EDatabaseError: ", 0), 0u) << guion_.Ultimo();
  EXPECT_FALSE(w.qry->Filtered());
  EXPECT_FALSE(v.chkFiltered->isChecked());
  EXPECT_EQ(v.dbtvDebug->model()->rowCount(), 3);

  // Closing through Active empties the grid; opening shows the rows again.
  v.chkActive->click();
  EXPECT_FALSE(w.qry->Active());
  v.chkActive->click();
  EXPECT_EQ(v.dbtvDebug->model()->rowCount(), 3);
}

// The viewer is first found as a child of the debug window, yet it stays alive and visible after
// that window is destroyed. Its button opens a second modeless viewer on the same query.
TEST_F(HerramientasDebug, ModelessViewersFreeThemselvesAndOutliveTheDebugWindow) {
  TModoDebug modo(true);
  TFrmInspeccionada w(false);
  QPointer<TFrmViewDataset> visor;
  {
    TFrmDebug d;
    d.SetInspectedForm(&w);
    d.btnViewDatasetClick();
    visor = d.findChild<TFrmViewDataset*>();
    ASSERT_NE(visor, nullptr);
    EXPECT_TRUE(visor->Modeless());
    EXPECT_TRUE(visor->isVisible());
  }
  ASSERT_NE(visor, nullptr);  // the debug window is gone, the viewer stays
  EXPECT_TRUE(visor->isVisible());
  visor->cxButton1->click();  // another one, modeless as well
  QPointer<TFrmViewDataset> otro;
  for (QWidget* v : QApplication::topLevelWidgets())
    if (auto* x = qobject_cast<TFrmViewDataset*>(v); x != nullptr && x != visor) otro = x;
  ASSERT_NE(otro, nullptr);
  EXPECT_EQ(otro->Shown(), w.qry);
  visor->btnCancelar->click();
  otro->close();
  // Both viewers delete themselves on close. QTRY_VERIFY keeps processing events until the
  // deferred deletions have cleared the QPointers.
  QTRY_VERIFY(visor.isNull() && otro.isNull());
}

// The filter text supports comparisons, like and not like with %, is [not] null, not, and/or,
// parentheses, bracketed names and doubled quotes. Field names and like are case-insensitive. An
// empty text keeps every row. A missing operand, an unknown field, a trailing and, an unclosed
// parenthesis or quote, an unknown operator and an extra token each throw EDatabaseError.
TEST(FiltroTexto, CasesOfTheFilterText) {
  TMemTable t;
  for (auto [nombre, tipo] :
       {std::pair{"ID", TFieldType::ftInteger}, std::pair{"Nombre", TFieldType::ftString}}) {
    TFieldDef d;
    d.nombre = nombre;
    d.tipo = tipo;
    t.AddFieldDef(d);
  }
  t.Open();
  t.AppendRow({TValor(1LL), TValor(std::string("Radio Uno"))});
  t.AppendRow({TValor(2LL), TValor(std::string("Radio O'Dos"))});
  // The third row has a null name. "not like '%Uno'" gives 1, not 2, so a null name matches
  // neither like nor not like.
  t.AppendRow({TValor(3LL), TValor{}});
  t.SetFiltered(true);
  const std::pair<const char*, int> casos[] = {
      {"", 3},
      {"ID = 2", 1},
      {"id >= 2", 2},
      {"ID <> 2 AND ID != 3", 1},
      {"Nombre like 'radio%'", 2},
      {"Nombre not like '%Uno'", 1},
      {"Nombre = 'Radio O''Dos'", 1},
      {"Nombre is null or (ID < 2)", 2},
      {"not Nombre is not null", 1},
      {"[Nombre] = 'Radio Uno'", 1},
  };
  for (auto [texto, filas] : casos) {
    PonerFiltroTexto(t, texto);
    EXPECT_EQ(t.RecordCount(), filas) << texto;
    // The text is kept exactly as given, in whatever case it was written.
    EXPECT_EQ(t.FilterText(), texto);
  }
  for (const char* malo :
       {"Nombre = ", "Falta = 1", "ID = 1 and", "(ID = 1", "ID = 'x", "ID ~ 1", "ID = 1 2"}) {
    EXPECT_THROW(PonerFiltroTexto(t, malo), EDatabaseError) << malo;
  }
}

#include "DebugFrmTest.moc"
