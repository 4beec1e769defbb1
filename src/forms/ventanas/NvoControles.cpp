/*
 * Toggles a window's editors between read-only and editable, and shows a timed tooltip for a table
 * cell, taken from another column of the same record. HintDeCelda finds that column and reads its
 * text. MostrarHintDeCelda keeps one shared state: the last view and cell, and whether that cell's
 * tip is showing. Because of this state, repeated calls over the same cell leave the tip alone.
 */
#include "forms/NvoControles.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include "common/NvoTexto.h"
#include "forms/NvoDataSetModel.h"

// findChildren is recursive, so editors nested in frames or pages are reached. Buttons have no
// read-only state, so they are disabled instead.
void PonerSoloLectura(QWidget* ventana, bool soloLectura) {
  for (QWidget* w : ventana->findChildren<QWidget*>()) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setReadOnly(soloLectura);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      p->setReadOnly(soloLectura);
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
      t->setReadOnly(soloLectura);
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
      s->setReadOnly(soloLectura);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // Tab bars' scroll arrows are buttons of their own, not the window's.
      if (qobject_cast<QTabBar*>(b->parentWidget()) == nullptr) b->setEnabled(!soloLectura);
    }
  }
}

namespace {

// On return, celda indexes the innermost model, even when that model is not a TDataSetModel and
// null comes back.
const TDataSetModel* ModeloDe(const QAbstractItemModel* m, QModelIndex& celda) {
  while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(m)) {
    celda = proxy->mapToSource(celda);
    m = proxy->sourceModel();
  }
  return qobject_cast<const TDataSetModel*>(m);
}

struct TEstadoHint {
  QTimer* timer = nullptr;
  int fila = -1, columna = -1;
  const QTableView* vista = nullptr;
  bool mostrado = false;
};
TEstadoHint& Estado() {
  static TEstadoHint e;
  return e;
}

}  // namespace

// mapa holds "campo=campoHint" pairs split by commas or semicolons, trimmed and matched
// case-insensitively, and the first match wins. With mapa "NOMBRE=NOTAS", a nombre cell takes its
// hint from NOTAS, while any other field uses its own name plus "_HINT". An empty result means no
// hint.
std::string HintDeCelda(const QTableView* vista, const QModelIndex& indice,
                        const std::string& mapa) {
  QModelIndex celda = indice;
  const TDataSetModel* m = ModeloDe(vista->model(), celda);
  if (m == nullptr || !celda.isValid()) return "";
  const std::string campo = m->Columnas()[static_cast<size_t>(celda.column())].campo;
  std::string campoHint = campo + "_HINT";
  std::vector<std::string> entradas;
  SeparaPorDelimitadores(mapa, {",", ";"}, &entradas);
  for (const std::string& e : entradas) {
    const size_t igual = e.find('=');
    if (igual != std::string::npos && SameText(Trim(e.substr(0, igual)), campo)) {
      campoHint = Trim(e.substr(igual + 1));
      break;
    }
  }
  for (size_t c = 0; c < m->Columnas().size(); ++c)
    if (SameText(m->Columnas()[c].campo, campoHint))
      return Trim(m->Texto(celda.row(), static_cast<int>(c)).toStdString());
  return "";
}

void MostrarHintDeCelda(QTableView* vista, int x, int y, const std::string& mapa) {
  TEstadoHint& e = Estado();
  if (e.timer == nullptr) {
    e.timer = new QTimer(QCoreApplication::instance());
    e.timer->setInterval(2500);
    e.timer->setSingleShot(true);
    QObject::connect(e.timer, &QTimer::timeout, [] {
      QToolTip::hideText();
      Estado().mostrado = false;
    });
  }
  const QModelIndex celda = vista->indexAt(QPoint(x, y));
  if (!celda.isValid()) {
    e.timer->stop();
    QToolTip::hideText();
    e.mostrado = false;
    return;
  }
  // The same cell with its tip still up: returning keeps the timer from restarting, so the tip
  // neither flickers nor lingers while the pointer moves inside the cell.
  if (e.vista == vista && e.fila == celda.row() && e.columna == celda.column() && e.mostrado)
    return;
  QToolTip::hideText();
  e.timer->stop();
  e.vista = vista;
  e.fila = celda.row();
  e.columna = celda.column();
  // Cleared before the lookup, so a cell with no hint hides the old tip and is looked up again on
  // every move over it.
  e.mostrado = false;
  const std::string texto = HintDeCelda(vista, celda, mapa);
  if (texto.empty()) return;
  e.mostrado = true;
  QToolTip::showText(vista->viewport()->mapToGlobal(QPoint(x, y)), QString::fromStdString(texto),
                     vista->viewport());
  e.timer->start();
}
