/*
 * Turns any Qt item model into a TTablaReporte, captions plus typed cell values for the shown
 * columns, and sends it to a printer, a print preview or an .xls workbook. For printing, Medir
 * works out once the column widths, a shrink factor that fits the table to the page width, and the
 * rows per page. Pages are then painted one by one, with the header row repeated and three
 * footers. Export splits the rows into sheets that each begin with the captions, and writes the
 * workbook through TArchivoNuevo.
 */
#include "forms/NvoReporteTabla.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <exception>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "forms/NvoLibroXls.h"

namespace nvo {
namespace {

// Text-like and invalid values count as untyped, so a number or date from another role wins over
// them.
bool EsTipado(const QVariant& v) {
  if (!v.isValid()) return false;
  switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
      return false;
    default:
      return true;
  }
}

// Order of preference: typed display value, typed edit value, display text, check state as a bool,
// then whatever the edit role gave. A checkbox column that answers only CheckStateRole therefore
// exports true or false, printed as Sí or No.
QVariant ValorDeCelda(const QAbstractItemModel& m, const QModelIndex& i) {
  const QVariant muestra = m.data(i, Qt::DisplayRole);
  if (EsTipado(muestra)) return muestra;
  const QVariant edicion = m.data(i, Qt::EditRole);
  if (EsTipado(edicion)) return edicion;
  if (muestra.isValid()) return muestra;
  const QVariant marca = m.data(i, Qt::CheckStateRole);
  if (marca.isValid()) return marca.toInt() == Qt::Checked;
  return edicion;
}

// ---- page layout, in printer pixels ----

double Mm(double mm, const QPrinter& p) { return mm / 25.4 * p.resolution(); }

// Lengths are in printer pixels at unscaled size. Each width already includes the padding on both
// sides.
struct TMedidas {
  QFont letra, negrita, titulo;
  double alto = 0;     // one row, unscaled
  double relleno = 0;  // space inside a cell on each side
  double linea = 0;    // grid lines: a quarter point, visible in the preview too
  double escala = 1;   // the table's shrink to the page width
  std::vector<double> anchos;
  std::vector<bool> derecha;  // numbers right-aligned
  double altoTitulo = 0;
  int filasPrimera = 0, filasSiguientes = 0;
  int paginas = 1;
};

TMedidas Medir(QPrinter& p, const TTablaReporte& t, const QRectF& cuerpo) {
  TMedidas m;
  m.letra = QFont("DejaVu Sans");
  m.letra.setPointSizeF(8);
  m.negrita = m.letra;
  m.negrita.setBold(true);
  m.titulo = m.letra;
  m.titulo.setPointSizeF(14);
  m.titulo.setBold(true);
  const QFontMetricsF fm(m.letra, &p), fn(m.negrita, &p), ft(m.titulo, &p);
  m.relleno = fm.averageCharWidth();
  m.linea = p.resolution() / 288.0;
  m.alto = fm.height() * 1.4;
  m.altoTitulo = ft.height() * 1.8;

  const size_t columnas = t.Encabezados.size();
  m.anchos.assign(columnas, 0);
  m.derecha.assign(columnas, false);
  // A long text column is capped so the others stay readable; its cells are elided.
  const double tope = cuerpo.width() * 0.5;
  for (size_t c = 0; c < columnas; ++c)
    m.anchos[c] = fn.horizontalAdvance(QString::fromStdString(t.Encabezados[c]));
  for (const auto& fila : t.Filas) {
    for (size_t c = 0; c < columnas && c < fila.size(); ++c) {
      // Once a column reaches the cap, its later rows are not measured, nor checked for numbers.
      if (m.anchos[c] >= tope) continue;
      m.anchos[c] = std::max(m.anchos[c], fm.horizontalAdvance(TextoDeCelda(fila[c])));
      if (EsTipoNumerico(fila[c].metaType().id())) m.derecha[c] = true;
    }
  }
  double total = 0;
  for (auto& a : m.anchos) {
    a = std::min(a, tope) + 2 * m.relleno;
    total += a;
  }
  // Only ever shrinks: a narrow table keeps its natural size.
  if (total > cuerpo.width()) m.escala = cuerpo.width() / total;

  const double altoFila = m.alto * m.escala;
  // One row per page goes to the header. Example: with a body 2400 px high, scaled rows of 50 px
  // and a 100 px title, the first page holds 45 rows and the others 47 each, so 100 rows take 3
  // pages. A table with no rows still makes one page of captions.
  m.filasPrimera = std::max(1, static_cast<int>((cuerpo.height() - m.altoTitulo) / altoFila) - 1);
  m.filasSiguientes = std::max(1, static_cast<int>(cuerpo.height() / altoFila) - 1);
  const int filas = static_cast<int>(t.Filas.size());
  if (filas > m.filasPrimera)
    m.paginas = 1 + (filas - m.filasPrimera + m.filasSiguientes - 1) / m.filasSiguientes;
  return m;
}

// y and the widths are unscaled, because the caller has already scaled the painter. A row with
// fewer texts than columns draws the rest empty, and captions are always left-aligned.
void DibujarFila(QPainter& g, const TMedidas& m, const QStringList& textos, bool encabezado,
                 double y) {
  double x = 0;
  g.setFont(encabezado ? m.negrita : m.letra);
  const QFontMetricsF fm(g.font(), g.device());
  for (size_t c = 0; c < m.anchos.size(); ++c) {
    const QRectF celda(x, y, m.anchos[c], m.alto);
    if (encabezado) g.fillRect(celda, QColor(220, 220, 220));
    g.setPen(QPen(QColor(160, 160, 160), m.linea));
    g.drawRect(celda);
    g.setPen(Qt::black);
    const QRectF dentro = celda.adjusted(m.relleno, 0, -m.relleno, 0);
    const QString texto =
        fm.elidedText(textos.value(static_cast<qsizetype>(c)), Qt::ElideRight, dentro.width());
    const Qt::Alignment lado = !encabezado && m.derecha[c] ? Qt::AlignRight : Qt::AlignLeft;
    g.drawText(dentro, lado | Qt::AlignVCenter, texto);
    x += m.anchos[c];
  }
}

}  // namespace

QString TextoDeCelda(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("Sí") : QStringLiteral("No");
    case QMetaType::Double:
    case QMetaType::Float:
      // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
      return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime:
      return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
      return v.toString();
  }
}

// With a header view, columns follow its visual order and hidden ones are skipped; without one,
// all columns appear in model order. Rows are the model's top-level rows as they stand, so rows a
// proxy filters out or folds away are left out.
TTablaReporte TablaDesdeModelo(const QAbstractItemModel& m, const QHeaderView* h) {
  std::vector<int> columnas;
  if (h != nullptr) {
    for (int v = 0; v < h->count(); ++v) {
      const int logica = h->logicalIndex(v);
      if (logica >= 0 && logica < m.columnCount() && !h->isSectionHidden(logica))
        columnas.push_back(logica);
    }
  } else {
    for (int c = 0; c < m.columnCount(); ++c) columnas.push_back(c);
  }
  TTablaReporte t;
  for (int c : columnas)
    t.Encabezados.push_back(
        m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  const int filas = m.rowCount();
  t.Filas.reserve(static_cast<size_t>(filas));
  for (int r = 0; r < filas; ++r) {
    std::vector<QVariant> fila;
    fila.reserve(columnas.size());
    for (int c : columnas) fila.push_back(ValorDeCelda(m, m.index(r, c)));
    t.Filas.push_back(std::move(fila));
  }
  return t;
}

void ImprimirTabla(QPrinter& p, const TTablaReporte& t, const TOpcionesImpresion& o) {
  p.setPageSize(QPageSize(QPageSize::Letter));
  p.setPageMargins(QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
  // Painting from the paper's corner: the footers sit in the bottom margin, in their own band.
  p.setFullPage(true);

  // With full-page painting, the body rectangle is cut out by hand, 12.7 mm in from each edge.
  const QRectF hoja = p.pageLayout().fullRectPixels(p.resolution());
  const double margen = Mm(12.7, p);
  const QRectF cuerpo = hoja.adjusted(margen, margen, -margen, -margen);
  const TMedidas m = Medir(p, t, cuerpo);
  // Footer band: 6.35 mm high, ending 6.35 mm above the paper's bottom edge.
  const double banda = Mm(6.35, p);
  const QRectF pie(cuerpo.left(), hoja.bottom() - 2 * banda, cuerpo.width(), banda);

  QStringList encabezados;
  for (const auto& e : t.Encabezados) encabezados << QString::fromStdString(e);

  QPainter g;
  // If the painter cannot start on the printer, nothing is drawn and no error is reported.
  if (!g.begin(&p)) return;
  size_t fila = 0;
  for (int pagina = 1; pagina <= m.paginas; ++pagina) {
    if (pagina > 1) p.newPage();
    double y = cuerpo.top();
    if (pagina == 1) {
      g.setFont(m.titulo);
      g.setPen(Qt::black);
      g.drawText(QRectF(cuerpo.left(), y, cuerpo.width(), m.altoTitulo),
                 Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(o.Titulo));
      y += m.altoTitulo;
    }
    g.save();
    g.translate(cuerpo.left(), y);
    // Translate, then scale, so the header and rows shrink together about the body's top-left
    // corner. Footers are drawn after restore, at full size.
    g.scale(m.escala, m.escala);
    DibujarFila(g, m, encabezados, true, 0);
    const int cuantas = pagina == 1 ? m.filasPrimera : m.filasSiguientes;
    // fila carries over from page to page, so the last page may be only partly filled.
    for (int i = 0; i < cuantas && fila < t.Filas.size(); ++i, ++fila) {
      QStringList textos;
      for (const auto& v : t.Filas[fila]) textos << TextoDeCelda(v);
      DibujarFila(g, m, textos, false, (i + 1) * m.alto);
    }
    g.restore();

    g.setFont(m.letra);
    g.setPen(Qt::black);
    g.drawText(pie, Qt::AlignLeft | Qt::AlignBottom, QString::fromStdString(o.PieIzquierdo));
    g.drawText(pie, Qt::AlignHCenter | Qt::AlignBottom, QString::fromStdString(o.PieCentro));
    g.drawText(pie, Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Página %1 de %2").arg(pagina).arg(m.paginas));
  }
  g.end();
}

void MostrarVistaPrevia(QWidget* padre, const TTablaReporte& t, const TOpcionesImpresion& o) {
  QPrinter impresora(QPrinter::HighResolution);
  impresora.setPageSize(QPageSize(QPageSize::Letter));
  impresora.setPageMargins(QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
  impresora.setDocName(QString::fromStdString(o.Titulo));
  QPrintPreviewDialog vista(&impresora, padre);
  vista.setWindowTitle(QString::fromStdString(o.Titulo));
  // Capturing t and o by reference holds because exec blocks until the dialog closes. Pages are
  // painted each time the dialog asks for them.
  QObject::connect(&vista, &QPrintPreviewDialog::paintRequested, &vista,
                   [&](QPrinter* p) { ImprimirTabla(*p, t, o); });
  vista.exec();
}

// Replaces the extension of the last path part, or appends one if there is none. "a/b.txt" gives
// "a/b.xls" and "a.b/c" gives "a.b/c.xls". A leading dot, as in "dir/.datos", stays part of the
// name, giving "dir/.datos.xls". Only '/' separates path parts.
std::string RutaXls(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  const auto punto = ruta.rfind('.');
  const bool conExtension =
      punto != std::string::npos && (barra == std::string::npos || punto > barra + 1);
  return (conExtension ? ruta.substr(0, punto) : ruta) + ".xls";
}

// Returns an empty string on success, otherwise a message for the user. Too many columns is
// refused before any work is done. The do-while always makes at least one sheet, named Hoja1,
// Hoja2 and so on, even with no rows. Sheets hold pointers into t and encabezados, both of which
// live until LibroXls returns.
std::string ExportarXls(const TTablaReporte& t, const std::string& ruta,
                        fid::common::TReemplazo reemplazo) {
  if (t.Encabezados.size() > kColumnasXls)
    return "El reporte tiene " + std::to_string(t.Encabezados.size()) +
           " columnas; una hoja de Excel 97-2003 admite " + std::to_string(kColumnasXls) + ".";
  std::vector<QVariant> encabezados;
  for (const auto& e : t.Encabezados) encabezados.emplace_back(QString::fromStdString(e));
  // Each sheet repeats the captions, so it holds one row fewer of data.
  const size_t porHoja = kFilasPorHojaXls - 1;
  std::vector<THojaXls> hojas;
  size_t fila = 0;
  do {
    THojaXls h;
    h.Nombre = "Hoja" + std::to_string(hojas.size() + 1);
    h.Filas.push_back(&encabezados);
    for (size_t i = 0; i < porHoja && fila < t.Filas.size(); ++i, ++fila)
      h.Filas.push_back(&t.Filas[fila]);
    hojas.push_back(std::move(h));
  } while (fila < t.Filas.size());

  std::string libro;
  try {
    libro = LibroXls(hojas);
  } catch (const std::exception& e) {
    return "No se pudo generar el libro de Excel " + ruta + ": " + e.what();
  }
  // The file appears under its name only once it is whole.
  fid::common::TArchivoNuevo archivo;
  if (!archivo.CrearPara(ruta))
    return "No se pudo crear el archivo " + ruta + MotivoDelSistema(archivo.Error());
  if (!archivo.Escribir(libro) || !archivo.Terminar(ruta, reemplazo))
    return "No se pudo escribir el archivo " + ruta + MotivoDelSistema(archivo.Error());
  return "";
}

}  // namespace nvo
