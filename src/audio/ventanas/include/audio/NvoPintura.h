#pragma once
// Drawing helpers with the pixel rules of the original controls: rectangles exclude their right
// and bottom edges and lines exclude their last point.
#include <QColor>
#include <QPainter>

namespace nvo_pintura {

// Fills the columns l..r-1 and rows t..b-1; nothing when the rectangle is empty.
void Rellena(QPainter& p, int l, int t, int r, int b, const QColor& color);
// A one-pixel line from a towards b, b itself left out.
void Linea(QPainter& p, QPoint a, QPoint b, const QColor& color);
// A one-pixel outline of the columns l..r-1 and rows t..b-1, not filled.
void Contorno(QPainter& p, int l, int t, int r, int b, const QColor& color);
// Two nested outlines of a w × h box: lowered (sunken) or raised.
void Bisel(QPainter& p, int w, int h, bool elevado);
// Red, green and blue halved, rounded down.
QColor Atenuado(const QColor& c);

}  // namespace nvo_pintura
