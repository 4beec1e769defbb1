#pragma once
// A listing as the grid shows it (visible columns in view order), printed on letter paper with
// title and footers, previewed, or written as an Excel 97-2003 workbook.
#include <QVariant>
#include <string>
#include <vector>

#include "common/ArchivoNuevo.h"

class QAbstractItemModel;
class QHeaderView;
class QPrinter;
class QWidget;

namespace nvo {

struct TTablaReporte {
  std::vector<std::string> Encabezados;      // captions
  std::vector<std::vector<QVariant>> Filas;  // typed values (numbers stay numbers)
};

struct TOpcionesImpresion {
  std::string Titulo;        // "Catálogo de " + plural name
  std::string PieIzquierdo;  // footer-text setting (may be empty)
  std::string PieCentro;     // "Impreso el dd/mm/yyyy"
};

// Captions and values of the model; with a header view, its visual order without the hidden
// sections. A value keeps the type the model gives it (edit role when the display role only
// has its text); a check column gives a boolean.
TTablaReporte TablaDesdeModelo(const QAbstractItemModel& m, const QHeaderView* h = nullptr);

// Letter paper, 12.7 mm margins, 6.35 mm header and footer bands; the title on the first page,
// the captions on every page, columns sized to their content and shrunk to the page width;
// footers left, centre and "Página N de M" on the right. The printer keeps its orientation.
void ImprimirTabla(QPrinter& p, const TTablaReporte& t, const TOpcionesImpresion& o);
// Modal print preview of the listing on letter paper.
void MostrarVistaPrevia(QWidget* padre, const TTablaReporte& t, const TOpcionesImpresion& o);

// The text a printed cell shows.
QString TextoDeCelda(const QVariant& v);

// Writes the table as an Excel 97-2003 workbook (.xls) at exactly that path, whole or not at all
// (fid::common::TArchivoNuevo): a file already there is replaced only with TReemplazo::kSi.
// Empty when it worked, else the error text. Rows beyond what one sheet holds (65,535 under
// the captions) go on further sheets, each with the captions.
std::string ExportarXls(const TTablaReporte& t, const std::string& ruta,
                        fid::common::TReemplazo reemplazo = fid::common::TReemplazo::kNo);
// The path with its extension replaced by ".xls" (or ".xls" appended when it has none).
std::string RutaXls(const std::string& ruta);

}  // namespace nvo
