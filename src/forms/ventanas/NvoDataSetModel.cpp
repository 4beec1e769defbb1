/*
 * Shows a TDataSet as a flat Qt table with one column per TColumnaGrid, reading each value by
 * field name on request and caching nothing. As an observer of the data set, it resets views on
 * any change and repaints a single row on a record change. Once the data set is gone, the model
 * reads as empty. Casilla columns are checkboxes that write 1 or 0 back through Edit and Post.
 * TFiltroColumnas keeps only the rows whose shown text contains every non-empty column filter.
 */
#include "forms/NvoDataSetModel.h"

#include <QColor>

TDataSetModel::TDataSetModel(TDataSet* ds, std::vector<TColumnaGrid> columnas, QObject* parent)
    : QAbstractTableModel(parent), ds_(ds), columnas_(std::move(columnas)) {
  ds_->AddObserver(this);
}

// Registration is undone by the observer base, whichever of the two is freed first.
TDataSetModel::~TDataSetModel() = default;

// Every accessor checks this, so an inactive or destroyed data set reads as zero rows and empty
// cells.
bool TDataSetModel::Activo() const { return ds_ != nullptr && ds_->Active(); }

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !Activo() ? 0 : ds_->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columnas_.size());
}

// A column whose field is missing shows nothing. When formato is set, it replaces the default
// conversion. The column filter and the cell hints read this same text.
QString TDataSetModel::Texto(int fila, int columna) const {
  if (!Activo()) return {};
  const TColumnaGrid& c = columnas_[columna];
  TField* f = ds_->FindField(c.campo);
  if (f == nullptr) return {};
  const TValor& v = ds_->ValorEn(fila, f->Index());
  return c.formato ? c.formato(v) : QString::fromStdString(TextoDeValor(v, f->DataType()));
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Activo()) return {};
  const TColumnaGrid& c = columnas_[index.column()];
  TField* f = ds_->FindField(c.campo);
  if (f == nullptr) return {};
  const TValor& v = ds_->ValorEn(index.row(), f->Index());
  if (c.tipo == TColumnaGrid::Casilla) {
    if (role != Qt::CheckStateRole) return {};
    // Only an integer exactly equal to 1 is checked; NULL, text or a double 1.0 all show as
    // unchecked.
    const bool marcado = std::holds_alternative<long long>(v) && std::get<long long>(v) == 1;
    return marcado ? Qt::Checked : Qt::Unchecked;
  }
  if (c.tipo == TColumnaGrid::Color) {
    if (role != Qt::DecorationRole) return {};
    long long n = 0;
    if (const auto* e = std::get_if<long long>(&v))
      n = *e;
    else if (const auto* d = std::get_if<double>(&v))
      n = static_cast<long long>(*d);
    else
      return {};
    // Red is the lowest byte, then green, then blue: n = 255 gives pure red. Doubles are truncated
    // to integers first.
    return QColor(static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF),
                  static_cast<int>((n >> 16) & 0xFF));
  }
  if (c.tipo == TColumnaGrid::Icono) {
    if (role != Qt::DecorationRole || !c.icono) return {};
    return c.icono(v);
  }
  if (role == Qt::DisplayRole) return Texto(index.row(), index.column());
  return {};
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || !Activo()) return false;
  const TColumnaGrid& c = columnas_[index.column()];
  if (c.tipo != TColumnaGrid::Casilla) return false;
  // SetRecNo counts from 1, hence the +1. The data set's current record moves as a side effect.
  ds_->SetRecNo(index.row() + 1);
  ds_->Edit();
  ds_->FieldByName(c.campo).SetInteger(value.toInt() == Qt::Checked ? 1 : 0);
  ds_->Post();
  return true;
}

void TDataSetModel::PonerTitulo(int columna, const std::string& titulo) {
  columnas_[static_cast<size_t>(columna)].titulo = titulo;
  emit headerDataChanged(Qt::Horizontal, columna, columna);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(columnas_.size()))
    return {};
  return QString::fromStdString(columnas_[section].titulo);
}

// Cells are only checkable, never editable: text cannot be typed in, and checkbox clicks reach
// setData.
Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && columnas_[index.column()].tipo == TColumnaGrid::Casilla)
    f |= Qt::ItemIsUserCheckable;
  return f;
}

// Nothing is cached, so an empty reset is enough to make views ask for everything again.
void TDataSetModel::DataSetChanged(TDataSet*) {
  beginResetModel();
  endResetModel();
}

void TDataSetModel::DataSetDestroyed(TDataSet*) {
  // From here on every question finds no rows. Views hear it on the next turn of the event
  // loop: a data set usually goes with its window, whose half-destroyed members must not be
  // reached from a signal now; when the model goes too, the call is dropped with it.
  ds_ = nullptr;
  QMetaObject::invokeMethod(
      this,
      [this] {
        beginResetModel();
        endResetModel();
      },
      Qt::QueuedConnection);
}

void TDataSetModel::RecordChanged(TDataSet*, int fila) {
  emit dataChanged(index(fila, 0), index(fila, columnCount() - 1));
}

void TFiltroColumnas::PonerFiltro(int columna, const QString& texto) {
  // Filters grow on demand. Columns skipped over get empty text, which filters nothing.
  if (columna >= static_cast<int>(filtros_.size())) filtros_.resize(columna + 1);
  filtros_[columna] = texto;
  invalidateRowsFilter();
}

QString TFiltroColumnas::Filtro(int columna) const {
  return columna < static_cast<int>(filtros_.size()) ? filtros_[columna] : QString();
}

std::vector<int> TFiltroColumnas::FilasMostradas() const {
  std::vector<int> r;
  r.reserve(rowCount());
  for (int i = 0; i < rowCount(); ++i) r.push_back(mapToSource(index(i, 0)).row());
  return r;
}

// Filters combine with AND and match the formatted text, so "mar" finds a cell shown as "Marzo".
// Any other source model lets every row through.
bool TFiltroColumnas::filterAcceptsRow(int fila, const QModelIndex&) const {
  auto* m = qobject_cast<TDataSetModel*>(sourceModel());
  if (m == nullptr) return true;
  for (size_t c = 0; c < filtros_.size(); ++c) {
    if (filtros_[c].isEmpty()) continue;
    if (!m->Texto(fila, static_cast<int>(c)).contains(filtros_[c], Qt::CaseInsensitive))
      return false;
  }
  return true;
}
