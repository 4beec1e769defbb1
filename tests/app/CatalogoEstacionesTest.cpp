// The broadcaster catalog and editor on Config.db, with scripted dialogs: the listing and its
// search, adding, editing, showing and deleting, the duplicate name, the main window's list;
// and "fidentes estaciones" with the same checks and messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "AppPrueba.h"
#include "app/EstacionFrm.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesFrm.h"
#include "app/FidentesMainFrm.h"
#include "common/NvoFechas.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/CatalogGridFrm.h"

namespace {

// Runs `accion` on the modal window of class T as soon as it is shown.
template <class T>
void AlAbrirse(std::function<void(T*)> accion) {
  // A zero-delay timer fires once the event loop turns, which happens inside the modal loop opened
  // by the next trigger or click. So AlAbrirse must be called before the action that opens the
  // window. A failing ASSERT only leaves this lambda, and `accion` then never runs.
  QTimer::singleShot(0, [accion] {
    auto* v = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(v, nullptr) << "no se abrió la ventana esperada";
    accion(v);
  });
}

// Each test gets a fresh Config.db with three stations. One name holds an apostrophe, another
// station's computer is obrien.local, which the search test finds, and the third station has no
// folders.
class CatalogoEstaciones : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistrarVentanaEstacion();
    CrearConfigDb(t_ / "Config.db", {{"Radio O'Brien", "cabina1", "/grab/a/", "/sal/a/"},
                                     {"La Otra", "obrien.local", "/grab/b/", ""},
                                     {"Zeta FM", "10.0.0.3", "", ""}});
    // The fixture's connection becomes the default connection that the catalog and editor use.
    con_.reset(AbrirConfigDb(t_ / "Config.db"));
    SetDefaultConnection(con_.get());
  }
  void TearDown() override {
    // Cleared here because members such as con_ are destroyed only after TearDown. Debug mode is
    // reset because one test turns it on.
    SetDefaultConnection(nullptr);
    PonerModoDebug(false);
  }

  // Builds a new catalog on the station class on each call, so one test can open several.
  std::unique_ptr<TFrmCatalogGrid> Catalogo() {
    auto v = std::make_unique<TFrmCatalogGrid>();
    v->CreateCatalog(&ClaseEstacion(), "", true, nullptr);
    return v;
  }
  // Column 1 is the name; column 0 is the ID, hidden outside debug mode.
  static std::vector<std::string> Nombres(TFrmCatalogGrid& v) {
    std::vector<std::string> r;
    for (int f = 0; f < v.Modelo()->rowCount(); ++f)
      r.push_back(v.Modelo()->Texto(f, 1).toStdString());
    return r;
  }
  // Returns the first column of the first row as text. "(nulo)" covers both no row and a NULL
  // value, so a test can tell an empty string from a missing one.
  std::string Campo(const std::string& sql) {
    std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), sql, nullptr));
    return q->IsEmpty() || q->Fields(0).IsNull() ? "(nulo)" : q->Fields(0).AsString();
  }

  TCarpetaTemporal t_;
  TDialogosGuion dialogos_;
  std::unique_ptr<TZConnection> con_;
};

}  // namespace

TEST_F(CatalogoEstaciones, ListaLaLlaveOcultaYBuscaConComilla) {
  auto v = Catalogo();
  // Each text column is cast to a fixed width, and only rows not marked Borrado are selected.
  EXPECT_EQ(v->qryCatalog()->SQL,
            "SELECT DISTINCT ID,\r\n"
            "                Cast(Nombre as Char(50)) as Nombre,\r\n"
            "                Cast(CabinaIP as Char(50)) as CabinaIP,\r\n"
            "                Cast(RutaAuralog as Char(200)) as RutaAuralog,\r\n"
            "                Cast(RutaGuardar as Char(200)) as RutaGuardar\r\n"
            "FROM Estaciones\r\nWHERE (Borrado = 0)");
  QAbstractItemModel* m = v->dbtvCatalog()->model();
  ASSERT_EQ(m->columnCount(), 5);
  std::vector<std::string> titulos;
  for (int c = 0; c < 5; ++c)
    titulos.push_back(m->headerData(c, Qt::Horizontal).toString().toStdString());
  EXPECT_EQ(titulos, (std::vector<std::string>{"ID(Debug)", "Estación", "Computadora",
                                               "Ruta Auralog", "Ruta Guardar"}));
  EXPECT_TRUE(v->dbtvCatalog()->isColumnHidden(0));
  // The name under which the grid's layout is stored includes the class's display name.
  EXPECT_EQ(v->GetViewStorageName(v->dbtvCatalog()), "FrmCatalogGrid-Estación-dbtvCatalog");
  v->show();
  EXPECT_EQ(v->windowTitle().toStdString(), "Estaciones");
  EXPECT_EQ(Nombres(*v).size(), 3u);

  // The apostrophe in the search text must not break the query.
  v->edBuscarCatalogo()->setText("O'Brien");
  v->actBuscar()->trigger();
  EXPECT_EQ(Nombres(*v), std::vector<std::string>{"Radio O'Brien"});
  // "obrien" lacks the apostrophe, so it cannot match "Radio O'Brien"; it finds La Otra through
  // obrien.local.
  v->edBuscarCatalogo()->setText("obrien");  // the computer's column is searched as well
  v->actBuscar()->trigger();
  EXPECT_EQ(Nombres(*v), std::vector<std::string>{"La Otra"});
  v->edBuscarCatalogo()->setText("nada así");
  v->actBuscar()->trigger();
  EXPECT_TRUE(Nombres(*v).empty());
  // With no rows, edit and delete are disabled, and calling EditItem directly only shows the
  // message checked below.
  EXPECT_FALSE(v->actEditItem()->isEnabled());
  EXPECT_FALSE(v->actDeleteItem()->isEnabled());
  v->EditItem();
  EXPECT_EQ(dialogos_.Ultimo(),
            "No se puede editar un Estación porque no hay ninguno seleccionado.");
  // All three rows come back, even though the search text still reads "nada así".
  v->SetSearchVisible(false);  // a hidden search line is ignored
  v->actBuscar()->trigger();
  EXPECT_EQ(Nombres(*v).size(), 3u);
  v->close();

  // In debug mode the ID column shows, placed first and 30 pixels wide.
  PonerModoDebug(true);
  auto d = Catalogo();
  d->show();
  EXPECT_FALSE(d->dbtvCatalog()->isColumnHidden(0));
  EXPECT_EQ(d->dbtvCatalog()->horizontalHeader()->logicalIndex(0), 0);
  EXPECT_EQ(d->dbtvCatalog()->columnWidth(0), 30);
}

TEST_F(CatalogoEstaciones, AgregaEditaMuestraYBorra) {
  // Records the SQL error files present before the test, to compare after saving.
  const std::set<std::string> erroresSql = ArchivosSqlError();
  auto v = Catalogo();
  v->show();
  // Add: the name, a folder picked with the chooser, an empty output folder.
  dialogos_.carpetas.push_back("/srv/grabaciones");
  std::string titulo;
  // The editor's script is queued before the trigger that opens the editor modally.
  AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
    titulo = e->windowTitle().toStdString();
    e->cxDBTextEdit1->setText("Radio Nueva");
    e->cxDBTextEdit2->setText("127.0.0.1:3307");
    e->btnRutaAuralog->click();
    e->btnAceptar()->click();
  });
  v->actNewItem()->trigger();
  EXPECT_EQ(titulo, "Nuevo estación");
  EXPECT_EQ(dialogos_.mostrados.back().titulo,
            "Seleccione la carpeta que contiene las grabaciones de Norvo Auralog.");
  // The new record's key, which must be positive.
  const int id = v->SelectedID();
  ASSERT_GT(id, 0);
  EXPECT_EQ(v->GetSelectedID(), id);  // the new record is the current one
  EXPECT_EQ(Nombres(*v).size(), 4u);
  const std::string donde = " FROM Estaciones WHERE ID = " + std::to_string(id);
  EXPECT_EQ(Campo("SELECT RutaAuralog" + donde), "/srv/grabaciones/");
  EXPECT_EQ(Campo("SELECT RutaGuardar" + donde), "(nulo)");  // never "/"
  EXPECT_EQ(Campo("SELECT Borrado" + donde), "0");

  // Edit: the caption names it; a folder typed without its separator gets one.
  AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
    titulo = e->windowTitle().toStdString();
    // The folder picked on adding reads back as it was stored.
    EXPECT_EQ(e->edRutaAuralog->text().toStdString(), "/srv/grabaciones/");
    e->edRutaFidentes->setText("/srv/fidentes");
    e->memExtra()->setPlainText("Cabina nueva");
    e->btnAceptar()->click();
  });
  v->actEditItem()->trigger();
  EXPECT_EQ(titulo, "Editando Estación: Radio Nueva");
  EXPECT_EQ(Campo("SELECT RutaGuardar" + donde), "/srv/fidentes/");
  EXPECT_EQ(Campo("SELECT Extra" + donde), "Cabina nueva");
  EXPECT_EQ(v->GetSelectedID(), id);
  // Saving stamps the row with SQLite's own clock, and leaves no SQL error file.
  EXPECT_NE(Campo("SELECT TS" + donde), "(nulo)");
  EXPECT_EQ(ArchivosSqlError(), erroresSql);

  // Show: nothing can be typed or picked, only Cerrar.
  bool soloLectura = false, cerrarHabilitado = false, aceptarVisible = true;
  std::string cerrar;
  AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
    titulo = e->windowTitle().toStdString();
    soloLectura = e->cxDBTextEdit1->isReadOnly() && e->cxDBTextEdit2->isReadOnly() &&
                  e->edRutaAuralog->isReadOnly() && e->edRutaFidentes->isReadOnly() &&
                  e->memExtra()->isReadOnly() && !e->btnRutaAuralog->isEnabled() &&
                  !e->btnRutaFidentes->isEnabled();
    aceptarVisible = e->btnAceptar()->isVisibleTo(e);
    cerrar = e->btnCancelar()->text().toStdString();
    cerrarHabilitado = e->btnCancelar()->isEnabled();
    e->btnCancelar()->click();
  });
  v->actShowItem()->trigger();
  EXPECT_EQ(titulo, "Mostrando Estación: Radio Nueva");
  EXPECT_TRUE(soloLectura);
  EXPECT_FALSE(aceptarVisible);
  // The cancel button now reads Cerrar; the & marks its keyboard accelerator.
  EXPECT_EQ(cerrar, "&Cerrar");
  EXPECT_TRUE(cerrarHabilitado);

  // Delete: the question names it; No keeps it, Yes removes the row.
  dialogos_.respuestas = {mrNo};
  v->actDeleteItem()->trigger();
  EXPECT_EQ(dialogos_.Ultimo(), "¿Está seguro de querer borrar el Estación: Radio Nueva?");
  EXPECT_EQ(Nombres(*v).size(), 4u);
  dialogos_.respuestas = {mrYes};
  v->actDeleteItem()->trigger();
  // After Yes, "(nulo)" means no row with that ID remains or its name is NULL.
  EXPECT_EQ(Campo("SELECT Nombre" + donde), "(nulo)");
  EXPECT_EQ(Nombres(*v).size(), 3u);
}

TEST_F(CatalogoEstaciones, NombreRepetidoTambienBorrado) {
  // A row marked Borrado, inserted directly, is not listed but still counts as a duplicate name.
  EjecutaSQL(con_.get(), "INSERT INTO Estaciones (Nombre, Borrado) VALUES ('Radio Vieja', 1)");
  auto v = Catalogo();
  v->show();
  EXPECT_EQ(Nombres(*v).size(), 3u);  // the row marked Borrado is not listed
  std::string caja;
  // A deleted name and a live name are both refused for a new station.
  for (const std::string nombre : {"Radio Vieja", "Zeta FM"}) {
    dialogos_.mostrados.clear();
    AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
      e->cxDBTextEdit1->setText(QString::fromStdString(nombre));
      e->btnAceptar()->click();  // refused: the window stays open
      EXPECT_TRUE(e->isVisible());
      e->btnCancelar()->click();
    });
    v->actNewItem()->trigger();
    // Cancelling after the refusal leaves no record selected.
    EXPECT_EQ(v->SelectedID(), -1);
    ASSERT_EQ(dialogos_.mostrados.size(), 1u) << nombre;  // no similar-names dialog either
    EXPECT_EQ(dialogos_.mostrados[0].texto.rfind(
                  "No es posible guardar el Estación por las siguientes causas:\r\n\r\n", 0),
              0u);
  }
  // The three stations plus Radio Vieja; neither attempt was saved.
  EXPECT_EQ(Campo("SELECT count(*) FROM Estaciones"), "4");

  // The reasons themselves, as the editor and the command line get them.
  std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), ClaseEstacion().SqlSinRenglones(), nullptr));
  q->Append();
  q->FieldByName("Nombre").SetString("Radio Vieja");
  TStringList causas;
  // Validar fills causas with bare reasons, without the header and the "- " and period that the
  // dialog and the command line add.
  EXPECT_FALSE(ClaseEstacion().Validar(*q, con_.get(), mdAgregando, -1, causas));
  EXPECT_EQ(causas, TStringList{"Ya existe el Estación 'Radio Vieja'"});
  q->FieldByName("Nombre").Clear();
  causas.clear();
  EXPECT_FALSE(ClaseEstacion().Validar(*q, con_.get(), mdAgregando, -1, causas));
  EXPECT_EQ(causas.at(0), "No se ha especificado el nombre de el Estación");
  // Cancel drops the appended row, so nothing is saved.
  q->Cancel();

  // Editing keeps its own name.
  const int zeta = BuscarEstacion(con_.get(), "Zeta FM", nullptr);
  // Editing a station without changing its name must not count the station as its own duplicate.
  AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
    e->cxDBTextEdit2->setText("10.0.0.4");
    e->btnAceptar()->click();
  });
  // Localizar selects Zeta FM, so the edit action opens that row.
  v->Localizar(zeta);
  v->actEditItem()->trigger();
  EXPECT_EQ(LeerCampoEstacion(con_.get(), zeta, "CabinaIP"), "10.0.0.4");
}

TEST_F(CatalogoEstaciones, LaVentanaPrincipalSigueLaLista) {
  TFrmFidentesMain principal(t_ / "Config.db");
  TfrmFidentes* f = principal.Fidentes();
  ASSERT_NE(f, nullptr);
  // A station is chosen before the list changes, to check that it stays selected afterwards.
  f->cbEstaciones->setCurrentIndex(f->cbEstaciones->findText("Zeta FM"));
  // The catalog opened by the button queues the editor's script before it adds, so that script
  // runs inside actNewItem. Closing the catalog then returns control to the main window.
  AlAbrirse<TFrmCatalogGrid>([](TFrmCatalogGrid* c) {
    AlAbrirse<TfrmEstacion>([](TfrmEstacion* e) {
      e->cxDBTextEdit1->setText("Alfa Radio");
      e->btnAceptar()->click();
    });
    c->actNewItem()->trigger();
    c->actCerrar()->trigger();
  });
  f->btnEstaciones->click();
  std::vector<std::string> lista;
  for (int i = 0; i < f->cbEstaciones->count(); ++i)
    lista.push_back(f->cbEstaciones->itemText(i).toStdString());
  // The combo lists the names in alphabetical order and includes the new station.
  EXPECT_EQ(lista, (std::vector<std::string>{"Alfa Radio", "La Otra", "Radio O'Brien", "Zeta FM"}));
  EXPECT_EQ(f->cbEstaciones->currentText().toStdString(), "Zeta FM");
}

// A Config.db written by the Windows program holds Windows-1252 bytes: shown as written.
TEST_F(CatalogoEstaciones, ConfigDbDeWindowsSeMuestraComoSeEscribio) {
  // The escapes are the single-byte text from the comment above; the text searched for below is
  // how the window is expected to show it.
  CrearConfigDb(t_ / "Windows.db",
                {{"Estaci\363n \321and\372", "cabina1", "/srv/grabaci\xF3n/", "/srv/se\361al/"},
                 {"Radio Sur", "10.0.0.9", "/srv/sur/", ""}});
  TFrmFidentesMain principal(t_ / "Windows.db");
  TfrmFidentes* f = principal.Fidentes();
  ASSERT_NE(f, nullptr);
  principal.show();
  const int i = f->cbEstaciones->findText(QString::fromUtf8("Estación Ñandú"));
  ASSERT_GE(i, 0);
  f->cbEstaciones->setCurrentIndex(i);
  // The chosen station's folder is shown converted as well.
  EXPECT_EQ(f->edRutaAuralog->text().toStdString(), "/srv/grabación/");

  // A separate connection on this file becomes the default connection for the catalog.
  std::unique_ptr<TZConnection> c(AbrirConfigDb(t_ / "Windows.db"));
  SetDefaultConnection(c.get());
  auto v = Catalogo();
  v->show();
  ASSERT_EQ(v->Modelo()->rowCount(), 2);
  // Row order is not assumed: the station is whichever row is not Radio Sur.
  int fila = v->Modelo()->Texto(0, 1) == "Radio Sur" ? 1 : 0;
  EXPECT_EQ(v->Modelo()->Texto(fila, 1).toStdString(), "Estación Ñandú");
  EXPECT_EQ(v->Modelo()->Texto(fila, 3).toStdString(), "/srv/grabación/");
  EXPECT_EQ(v->Modelo()->Texto(fila, 4).toStdString(), "/srv/señal/");
  v->close();
  // Restores the fixture's connection before c goes out of scope, so the default never points at a
  // closed connection.
  SetDefaultConnection(con_.get());
}

TEST_F(CatalogoEstaciones, ExportarAExcelYTituloDelListado) {
  auto v = Catalogo();
  v->show();
  // The save dialog answers with a .txt name. The file is expected as .xls, and the .txt is never
  // created.
  dialogos_.archivos.push_back(t_ / "listado.txt");
  v->actExportToExcel()->trigger();
  EXPECT_EQ(dialogos_.mostrados.back().texto, "El reporte fué generado.");
  EXPECT_EQ(LeerArchivo(t_ / "listado.xls").substr(0, 4), "\xD0\xCF\x11\xE0");  // OLE2 file
  EXPECT_FALSE(std::filesystem::exists(t_ / "listado.txt"));

  std::string titulo, izquierdo, centro;
  // PreparePrint fills in the report title and the left and centre texts.
  v->PreparePrint(titulo, izquierdo, centro);
  EXPECT_EQ(titulo, "Catálogo de Estaciones");
  EXPECT_EQ(izquierdo, "");
  // The centre text carries today's date.
  EXPECT_EQ(centro, "Impreso el " + FormatDateTime("dd/mm/yyyy", Ahora()));
}

namespace {

// Runs the estaciones command with the given arguments.
TSalidaCli Estaciones(const std::string& args) { return Fidentes("estaciones " + args); }

}  // namespace

TEST(EstacionesCli, LosCuatroComandosComoElEditor) {
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio O'Brien", "cabina1", "/grab/a/", "/sal/a/"}});
  const std::string cfg = " --config " + Citar(t / "Config.db");

  // An empty --salida leaves RutaGuardar empty in the listing; --grabaciones gets its separator
  // and becomes /srv/grab/.
  TSalidaCli r = Estaciones(
      "agregar --nombre 'Radio Sur' --cabina 10.0.0.9:3307 --grabaciones"
      " /srv/grab --salida '' --observaciones 'Cabina 2'" +
      cfg);
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(r.salida, "2\n");  // the new key
  r = Estaciones("listar" + cfg);
  EXPECT_EQ(r.estado, 0);
  // The listing is tab-separated and starts with a header row; a missing folder is an empty last
  // field.
  EXPECT_EQ(r.salida,
            "ID\tNombre\tCabinaIP\tRutaAuralog\tRutaGuardar\n"
            "1\tRadio O'Brien\tcabina1\t/grab/a/\t/sal/a/\n"
            "2\tRadio Sur\t10.0.0.9:3307\t/srv/grab/\t\n");

  // Refused as the editor refuses it, also against a row marked Borrado.
  std::unique_ptr<TZConnection> c(AbrirConfigDb(t / "Config.db"));
  // A row marked Borrado, so that duplicate names are also checked against deleted rows.
  EjecutaSQL(c.get(), "INSERT INTO Estaciones (Nombre, Borrado) VALUES ('Vieja', 1)");
  // The same header as the editor's dialog. On the command line each cause follows on its own
  // line, starting with "- " and ending with a period.
  const std::string encabezado =
      "No es posible guardar el Estación por las siguientes causas:\r\n\r\n";
  struct TCaso {
    std::string args;
    int estado;
    std::string errores;
  };
  // Exit 1 means a refused save; exit 2 means a usage error or an unknown station. The
  // 51-character name is one over the 50-character limit stated in the message. The printf case
  // expects the substitution to put a tab inside the name. The unknown subcommand renombrar prints
  // the usage.
  const std::vector<TCaso> casos = {
      {"agregar --nombre Vieja", 1, encabezado + "- Ya existe el Estación 'Vieja'.\n"},
      {"agregar --nombre ''", 1,
       encabezado + "- No se ha especificado el nombre de el Estación.\n"},
      {"editar 'Radio Sur' --nombre \"Radio O'Brien\"", 1,
       encabezado + "- Ya existe el Estación 'Radio O'Brien'.\n"},
      // A name fits its column, holds no control characters and is not blank.
      {"agregar --nombre " + std::string(51, 'x'), 1,
       encabezado + "- El nombre de el Estación no puede tener más de 50 caracteres.\n"},
      {"agregar --nombre \"$(printf 'Radio\\tSur')\"", 1,
       encabezado +
           "- El nombre de el Estación no puede tener saltos de línea, tabuladores ni otros "
           "caracteres de control.\n"},
      {"agregar --nombre '   '", 1,
       encabezado + "- No se ha especificado el nombre de el Estación.\n"},
      {"editar Nadie --cabina x", 2, "No existe la estación Nadie.\n"},
      {"borrar 99", 2, "No existe la estación 99.\n"},
      {"agregar --cabina x", 2, "Falta --nombre\n"},
      {"agregar --nombre X --color rojo", 2, "Opción desconocida: --color\n"},
      {"editar", 2, "Falta el nombre o el ID de la estación\n"},
      {"borrar 'Radio Sur' --nombre X", 2, "Opción desconocida: --nombre\n"},
      {"renombrar", 2, "Uso:\n"},
  };
  for (const auto& caso : casos) {
    r = Estaciones(caso.args + cfg);
    EXPECT_EQ(r.estado, caso.estado) << caso.args;
    // Only as much of the errors as the expected text is compared.
    EXPECT_EQ(r.errores.substr(0, caso.errores.size()), caso.errores) << caso.args;
  }

  // Editing changes only what is given; the folders get their separator.
  r = Estaciones("editar 2 --salida /srv/sal --nombre 'Radio Sur 2'" + cfg);
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(LeerCampoEstacion(c.get(), 2, "RutaGuardar"), "/srv/sal/");
  EXPECT_EQ(LeerCampoEstacion(c.get(), 2, "CabinaIP"), "10.0.0.9:3307");
  EXPECT_EQ(LeerCampoEstacion(c.get(), 2, "Extra"), "Cabina 2");
  // The double quotes carry the apostrophe in the station's name.
  r = Estaciones("borrar \"Radio O'Brien\"" + cfg);
  EXPECT_EQ(r.estado, 0) << r.errores;
  r = Estaciones("listar" + cfg);
  // Neither the deleted station nor the row marked Borrado appears.
  EXPECT_EQ(r.salida,
            "ID\tNombre\tCabinaIP\tRutaAuralog\tRutaGuardar\n"
            "2\tRadio Sur 2\t10.0.0.9:3307\t/srv/grab/\t/srv/sal/\n");
  // A Config.db that does not exist gives exit 1.
  EXPECT_EQ(Estaciones("listar --config " + Citar(t / "no-esta.db")).estado, 1);
  EXPECT_EQ(Estaciones("--help").estado, 0);
}

TEST(EstacionesCli, ConfigDbDeWindows) {
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db",
                {{"Estaci\363n \321and\372", "cabina1", "/srv/grabaci\xF3n/", "/srv/se\361al/"},
                 {"Radio Sur", "10.0.0.9", "/srv/sur/", ""}});
  const std::string cfg = " --config " + Citar(t / "Config.db");
  // The listing prints the stored single-byte text in the form the program shows it.
  const std::string lista =
      "ID\tNombre\tCabinaIP\tRutaAuralog\tRutaGuardar\n"
      "1\tEstación Ñandú\tcabina1\t/srv/grabación/\t/srv/señal/\n"
      "2\tRadio Sur\t10.0.0.9\t/srv/sur/\t\n";
  TSalidaCli r = Estaciones("listar" + cfg);
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(r.salida, lista);

  // Found by its name as shown; what the program writes is UTF-8, what it leaves stays.
  r = Estaciones("editar 'Estación Ñandú' --cabina cabina2 --salida /srv/señal2" + cfg);
  EXPECT_EQ(r.estado, 0) << r.errores;
  std::unique_ptr<TZConnection> c(AbrirConfigDb(t / "Config.db"));
  // hex() reads the stored bytes, so the checks do not depend on how the driver converts text. The
  // untouched columns keep their old bytes, while RutaGuardar holds the bytes of the text just
  // given.
  std::unique_ptr<TNVOZQuery> q(
      NuevoQry(c.get(),
               "SELECT hex(Nombre), hex(RutaAuralog), RutaGuardar, hex(RutaGuardar), CabinaIP "
               "FROM Estaciones WHERE ID = 1",
               nullptr));
  EXPECT_EQ(q->Fields(0).AsString(), "457374616369F36E20D1616E64FA");
  EXPECT_EQ(q->Fields(1).AsString(), "2F7372762F67726162616369F36E2F");
  EXPECT_EQ(q->Fields(2).AsString(), "/srv/señal2/");
  EXPECT_EQ(q->Fields(3).AsString(), "2F7372762F7365C3B1616C322F");
  EXPECT_EQ(q->Fields(4).AsString(), "cabina2");

  // The same name is the same station, whichever way its bytes were written.
  r = Estaciones("agregar --nombre 'Estación Ñandú'" + cfg);
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.errores.find("Ya existe el Estación 'Estación Ñandú'."), std::string::npos)
      << r.errores;
}

// A name is also the folder of the station's proofs inside `generar --todas --salida CARPETA`:
// "." and ".." (also with blanks around) would be CARPETA itself and the folder above it, so
// the editor refuses them, as the command line does.
TEST_F(CatalogoEstaciones, NombresQueSonCarpetasReservadas) {
  auto v = Catalogo();
  v->show();
  dialogos_.mostrados.clear();
  AlAbrirse<TfrmEstacion>([&](TfrmEstacion* e) {
    // Blanks around ".." do not make the name acceptable.
    e->cxDBTextEdit1->setText(" .. ");
    e->btnAceptar()->click();  // refused: the window stays open
    EXPECT_TRUE(e->isVisible());
    e->btnCancelar()->click();
  });
  v->actNewItem()->trigger();
  EXPECT_EQ(v->SelectedID(), -1);
  // The refusal is the only dialog shown.
  ASSERT_EQ(dialogos_.mostrados.size(), 1u);
  EXPECT_EQ(dialogos_.Ultimo(),
            "No es posible guardar el Estación por las siguientes causas:\r\n\r\n"
            "- El nombre de la estación no puede ser \".\" ni \"..\": son nombres reservados de "
            "carpetas.");
}

TEST(EstacionesCli, NombresQueSonCarpetasReservadas) {
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio Sur", "cabina1", "/grab/a/", "/sal/a/"}});
  const std::string cfg = " --config " + Citar(t / "Config.db");
  const std::string rechazo =
      "No es posible guardar el Estación por las siguientes causas:\r\n\r\n"
      "- El nombre de la estación no puede ser \".\" ni \"..\": son nombres reservados de "
      "carpetas.\n";
  // Only "." and "..", bare or with blanks around them, are refused. Names that merely contain
  // dots, such as "...", ".Radio", "./.." or "Radio/..", are saved.
  struct Caso {
    std::string args;
    int estado;
  } casos[] = {
      {"agregar --nombre ..", 1},     {"agregar --nombre .", 1},
      {"agregar --nombre ' .. '", 1}, {"editar 'Radio Sur' --nombre ..", 1},
      {"agregar --nombre ...", 0},    {"agregar --nombre .Radio", 0},
      {"agregar --nombre ./..", 0},   {"editar 'Radio Sur' --nombre 'Radio/..'", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args);
    const TSalidaCli r = Estaciones(c.args + cfg);
    EXPECT_EQ(r.estado, c.estado);
    // Accepted cases print nothing to the errors.
    EXPECT_EQ(r.errores, c.estado == 1 ? rechazo : "");
  }
  std::unique_ptr<TZConnection> c(AbrirConfigDb(t / "Config.db"));
  // No station was ever saved under the name "..".
  EXPECT_EQ(BuscarEstacion(c.get(), "..", nullptr), -1);
  // ID 1 is the station renamed by the last case; it is now "Radio/.." and is found by that name.
  EXPECT_EQ(BuscarEstacion(c.get(), "Radio/..", nullptr), 1);
}
