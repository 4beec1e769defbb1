// The grid model over a data set: the two may be freed in either order, as windows free their
// children in creation order.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>
#include <memory>

#include "TestSupport.h"
#include "forms/NvoDataSetModel.h"

namespace {

TMemTable* Tabla(QObject* owner) {
  auto* t = new TMemTable(owner);
  TFieldDef d;
  d.nombre = "Nombre";
  t->AddFieldDef(d);
  t->Open();
  t->AppendRow({std::string("uno")});
  t->AppendRow({std::string("dos")});
  return t;
}

}  // namespace

TEST(ModeloDeDatos, LaTablaCreadaAntesQueElModeloSeLiberaPrimero) {
  auto ventana = std::make_unique<QWidget>();
  TMemTable* tabla = Tabla(ventana.get());  // made first, so freed first
  auto* modelo = new TDataSetModel(tabla, {{"Nombre", "Nombre"}}, ventana.get());
  auto* vista = new QTableView(ventana.get());
  vista->setModel(modelo);
  ventana->show();
  EXPECT_EQ(modelo->rowCount(), 2);

  QSignalSpy reinicios(modelo, &QAbstractItemModel::modelReset);
  delete tabla;  // alone: the model finds no rows at once, and the grid hears it next
  EXPECT_EQ(modelo->DataSet(), nullptr);
  EXPECT_EQ(modelo->rowCount(), 0);
  EXPECT_FALSE(modelo->data(modelo->index(0, 0), Qt::DisplayRole).isValid());
  EXPECT_TRUE(reinicios.wait(5000));
  EXPECT_EQ(vista->model()->rowCount(), 0);

  Tabla(ventana.get());
  ventana.reset();  // both freed by the window, table first
}

TEST(ModeloDeDatos, ElModeloSeLiberaAntesQueLaTabla) {
  QObject dueno;
  TMemTable* tabla = Tabla(&dueno);
  auto modelo = std::make_unique<TDataSetModel>(tabla, std::vector<TColumnaGrid>{{"Nombre", "N"}});
  EXPECT_EQ(modelo->Texto(1, 0).toStdString(), "dos");
  modelo.reset();
  tabla->AppendRow({std::string("tres")});  // tells nobody
  EXPECT_EQ(tabla->RecordCount(), 3);
}
