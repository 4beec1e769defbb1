#pragma once
// Renders a widget into an image of its own size at device pixel ratio 1 and reads pixels as
// 0xRRGGBB.
#include <QImage>
#include <QWidget>

inline QImage Renderiza(QWidget& w) {
  QImage imagen(w.size(), QImage::Format_RGB32);
  imagen.setDevicePixelRatio(1);
  imagen.fill(0xFF00FF);  // magenta: a pixel left unpainted shows up
  w.render(&imagen);
  return imagen;
}

inline unsigned Px(const QImage& imagen, int x, int y) { return imagen.pixel(x, y) & 0xFFFFFFu; }
