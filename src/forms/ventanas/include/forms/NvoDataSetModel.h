#pragma once
// Qt table model over a data set (grids bind to it), and a proxy with one text filter per
// column, as the grids' column filters.
#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <functional>
#include <string>
#include <vector>

#include "db/NvoDataSet.h"

struct TColumnaGrid {
  // Color: an integer colour (red in the low byte) shown as a swatch, without its name.
  enum TTipo { Texto, Casilla, Icono, Color };
  TColumnaGrid(std::string campo_, std::string titulo_, TTipo tipo_ = Texto,
               std::function<QString(const TValor&)> formato_ = {},
               std::function<QIcon(const TValor&)> icono_ = {})
      : campo(std::move(campo_)),
        titulo(std::move(titulo_)),
        tipo(tipo_),
        formato(std::move(formato_)),
        icono(std::move(icono_)) {}
  std::string campo;
  std::string titulo;
  TTipo tipo;
  // Text of a value (default: the field's own text).
  std::function<QString(const TValor&)> formato;
  std::function<QIcon(const TValor&)> icono;
};

class TDataSetModel : public QAbstractTableModel, public IDataSetObserver {
  Q_OBJECT
 public:
  TDataSetModel(TDataSet* ds, std::vector<TColumnaGrid> columnas, QObject* parent = nullptr);
  ~TDataSetModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TDataSet* DataSet() const { return ds_; }  // nullptr once the data set was freed
  const std::vector<TColumnaGrid>& Columnas() const { return columnas_; }
  void PonerTitulo(int columna, const std::string& titulo);
  // The display text of a cell, as filters and searches see it.
  QString Texto(int fila, int columna) const;

  void DataSetChanged(TDataSet*) override;
  void RecordChanged(TDataSet*, int fila) override;
  void DataSetDestroyed(TDataSet*) override;

 private:
  bool Activo() const;
  TDataSet* ds_;
  std::vector<TColumnaGrid> columnas_;
};

class TFiltroColumnas : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void PonerFiltro(int columna, const QString& texto);
  QString Filtro(int columna) const;
  // Source rows in the order shown.
  std::vector<int> FilasMostradas() const;

 protected:
  bool filterAcceptsRow(int fila, const QModelIndex& padre) const override;

 private:
  std::vector<QString> filtros_;
};
