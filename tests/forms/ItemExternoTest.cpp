// The item window on external data: records added and edited in an in-memory table, keys of
// new rows, the pending activity log kept with that data and written once by whoever stores
// it, and the save time stamped only on rows of the database. On SQLite and on the test server.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "FormsPrueba.h"
#include "db/NvoActivityLog.h"
#include "db/NvoTablasEnMemoria.h"
#include "forms/ItemFrm.h"

namespace {

class TClaseCosa : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmCosa"; }
  TFrmItem* CrearVentana() const override { return new TFrmItem(*this); }
  std::string GetSingularName() const override { return "cosa"; }
  int GetGender() const override { return 1; }
  std::string GetTableName() const override { return "Cosas"; }
  void GetColumns(TColumnDefinitionArray& c) const override {
    c.clear();
    AddColumn(c, "Nombre", "Nombre", 1, 80, true, false, -1, -1, 0, false, true);
  }
  bool ChecksSimilarNames() const override { return false; }
};

class ItemExterno : public TEntornoVentanas {
 protected:
  void SetUp() override {
    OlvidarActivityLog();
    Conectar();
    ASSERT_NE(con_, nullptr);
    EjecutaSQL(con_.get(), std::string("CREATE TABLE Cosas (ID INTEGER PRIMARY KEY") +
                               (con_->EsMySQL() ? " AUTO_INCREMENT" : "") +
                               ", Nombre VARCHAR(50), Extra TEXT, Borrado INT DEFAULT 0,"
                               " TS DATETIME NULL)");
    EjecutaSQL(con_.get(), "INSERT INTO Cosas (ID, Nombre, Borrado) VALUES (5, 'Cinco', 0)");
    SetDefaultConnection(con_.get());
  }
  void TearDown() override {
    SetDefaultConnection(nullptr);
    OlvidarActivityLog();
    Desconectar();
  }
  virtual void Conectar() {
    CrearSqlite(t_ / "c.db", "");
    con_.reset(ConexionSqlite(t_ / "c.db"));
    con_->Connect();
  }
  virtual void Desconectar() {}

  int Contar(const std::string& sql) {
    std::unique_ptr<TNVOZQuery> q(NuevoQry(con_.get(), sql, nullptr));
    return q->Fields(0).AsInteger();
  }
  // The activity-log rows of this table (none while the log table does not exist yet).
  std::vector<std::string> Bitacora() {
    const int existe =
        con_->EsMySQL() ? Contar(
                              "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                              "DATABASE() AND TABLE_NAME = 'ActivityLog'")
                        : Contar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ActivityLog'");
    std::vector<std::string> r;
    if (existe == 0) return r;
    std::unique_ptr<TNVOZQuery> q(NuevoQry(
        con_.get(), "SELECT Accion, Objeto, IDObjeto FROM ActivityLog ORDER BY ID", nullptr));
    for (q->First(); !q->Eof(); q->Next())
      r.push_back(q->Fields(0).AsString() + "|" + q->Fields(1).AsString() + "|" +
                  q->Fields(2).AsString());
    return r;
  }
  // Answers the next item window with Aceptar after `antes` ran on it.
  static void Aceptar(std::function<void(TFrmItem*)> antes = {}) {
    QTimer::singleShot(0, [antes] {
      if (auto* w = qobject_cast<TFrmItem*>(QApplication::activeModalWidget())) {
        if (antes) antes(w);
        w->btnAceptar()->click();
      }
    });
  }
  static TInicioItem Nombrar(const std::string& nombre) {
    return [nombre](TFrmItem* v) { v->Data()->FieldByName("Nombre").SetString(nombre); };
  }
  static std::vector<std::string> Filas(TMemTable& m) {
    std::vector<std::string> r;
    for (m.First(); !m.Eof(); m.Next())
      r.push_back(m.FieldByName("ID").AsString() + " " + m.FieldByName("Nombre").AsString());
    return r;
  }

  void PruebaGuardar();
  void PruebaSello();

  TClaseCosa clase_;
  TCarpetaTemporal t_;
  std::unique_ptr<TZConnection> con_;
};

class ItemExternoMysql : public ItemExterno {
 protected:
  void Conectar() override {
    ASSERT_TRUE(MysqlDisponible()) << "el servidor de pruebas no responde en " << MysqlHost();
    con_.reset(
        NuevaConeccion(MysqlHost() + ":" + std::to_string(MysqlPort()), "", "norvo", "31ago64"));
    ASSERT_NE(con_, nullptr);
    // A database per process: the suites of this program may run side by side.
    base_ = "fid_externos_" + std::to_string(getpid());
    EjecutaSQL(con_.get(), "DROP DATABASE IF EXISTS " + base_);
    EjecutaSQL(con_.get(), "CREATE DATABASE " + base_);
    // The activity log goes to the connection's own database.
    con_.reset(
        NuevaConeccion(MysqlHost() + ":" + std::to_string(MysqlPort()), base_, "norvo", "31ago64"));
    ASSERT_NE(con_, nullptr);
  }
  void Desconectar() override {
    if (con_) EjecutaSQL(con_.get(), "DROP DATABASE IF EXISTS " + base_);
  }
  std::string base_;
};

}  // namespace

// Adding and editing in external data: nothing reaches the table or the log until the data's
// owner writes the pending log, which then holds each action once.
void ItemExterno::PruebaGuardar() {
  TClaseCosa& clase = clase_;
  TMemTable mem;
  Aceptar();
  const int uno = TFrmItem::AddRecord(clase, &mem, Nombrar("Uno"));
  // The data took the table's columns and NewID beside ID.
  EXPECT_TRUE(mem.HasFieldDef("NewID"));
  EXPECT_TRUE(mem.HasFieldDef("Extra"));
  // -1 would read as "not saved": the first new row gets the next key below it.
  EXPECT_EQ(uno, -2);
  Aceptar();
  const int dos = TFrmItem::AddRecord(clase, &mem, Nombrar("Dos"));
  EXPECT_EQ(dos, -3);
  // A key asked for by the caller is taken when it is free.
  Aceptar();
  EXPECT_EQ(TFrmItem::AddRecord(clase, &mem,
                                [](TFrmItem* v) {
                                  v->SetNextExternalID(-20);
                                  v->Data()->FieldByName("Nombre").SetString("Veinte");
                                }),
            -20);
  EXPECT_EQ(Filas(mem), (std::vector<std::string>{"-2 Uno", "-3 Dos", "-20 Veinte"}));

  int llave = uno;
  Aceptar([](TFrmItem* w) {
    EXPECT_EQ(w->windowTitle().toStdString(), "Editando cosa: Uno");
    w->Data()->FieldByName("Nombre").SetString("Uno bis");
  });
  EXPECT_TRUE(TFrmItem::EditRecord(clase, llave, &mem));
  EXPECT_EQ(Filas(mem)[0], "-2 Uno bis");

  EXPECT_EQ(Contar("SELECT COUNT(*) FROM Cosas"), 1);  // only the table's own row
  EXPECT_TRUE(Bitacora().empty());
  ASSERT_EQ(BitacoraPendiente(&mem).size(), 4u);
  EXPECT_EQ(BitacoraPendiente(&mem)[0].accion, "Nuevo TfrmCosa ID: -2 (Uno)");
  EXPECT_EQ(BitacoraPendiente(&mem)[3].accion, "Editar TfrmCosa ID = -2 (Uno bis)");

  EscribirBitacoraPendiente(&mem, clase);
  const std::vector<std::string> escritas = {
      "Nuevo TfrmCosa ID: -2 (Uno)|Cosas|-2", "Nuevo TfrmCosa ID: -3 (Dos)|Cosas|-3",
      "Nuevo TfrmCosa ID: -20 (Veinte)|Cosas|-20", "Editar TfrmCosa ID = -2 (Uno bis)|Cosas|-2"};
  EXPECT_EQ(Bitacora(), escritas);
  EXPECT_TRUE(BitacoraPendiente(&mem).empty());
  EscribirBitacoraPendiente(&mem, clase);  // written once
  EXPECT_EQ(Bitacora(), escritas);
}

// A row of the database copied into external data is edited there: its save time in the
// database stays as it was, since the database row did not change.
void ItemExterno::PruebaSello() {
  TClaseCosa& clase = clase_;
  TMemTable mem;
  TFrmItem* v = clase.CrearVentana();
  v->SetExternalData(&mem);
  delete v;
  mem.AppendRow(
      {TValor(5LL), TValor(std::string("Cinco")), TValor(), TValor(0LL), TValor(), TValor()});
  int llave = 5;
  Aceptar([](TFrmItem* w) { w->Data()->FieldByName("Nombre").SetString("Cinco bis"); });
  EXPECT_TRUE(TFrmItem::EditRecord(clase, llave, &mem));
  EXPECT_EQ(Contar("SELECT COUNT(*) FROM Cosas WHERE TS IS NULL AND Nombre = 'Cinco'"), 1);

  // A key the data does not hold is reported, not some other row edited.
  TDialogosGuion guion;
  llave = 77;
  EXPECT_FALSE(TFrmItem::EditRecord(clase, llave, &mem));
  EXPECT_EQ(guion.Ultimo(), "No se encontró la cosa con el ID 77.");
  EXPECT_EQ(Filas(mem), std::vector<std::string>{"5 Cinco bis"});

  // Saved in the database: logged at once, stamped on the window's connection.
  Aceptar([](TFrmItem* w) { w->Data()->FieldByName("Nombre").SetString("Seis"); });
  const int seis = TFrmItem::AddRecord(clase);
  EXPECT_GT(seis, 5);
  EXPECT_EQ(Contar("SELECT COUNT(*) FROM Cosas WHERE TS IS NOT NULL AND Nombre = 'Seis'"), 1);
}

TEST_F(ItemExterno, GuardaYRegistraUnaVez) { PruebaGuardar(); }

TEST_F(ItemExterno, SinSelloEnLaBase) {
  PruebaSello();
  const std::string seis = std::to_string(Contar("SELECT MAX(ID) FROM Cosas"));
  EXPECT_EQ(Bitacora(),
            std::vector<std::string>{"Nuevo TfrmCosa ID: " + seis + " (Seis)|Cosas|" + seis});
}

TEST_F(ItemExternoMysql, GuardaYRegistraUnaVez) { PruebaGuardar(); }

TEST_F(ItemExternoMysql, SinSelloEnLaBase) {
  PruebaSello();
  EXPECT_EQ(Bitacora().size(), 1u);
}
