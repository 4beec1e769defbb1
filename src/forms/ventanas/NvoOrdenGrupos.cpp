/*
 * Sorts the source rows by several keys, all as a flat proxy. When grouping keys are set, it
 * inserts a header row before each run of equal group values, one level per key. Calcular rebuilds
 * filas_, the view rows (each a record or a group header), and vistaDeFuente_, the inverse map,
 * whose entry is -1 for a record hidden under a folded group. Changes of keys, folds or source
 * structure end in Rehacer, a model reset around Calcular. Folds are kept as caption paths in
 * plegados_, so they survive rebuilds.
 */
#include "forms/NvoOrdenGrupos.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "forms/NvoDataSetModel.h"

// Numeric mode compares digit runs by value, so "Lote 9" sorts before "Lote 10"; case is ignored.
TOrdenYGrupos::TOrdenYGrupos(QObject* parent)
    : QAbstractProxyModel(parent), cotejo_(QLocale(QLocale::Spanish, QLocale::Mexico)) {
  cotejo_.setCaseSensitivity(Qt::CaseInsensitive);
  cotejo_.setNumericMode(true);
}

// Old connections are dropped first, so a previous source stops driving rebuilds. Structural
// signals rebuild everything. Header changes pass through unchanged, since columns match the
// source one to one.
void TOrdenYGrupos::setSourceModel(QAbstractItemModel* modelo) {
  for (const auto& c : conexiones_) disconnect(c);
  conexiones_.clear();
  beginResetModel();
  QAbstractProxyModel::setSourceModel(modelo);
  if (modelo != nullptr) {
    auto rehacer = [this] { Rehacer(); };
    conexiones_ = {connect(modelo, &QAbstractItemModel::modelReset, this, rehacer),
                   connect(modelo, &QAbstractItemModel::layoutChanged, this, rehacer),
                   connect(modelo, &QAbstractItemModel::rowsInserted, this, rehacer),
                   connect(modelo, &QAbstractItemModel::rowsRemoved, this, rehacer),
                   connect(modelo, &QAbstractItemModel::columnsInserted, this, rehacer),
                   connect(modelo, &QAbstractItemModel::columnsRemoved, this, rehacer),
                   connect(modelo, &QAbstractItemModel::headerDataChanged, this,
                           &QAbstractItemModel::headerDataChanged),
                   connect(modelo, &QAbstractItemModel::dataChanged, this,
                           [this](const QModelIndex& a, const QModelIndex& b) {
                             // A changed key moves the row; any other change stays in its row.
                             for (const auto* claves : {&orden_, &grupos_})
                               for (const TClave& k : *claves)
                                 if (k.columna >= a.column() && k.columna <= b.column()) {
                                   Rehacer();
                                   return;
                                 }
                             // Records hidden in a folded group map to -1 and are skipped. Visible
                             // ones may be scattered among group rows, hence one signal per row.
                             for (int f = a.row(); f <= b.row(); ++f) {
                               const int v = FilaVista(f);
                               if (v >= 0)
                                 emit dataChanged(index(v, a.column()), index(v, b.column()));
                             }
                           })};
  }
  Calcular();
  endResetModel();
}

// A reset rather than a layout change, since group rows appear and vanish. Every index handed out
// earlier becomes invalid.
void TOrdenYGrupos::Rehacer() {
  beginResetModel();
  Calcular();
  endResetModel();
}

void TOrdenYGrupos::PonerOrden(std::vector<TClave> orden) {
  orden_ = std::move(orden);
  Rehacer();
}

void TOrdenYGrupos::PonerGrupos(std::vector<TClave> grupos) {
  grupos_ = std::move(grupos);
  Rehacer();
}

// Only marks a header, with -1 for none. The old column is repainted too, so it loses its mark.
void TOrdenYGrupos::PonerColumnaBusqueda(int columna) {
  const int antes = busqueda_;
  busqueda_ = columna;
  if (antes >= 0) emit headerDataChanged(Qt::Horizontal, antes, antes);
  if (columna >= 0) emit headerDataChanged(Qt::Horizontal, columna, columna);
}

// Moves group captions and fold arrows to another column. Only group rows need repainting, so no
// reset is needed.
void TOrdenYGrupos::PonerColumnaTitulo(int columna) {
  if (columna == titulo_) return;
  titulo_ = columna;
  for (int f = 0; f < rowCount(); ++f)
    if (EsGrupo(f)) emit dataChanged(index(f, 0), index(f, columnCount() - 1));
}

QVariant TOrdenYGrupos::Clave(int filaFuente, int columna) const {
  // Values as the data set holds them: numbers and dates compare as numbers, text by its
  // Spanish collation, NULL before everything.
  auto* m = qobject_cast<TDataSetModel*>(sourceModel());
  // Any other source model is compared by its display values.
  if (m == nullptr) return sourceModel()->data(sourceModel()->index(filaFuente, columna));
  TDataSet* ds = m->DataSet();
  if (ds == nullptr || columna < 0 || columna >= static_cast<int>(m->Columnas().size())) return {};
  TField* f = ds->FindField(m->Columnas()[static_cast<size_t>(columna)].campo);
  if (f == nullptr) return {};
  const TValor& v = ds->ValorEn(filaFuente, f->Index());
  if (std::get_if<std::monostate>(&v) != nullptr) return {};
  if (const auto* e = std::get_if<long long>(&v)) return QVariant::fromValue<qlonglong>(*e);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return QString::fromStdString(TextoDeValor(v, f->DataType()));
}

// NULL sorts before numbers, and numbers before text: invalid against 5 gives -1, and 5 against
// "abc" gives -1. Two integers compare exactly, without rounding through double. An integer
// against a double compares as doubles.
int TOrdenYGrupos::Comparar(const QVariant& a, const QVariant& b) const {
  if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid() ? 0 : a.isValid() ? 1 : -1;
  const bool textoA = a.typeId() == QMetaType::QString, textoB = b.typeId() == QMetaType::QString;
  if (textoA != textoB) return textoA ? 1 : -1;
  if (textoA) return cotejo_.compare(a.toString(), b.toString());
  if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
    return a.toLongLong() < b.toLongLong() ? -1 : a.toLongLong() > b.toLongLong() ? 1 : 0;
  const double x = a.toDouble(), y = b.toDouble();
  return x < y ? -1 : x > y ? 1 : 0;
}

void TOrdenYGrupos::Calcular() {
  filas_.clear();
  vistaDeFuente_.clear();
  QAbstractItemModel* m = sourceModel();
  if (m == nullptr) return;
  const int n = m->rowCount(), columnas = m->columnCount();
  std::vector<TClave> claves;
  // Group keys come first, so rows sort by group and each group's records stay together.
  // Out-of-range columns are dropped here, and again by the same test when building niveles. As a
  // result, the first niveles.size() entries of each row's values are the grouping levels.
  for (const auto* lista : {&grupos_, &orden_})
    for (const TClave& k : *lista)
      if (k.columna >= 0 && k.columna < columnas) claves.push_back(k);
  // Every key of every row, read once.
  std::vector<std::vector<QVariant>> valores(static_cast<size_t>(n));
  for (int f = 0; f < n; ++f)
    for (const TClave& k : claves) valores[static_cast<size_t>(f)].push_back(Clave(f, k.columna));
  std::vector<int> orden(static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) orden[static_cast<size_t>(f)] = f;
  // Stable, so rows equal on every key keep their source order.
  std::stable_sort(orden.begin(), orden.end(), [&](int x, int y) {
    for (size_t k = 0; k < claves.size(); ++k) {
      const int c =
          Comparar(valores[static_cast<size_t>(x)][k], valores[static_cast<size_t>(y)][k]);
      if (c != 0) return claves[k].descendente ? c > 0 : c < 0;
    }
    return false;
  });

  std::vector<int> niveles;  // grouping columns in range, outermost first
  for (const TClave& k : grupos_)
    if (k.columna >= 0 && k.columna < columnas) niveles.push_back(k.columna);
  vistaDeFuente_.assign(static_cast<size_t>(n), -1);
  int anterior = -1;
  std::vector<QString> ruta(niveles.size());  // the current group's values, level by level
  // desde is the first level at which this row differs from the previous one; headers are opened
  // from there down. For example, grouped by País then Ciudad, rows (MX, GDL) then (MX, MTY)
  // differ at level 1, so the second row gets only a Ciudad header. The first row opens every
  // level.
  for (int f : orden) {
    size_t desde = niveles.size();
    if (anterior < 0) {
      desde = 0;
    } else {
      for (size_t l = 0; l < niveles.size(); ++l)
        if (Comparar(valores[static_cast<size_t>(f)][l],
                     valores[static_cast<size_t>(anterior)][l]) != 0) {
          desde = l;
          break;
        }
    }
    for (size_t l = desde; l < niveles.size(); ++l) {
      const QModelIndex celda = m->index(f, niveles[l]);
      // Captions use the display text, showing "Sí"/"No" for checkbox columns and "(vacío)" when
      // blank, while the grouping itself compared the raw keys.
      QString valor = m->data(celda, Qt::DisplayRole).toString();
      const QVariant marca = m->data(celda, Qt::CheckStateRole);
      if (valor.isEmpty() && marca.isValid()) valor = marca.toInt() == Qt::Checked ? "Sí" : "No";
      if (valor.isEmpty()) valor = "(vacío)";
      const QString titulo = m->headerData(niveles[l], Qt::Horizontal, Qt::DisplayRole).toString();
      ruta[l] = valor;
      // The path of captions from the outermost level down, so one value under two parents gives
      // two different keys. This path names the group in plegados_.
      QStringList clave;
      for (size_t k = 0; k <= l; ++k) clave << ruta[k];
      filas_.push_back({-1, static_cast<int>(l), titulo + ": " + valor, clave.join(QChar(0x1f))});
    }
    filas_.push_back({f, static_cast<int>(niveles.size()), {}, {}});
    anterior = f;
  }
  // Each group row counts the records under it.
  for (size_t i = 0; i < filas_.size(); ++i) {
    if (filas_[i].fuente >= 0) continue;
    int cuenta = 0;
    // Scans forward to the next group at the same or an outer level, counting records in every
    // subgroup. País: MX with cities of 3 and 2 records reads "País: MX (5)", indented four spaces
    // per level. Counts are taken before folding, so a folded group keeps its full count.
    for (size_t j = i + 1; j < filas_.size(); ++j) {
      if (filas_[j].fuente < 0 && filas_[j].nivel <= filas_[i].nivel) break;
      if (filas_[j].fuente >= 0) ++cuenta;
    }
    filas_[i].texto =
        QString(filas_[i].nivel * 4, ' ') + filas_[i].texto + QString(" (%1)").arg(cuenta);
  }
  // Rows under a folded group are left out; the group row stays with its count.
  std::vector<TFila> mostradas;
  // nivelPlegado is the level of the folded group being skipped, or max when outside any fold. A
  // group at or above that level ends the skip and may start a new one. A folded level-0 group
  // thus also hides its level-1 groups, which are deeper.
  int nivelPlegado = std::numeric_limits<int>::max();
  for (TFila& r : filas_) {
    if (r.fuente < 0 && r.nivel <= nivelPlegado) {
      nivelPlegado = plegados_.count(r.clave) > 0 ? r.nivel : std::numeric_limits<int>::max();
      mostradas.push_back(std::move(r));
    } else if (nivelPlegado == std::numeric_limits<int>::max()) {
      mostradas.push_back(std::move(r));
    }
  }
  filas_ = std::move(mostradas);
  // Rebuilt after folding, so hidden records map to -1.
  vistaDeFuente_.assign(static_cast<size_t>(n), -1);
  for (size_t i = 0; i < filas_.size(); ++i)
    if (filas_[i].fuente >= 0)
      vistaDeFuente_[static_cast<size_t>(filas_[i].fuente)] = static_cast<int>(i);
}

// Folds are keyed by caption path, so after a re-sort or a data change the fold still holds for
// any group with the same path.
void TOrdenYGrupos::AlternarGrupo(int fila) {
  if (!EsGrupo(fila)) return;
  const QString& clave = filas_[static_cast<size_t>(fila)].clave;
  if (plegados_.count(clave) > 0)
    plegados_.erase(clave);
  else
    plegados_.insert(clave);
  Rehacer();
}

bool TOrdenYGrupos::Plegado(int fila) const {
  return EsGrupo(fila) && plegados_.count(filas_[static_cast<size_t>(fila)].clave) > 0;
}

bool TOrdenYGrupos::EsGrupo(int fila) const {
  return fila >= 0 && fila < static_cast<int>(filas_.size()) &&
         filas_[static_cast<size_t>(fila)].fuente < 0;
}

int TOrdenYGrupos::FilaFuente(int fila) const {
  if (fila < 0 || fila >= static_cast<int>(filas_.size())) return -1;
  return filas_[static_cast<size_t>(fila)].fuente;
}

int TOrdenYGrupos::FilaVista(int filaFuente) const {
  if (filaFuente < 0 || filaFuente >= static_cast<int>(vistaDeFuente_.size())) return -1;
  return vistaDeFuente_[static_cast<size_t>(filaFuente)];
}

// Group rows cannot be current, so this gives where to put the cursor; -1 when no record is
// visible.
int TOrdenYGrupos::PrimeraFilaDeDatos() const {
  for (size_t i = 0; i < filas_.size(); ++i)
    if (filas_[i].fuente >= 0) return static_cast<int>(i);
  return -1;
}

QModelIndex TOrdenYGrupos::index(int fila, int columna, const QModelIndex& padre) const {
  if (padre.isValid() || fila < 0 || columna < 0 || fila >= rowCount() || columna >= columnCount())
    return {};
  return createIndex(fila, columna);
}

int TOrdenYGrupos::rowCount(const QModelIndex& padre) const {
  return padre.isValid() ? 0 : static_cast<int>(filas_.size());
}

int TOrdenYGrupos::columnCount(const QModelIndex& padre) const {
  return padre.isValid() || sourceModel() == nullptr ? 0 : sourceModel()->columnCount();
}

// Group rows have no source cell.
QModelIndex TOrdenYGrupos::mapToSource(const QModelIndex& indice) const {
  if (!indice.isValid() || sourceModel() == nullptr) return {};
  const int f = FilaFuente(indice.row());
  return f < 0 ? QModelIndex() : sourceModel()->index(f, indice.column());
}

QModelIndex TOrdenYGrupos::mapFromSource(const QModelIndex& indice) const {
  if (!indice.isValid()) return {};
  const int v = FilaVista(indice.row());
  return v < 0 ? QModelIndex() : index(v, indice.column());
}

// Record rows go through the base class, which maps them to the source. Group rows show their
// caption and arrow only in the title column, pointing right when folded. Every cell still gets
// the bold font and the band colour, so the whole row reads as one strip.
QVariant TOrdenYGrupos::data(const QModelIndex& indice, int rol) const {
  if (!indice.isValid()) return {};
  if (!EsGrupo(indice.row())) return QAbstractProxyModel::data(indice, rol);
  switch (rol) {
    case Qt::DisplayRole:
      return indice.column() == titulo_ ? filas_[static_cast<size_t>(indice.row())].texto
                                        : QVariant();
    case Qt::DecorationRole:
      if (indice.column() != titulo_) return {};
      return QApplication::style()->standardIcon(Plegado(indice.row()) ? QStyle::SP_ArrowRight
                                                                       : QStyle::SP_ArrowDown);
    case Qt::FontRole: {
      QFont negrita;
      negrita.setBold(true);
      return negrita;
    }
    case Qt::BackgroundRole:
      return QBrush(QColor(225, 230, 238));
    case Qt::ForegroundRole:
      return QBrush(Qt::black);
    default:
      return {};
  }
}

QVariant TOrdenYGrupos::headerData(int seccion, Qt::Orientation o, int rol) const {
  if (o == Qt::Horizontal && seccion == busqueda_ && seccion >= 0) {
    if (rol == Qt::FontRole) {
      QFont negrita;
      negrita.setBold(true);
      return negrita;
    }
    if (rol == Qt::DecorationRole)
      return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
  }
  // Columns are the source's own; rows have no header.
  if (o != Qt::Horizontal || sourceModel() == nullptr) return {};
  return sourceModel()->headerData(seccion, o, rol);
}

// With editable_ off, the checkboxes still show but cannot be toggled.
Qt::ItemFlags TOrdenYGrupos::flags(const QModelIndex& indice) const {
  if (!indice.isValid()) return Qt::NoItemFlags;
  // Group rows are neither chosen nor landed on: the current row is always a record.
  if (EsGrupo(indice.row())) return Qt::NoItemFlags;
  Qt::ItemFlags f = QAbstractProxyModel::flags(indice);
  if (!editable_) f &= ~Qt::ItemIsUserCheckable;
  return f;
}
