/*
 * Pixel-exact drawing helpers for the meter widgets, built only on filled rectangles so the result
 * does not depend on pen width or antialiasing. Rectangles take an exclusive right and bottom
 * edge, lines leave out their end point, and empty or inverted input draws nothing. Bisel builds a
 * two-pixel 3D border from such lines, and Atenuado gives the dim zone colours.
 */
#include "audio/NvoPintura.h"

#include <algorithm>
#include <cstdlib>

namespace nvo_pintura {

void Rellena(QPainter& p, int l, int t, int r, int b, const QColor& color) {
  if (r <= l || b <= t) return;
  p.fillRect(QRect(l, t, r - l, b - t), color);
}

void Linea(QPainter& p, QPoint a, QPoint b, const QColor& color) {
  if (a == b) return;
  if (a.x() == b.x()) {
    // The start point is drawn and the end left out in either direction: from (5, 10) to (5, 2)
    // fills y 3 to 10.
    const int y0 = a.y() < b.y() ? a.y() : b.y() + 1;
    const int y1 = a.y() < b.y() ? b.y() - 1 : a.y();
    Rellena(p, a.x(), y0, a.x() + 1, y1 + 1, color);
  } else if (a.y() == b.y()) {
    const int x0 = a.x() < b.x() ? a.x() : b.x() + 1;
    const int x1 = a.x() < b.x() ? b.x() - 1 : a.x();
    Rellena(p, x0, a.y(), x1 + 1, a.y() + 1, color);
  } else {
    // Diagonal: one pixel per step along the longer axis, the last one left out.
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const int pasos = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < pasos; ++i) {
      // Each step is rounded to the nearest pixel.
      const int x = a.x() + static_cast<int>(std::lround(static_cast<double>(dx) * i / pasos));
      const int y = a.y() + static_cast<int>(std::lround(static_cast<double>(dy) * i / pasos));
      p.fillRect(QRect(x, y, 1, 1), color);
    }
  }
}

// Four one-pixel edges inside [l, r) by [t, b).
void Contorno(QPainter& p, int l, int t, int r, int b, const QColor& color) {
  if (r <= l || b <= t) return;
  Rellena(p, l, t, r, t + 1, color);
  Rellena(p, l, b - 1, r, b, color);
  Rellena(p, l, t, l + 1, b, color);
  Rellena(p, r - 1, t, r, b, color);
}

// Raised puts the light colours top-left and the dark ones bottom-right, in an outer and an inner
// ring; sunken swaps them.
void Bisel(QPainter& p, int w, int h, bool elevado) {
  const QColor gris(0x80, 0x80, 0x80), blanco(0xFF, 0xFF, 0xFF);
  const QColor oscuro(0x40, 0x40, 0x40), claro(0xD4, 0xD0, 0xC8);
  const QColor& extSupIzq = elevado ? blanco : gris;
  const QColor& extInfDer = elevado ? gris : blanco;
  const QColor& intSupIzq = elevado ? claro : oscuro;
  const QColor& intInfDer = elevado ? oscuro : claro;
  Linea(p, {0, h - 2}, {0, 0}, extSupIzq);
  Linea(p, {0, 0}, {w - 1, 0}, extSupIzq);
  Linea(p, {w - 1, 0}, {w - 1, h - 1}, extInfDer);
  // Ends at -1 so that, with the end point left out, the bottom row still reaches x = 0.
  Linea(p, {w - 1, h - 1}, {-1, h - 1}, extInfDer);
  Linea(p, {1, h - 3}, {1, 1}, intSupIzq);
  Linea(p, {1, 1}, {w - 2, 1}, intSupIzq);
  Linea(p, {w - 2, 1}, {w - 2, h - 2}, intInfDer);
  Linea(p, {w - 2, h - 2}, {1, h - 2}, intInfDer);
}

// Halves each channel, e.g. pure red becomes (127, 0, 0); alpha is not carried over.
QColor Atenuado(const QColor& c) { return QColor(c.red() / 2, c.green() / 2, c.blue() / 2); }

}  // namespace nvo_pintura
