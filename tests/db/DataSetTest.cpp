#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>

#include "TestSupport.h"
#include "db/NvoDBUtils.h"

namespace {

TMemTable* TablaDePrueba(QObject* owner = nullptr) {
  auto* t = new TMemTable(owner);
  auto def = [](const char* nombre, TFieldType tipo, int tamano = 0) {
    TFieldDef d;
    d.nombre = nombre;
    d.tipo = tipo;
    d.tamano = tamano;
    return d;
  };
  t->AddFieldDef(def("Fecha", TFieldType::ftDateTime));
  t->AddFieldDef(def("ID", TFieldType::ftInteger));
  t->AddFieldDef(def("Clave", TFieldType::ftString, 255));
  t->Open();
  const std::vector<std::pair<double, long long>> filas = {{2, 3}, {1, 9}, {2, 1}, {1, 2}};
  for (auto [f, id] : filas) {
    t->Append();
    t->FieldByName("Fecha").SetFloat(f);
    t->FieldByName("ID").SetInteger(id);
    t->FieldByName("Clave").SetString(id % 2 ? "IMPAR" : "par");
    t->Post();
  }
  return t;
}

struct Contador : IDataSetObserver {
  int cambios = 0;
  void DataSetChanged(TDataSet*) override { ++cambios; }
  void RecordChanged(TDataSet*, int) override { ++cambios; }
};

}  // namespace

TEST(MemTable, OrdenaFiltraYLocaliza) {
  std::unique_ptr<TMemTable> t(TablaDePrueba());
  t->SortOn("Fecha;ID");
  std::vector<long long> ids;
  for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("id").AsLargeInt());
  EXPECT_EQ(ids, (std::vector<long long>{2, 9, 1, 3}));

  t->SetFilter([](TDataSet& d) { return d.FieldByName("Clave").AsString() == "par"; });
  t->SetFiltered(true);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_FALSE(t->Locate("ID", {9LL}));
  t->SetFiltered(false);
  EXPECT_TRUE(t->Locate("Clave;ID", {std::string("impar"), 9LL}, true));
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_THROW(t->FieldByName("NoExiste"), EDatabaseError);

  t->Close();  // discards the records, keeps the definitions
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_EQ(t->FieldCount(), 3);
}

TEST(MemTable, ControlesSuspendidosAvisanUnaVez) {
  std::unique_ptr<TMemTable> t(TablaDePrueba());
  Contador c;
  t->AddObserver(&c);
  t->DisableControls();
  t->First();
  t->Edit();
  t->FieldByName("Clave").SetString("x");
  t->Post();
  t->Append();
  t->FieldByName("ID").SetInteger(7);
  t->Post();
  EXPECT_EQ(c.cambios, 0);
  t->EnableControls();
  EXPECT_EQ(c.cambios, 1);
  t->Cancel();
  t->RemoveObserver(&c);
}

TEST(MemTable, ConversionInvalidaSeReporta) {
  std::unique_ptr<TMemTable> t(TablaDePrueba());
  t->Edit();
  EXPECT_THROW(t->FieldByName("ID").SetString("abc"), EDatabaseError);
  t->FieldByName("ID").SetString("42");
  EXPECT_EQ(t->FieldByName("ID").AsInteger(), 42);
  t->Cancel();
  EXPECT_NE(t->FieldByName("ID").AsInteger(), 42);
}

TEST(AssignConnections, ConectaYAbrePorTag) {
  TCarpetaTemporal tmp;
  const std::string archivo = tmp / "c.db";
  CrearSqlite(archivo,
              "CREATE TABLE E (ID INTEGER PRIMARY KEY, Nombre TEXT); INSERT INTO E VALUES (1,'a')");
  std::unique_ptr<TZConnection> conexion(ConexionSqlite(archivo));
  TZConnection& c = *conexion;
  c.Connect();

  QObject ventana;  // the owner is any object: a window or the command line's
  auto crea = [&](int tag) {
    auto* q = new TNVOZQuery(&ventana);
    q->Tag = tag;
    q->SQL = "SELECT * FROM E";
    return q;
  };
  TNVOZQuery* q0 = crea(0);
  TNVOZQuery* q1 = crea(1);
  TNVOZQuery* q2 = crea(2);
  TNVOZQuery* q3 = crea(-1);
  auto* mem = new TMemTable(&ventana);
  mem->Tag = 2;
  AssignConnections(&c, &ventana);
  EXPECT_TRUE(q0->Active());
  EXPECT_EQ(q1->Connection(), &c);
  EXPECT_FALSE(q1->Active());
  EXPECT_EQ(q2->Connection(), nullptr);  // tag 2 opens but is not wired
  EXPECT_FALSE(q2->Active());
  EXPECT_EQ(q3->Connection(), nullptr);
  EXPECT_TRUE(mem->Active());
}

// Any object can own the queries to wire: the core library asks for no window.
TEST(SQLite, EscribeUnaFilaDeVuelta) {
  TCarpetaTemporal tmp;
  const std::string archivo = tmp / "c.db";
  CrearSqlite(archivo, "CREATE TABLE E (ID INTEGER PRIMARY KEY AUTOINCREMENT, Nombre VARCHAR(50))");
  std::unique_ptr<TZConnection> conexion(ConexionSqlite(archivo));
  TZConnection& c = *conexion;
  std::unique_ptr<TNVOZQuery> q(NuevoQry(&c, "SELECT * FROM E", nullptr));
  q->Append();
  q->FieldByName("Nombre").SetString("Radio 'Uno'");
  q->Post();
  EXPECT_EQ(q->FieldByName("ID").AsInteger(), 1);
  q->Edit();
  q->FieldByName("Nombre").SetString("Radio Dos");
  q->Post();
  q->Refresh();
  EXPECT_EQ(q->FieldByName("Nombre").AsString(), "Radio Dos");
  q->Delete();
  q->Refresh();
  EXPECT_EQ(q->RecordCount(), 0);

  TZConnection falta;
  falta.Protocol = "sqlite-3";
  falta.Database = tmp / "no-existe.db";
  EXPECT_THROW(falta.Connect(), EZSQLException);
  EXPECT_FALSE(std::filesystem::exists(tmp / "no-existe.db"));
}

namespace {
struct Observador : IDataSetObserver {
  std::vector<std::string> avisos;
  void DataSetChanged(TDataSet*) override { avisos.push_back("cambio"); }
  void RecordChanged(TDataSet*, int) override { avisos.push_back("registro"); }
  void DataSetDestroyed(TDataSet*) override { avisos.push_back("liberado"); }
};
}  // namespace

// Either side may be freed first without the other touching freed memory (the sanitizer run
// checks the accesses themselves).
TEST(ObservadoresDeDatos, CualquieraPuedeLiberarsePrimero) {
  auto primero = std::make_unique<Observador>();
  {
    std::unique_ptr<TMemTable> t(TablaDePrueba());
    t->AddObserver(primero.get());
    auto segundo = std::make_unique<Observador>();
    t->AddObserver(segundo.get());
    segundo.reset();  // the observer goes first: the table no longer tells it anything
    t->First();
    t->Edit();
    t->FieldByName("Clave").SetString("x");
    t->Post();
    t->EmptyTable();
  }  // the table goes first: the remaining observer hears it once, then nothing more
  EXPECT_EQ(primero->avisos, (std::vector<std::string>{"registro", "cambio", "liberado"}));
  primero.reset();
}

// Rows appended to an open empty table leave no current row: editing and deleting then act
// as on an empty table instead of reading before the row index.
TEST(MemTable, SinRegistroActualEditarYBorrarActuanComoEnUnaTablaVacia) {
  std::unique_ptr<TMemTable> t(TablaDePrueba());
  t->Close();
  t->Open();
  t->AppendRow({1.0, 10LL, std::string("a")});
  t->AppendRow({2.0, 20LL, std::string("b")});
  ASSERT_EQ(t->RecNo(), 0);
  EXPECT_TRUE(t->FieldByName("ID").IsNull());

  t->Delete();
  EXPECT_EQ(t->RecordCount(), 2);

  t->Edit();
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  EXPECT_TRUE(t->FieldByName("Clave").IsNull());
  t->FieldByName("ID").SetInteger(30);
  t->Post();
  EXPECT_EQ(t->RecordCount(), 3);
  std::vector<long long> ids;
  for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("ID").AsLargeInt());
  EXPECT_EQ(ids, (std::vector<long long>{10, 20, 30}));
}

// Records are kept packed: every kind of value reads back as written, through edits, copies and
// deletes, and a copy never sees a later change of the original.
TEST(Registro, ValoresEmpaquetadosSeLeenComoSeEscribieron) {
  const std::vector<TValor> valores = {TValor{},           TValor{-7LL},          TValor{0.125},
                                       TValor{TTexto()},   TValor{std::string("ñandú\0x", 9)},   TValor{1LL << 62},
                                       TValor{std::string(300, 'a')}};
  TRegistro r(valores);
  ASSERT_EQ(r.size(), valores.size());
  EXPECT_EQ(r.Valores(), valores);
  TRegistro copia(r);
  r.Poner(4, TValor{"otro"});
  r.Poner(1, TValor{});
  EXPECT_EQ(copia.Valores(), valores);
  EXPECT_EQ(r[4], TValor{"otro"});
  EXPECT_EQ(r[1], TValor{});
  EXPECT_THROW(r.at(valores.size()), std::out_of_range);
  TRegistro movido(std::move(copia));
  EXPECT_EQ(movido.Valores(), valores);
}

// A text shared by many records is one block: copies point at the same bytes, and it lives as
// long as the last of them.
TEST(Registro, TextosCompartidos) {
  TInternador internador;
  const TTexto a = internador.Texto("Titulo 1");
  const TTexto b = internador.Texto(std::string("Titulo ") + "1");
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_NE(a.c_str(), internador.Texto("Titulo 2").c_str());
  std::unique_ptr<TMemTable> t(TablaDePrueba());
  const std::string clave = t->FieldByName("Clave").AsString();
  t->Edit();
  t->FieldByName("Clave").SetString("nueva");
  t->Post();
  t.reset();
  EXPECT_EQ(a.vista(), "Titulo 1");
  EXPECT_EQ(clave, "par");
}

// Sorting finds a loaded run with rows appended after it and merges them; the result is the
// stable sort's, NULL first, and a table in no order at all is sorted as before.
TEST(MemTable, OrdenarDosTramosOrdenadosEsComoOrdenarTodo) {
  auto tabla = [](const std::vector<std::pair<std::optional<double>, long long>>& filas) {
    std::unique_ptr<TMemTable> t(new TMemTable);
    TFieldDef f, id;
    f.nombre = "Fecha";
    f.tipo = TFieldType::ftDateTime;
    id.nombre = "ID";
    id.tipo = TFieldType::ftInteger;
    t->AddFieldDef(f);
    t->AddFieldDef(id);
    t->Open();
    for (const auto& [fecha, n] : filas)
      t->AppendRow({fecha ? TValor{*fecha} : TValor{}, TValor{n}});
    return t;
  };
  auto orden = [](TMemTable* t) {
    std::vector<long long> r;
    for (t->First(); !t->Eof(); t->Next()) r.push_back(t->FieldByName("ID").AsLargeInt());
    return r;
  };
  struct Caso {
    const char* nombre;
    const char* campos;
    std::vector<std::pair<std::optional<double>, long long>> filas;
    std::vector<long long> esperado;
  } casos[] = {
      {"dos tramos", "Fecha;ID", {{1, 1}, {3, 2}, {5, 3}, {2, 10}, {3, 11}, {6, 12}},
       {1, 10, 2, 11, 3, 12}},
      {"empates conservan el orden", "Fecha", {{1, 4}, {2, 1}, {1, 3}, {2, 0}}, {4, 3, 1, 0}},
      {"nulos primero", "Fecha;ID", {{2, 1}, {std::nullopt, 2}, {1, 3}}, {2, 3, 1}},
      {"sin orden", "Fecha;ID", {{3, 1}, {1, 2}, {2, 3}, {0, 4}, {5, 5}, {4, 6}},
       {4, 2, 3, 1, 6, 5}},
      {"ya ordenada", "Fecha;ID", {{1, 1}, {2, 2}}, {1, 2}},
  };
  for (const auto& c : casos) {
    auto t = tabla(c.filas);
    t->SortOn(c.campos);
    EXPECT_EQ(orden(t.get()), c.esperado) << c.nombre;
  }
}
