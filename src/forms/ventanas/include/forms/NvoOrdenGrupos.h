#pragma once
// The rows of a data-set model in a grid's order: sorted by several columns and grouped by some
// of them, every group opened by a header row of its own ("Ciudad: León (3)"). A flat list, not
// a tree, so the grid stays a table view with its header, stored layouts and cell hints.
#include <QAbstractProxyModel>
#include <QCollator>
#include <set>
#include <vector>

class TOrdenYGrupos : public QAbstractProxyModel {
  Q_OBJECT
 public:
  struct TClave {
    int columna;
    bool descendente;
  };
  explicit TOrdenYGrupos(QObject* parent = nullptr);

  void setSourceModel(QAbstractItemModel* modelo) override;
  // Sorting columns, first key first; rows equal in every key keep the source's order.
  void PonerOrden(std::vector<TClave> orden);
  const std::vector<TClave>& Orden() const { return orden_; }
  // Grouping columns, outermost first; groups come before the sorting keys.
  void PonerGrupos(std::vector<TClave> grupos);
  const std::vector<TClave>& Grupos() const { return grupos_; }
  // The incremental-search column, whose header is marked; -1 for none.
  void PonerColumnaBusqueda(int columna);
  int ColumnaBusqueda() const { return busqueda_; }
  // The column whose cell carries a group row's text (the first one shown).
  void PonerColumnaTitulo(int columna);
  int ColumnaTitulo() const { return titulo_; }
  // Check boxes of the source may be ticked from the grid.
  void PonerEditable(bool editable) { editable_ = editable; }

  // Folds or unfolds the group of that group row: its records are hidden or shown again.
  void AlternarGrupo(int fila);
  bool Plegado(int fila) const;

  bool EsGrupo(int fila) const;
  int FilaFuente(int fila) const;       // -1 for a group row or out of range
  int FilaVista(int filaFuente) const;  // -1 when it is not shown
  int PrimeraFilaDeDatos() const;       // -1 when there is none

  QModelIndex index(int fila, int columna, const QModelIndex& padre = {}) const override;
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& padre = {}) const override;
  int columnCount(const QModelIndex& padre = {}) const override;
  QModelIndex mapToSource(const QModelIndex& indice) const override;
  QModelIndex mapFromSource(const QModelIndex& indice) const override;
  QVariant data(const QModelIndex& indice, int rol) const override;
  QVariant headerData(int seccion, Qt::Orientation o, int rol) const override;
  Qt::ItemFlags flags(const QModelIndex& indice) const override;

 private:
  struct TFila {
    int fuente;  // -1 for a group row
    int nivel;
    QString texto;
    QString clave;  // a group row's values from the outermost level down
  };
  void Rehacer();
  void Calcular();
  QVariant Clave(int filaFuente, int columna) const;
  int Comparar(const QVariant& a, const QVariant& b) const;

  std::vector<TClave> orden_, grupos_;
  int busqueda_ = -1, titulo_ = 0;
  bool editable_ = true;
  std::vector<TFila> filas_;
  std::vector<int> vistaDeFuente_;
  std::set<QString> plegados_;  // keys of the folded groups
  QCollator cotejo_;
  std::vector<QMetaObject::Connection> conexiones_;
};
