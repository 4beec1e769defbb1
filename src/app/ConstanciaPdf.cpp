#include "app/ConstanciaPdf.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "app/ConstanciaCsv.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarFidente.h"

namespace fid::app {

namespace {

using fid::common::TArchivoNuevo;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// QPdfWriter writes through this into the checked file; it ignores a failed write itself, so
// the file's error is read once the painter has ended.
class TDispositivo : public QIODevice {
 public:
  explicit TDispositivo(TArchivoNuevo& archivo) : archivo_(archivo) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* datos, qint64 n) override {
    return archivo_.Escribir(datos, static_cast<size_t>(n)) ? n : -1;
  }

 private:
  TArchivoNuevo& archivo_;
};

constexpr double kDpi = 300;
double Mm(double mm) { return mm * kDpi / 25.4; }

struct TFuente {
  static constexpr char16_t kLetras = 0x300;  // Latin and IPA: no marks that join letters
  TFuente(const QString& familia, double puntos, bool negrita, QPaintDevice* d)
      : letra(Letra(familia, puntos, negrita)),
        m(letra, d),
        linea(m.lineSpacing()),
        crudo(QRawFont::fromFont(letra)) {
    crudo.setPixelSize(puntos * d->logicalDpiY() / 72.0);
    for (char16_t c = 0; c < kLetras; ++c) {
      avance[c] = m.horizontalAdvance(QChar(c));
      const QList<quint32> g =
          crudo.isValid() ? crudo.glyphIndexesForString(QString(QChar(c))) : QList<quint32>();
      glifo[c] = g.size() == 1 ? g[0] : 0;
    }
  }
  static QFont Letra(const QString& familia, double puntos, bool negrita) {
    QFont f(familia);
    f.setPointSizeF(puntos);
    f.setBold(negrita);
    return f;
  }
  QFont letra;
  QFontMetricsF m;
  double linea;
  std::array<double, kLetras> avance;
  // The font's own glyphs of those letters, drawn without shaping (0: not in the font).
  QRawFont crudo;
  std::array<quint32, kLetras> glifo;
};

// The certificate laid out by hand, page after page, so that time and memory grow with the
// rows and not faster: a first pass measures every row (metrics only) to learn the page count
// for "Página N de M", the second draws each page and QPdfWriter writes it out before the next.
// The batch's data heads the first page; the column headers head every page of the table; a
// row taller than a page continues on the next one between two lines of its text.
class TPdfConstancia {
 public:
  TPdfConstancia(const TConstancia& c, QPdfWriter& pdf, const TAvanceConstancia& avance)
      : c_(c),
        pdf_(pdf),
        avance_(avance),
        normal_("DejaVu Sans", 7, false, &pdf),
        negrita_("DejaVu Sans", 7, true, &pdf),
        titulo_("DejaVu Sans", 12, true, &pdf),
        mono_("DejaVu Sans Mono", 6.5, false, &pdf),
        totales_(Totales(c)),
        columnas_(Columnas(c.comprobada)) {
    if (c.cliente) columnas_[1] = "Estación";
    const QRect cuerpo = pdf.pageLayout().paintRectPixels(pdf.resolution());
    ancho_ = cuerpo.width();
    pie_ = normal_.linea * 2.5;
    fondo_ = cuerpo.height() - pie_;
    padH_ = Mm(0.6);
    padV_ = Mm(0.35);
    opcion_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    // Columns of fixed content as wide as it (and as their headers' longest word); the texts
    // share the rest.
    std::vector<double> anchos(columnas_.size());
    anchos[0] = normal_.m.horizontalAdvance("00/00/0000 00:00:00");
    anchos[4] = anchos[6] = normal_.m.horizontalAdvance("00000.00");
    for (const char* palabra : {"Duración", "fidente", "aire (s)"})
      anchos[4] = anchos[6] = std::max(anchos[4], negrita_.m.horizontalAdvance(palabra));
    anchos[kColSha] = mono_.m.horizontalAdvance(QString(32, '0'));
    std::vector<int> fijas = {0, 4, 6, kColSha};
    if (c.comprobada) {
      // The date over the time, as the hash's two halves, to make room.
      anchos[0] = std::max(normal_.m.horizontalAdvance("00/00/0000"),
                           negrita_.m.horizontalAdvance("Fecha"));
      // Each state on one line; offsets of minutes either way.
      const std::pair<int, std::vector<std::string>> contenidos[] = {
          {kColComprobacion, EstadosDeComprobacion()},
          {kColComprobacion + 1, {"-0000.000"}},
          {kColComprobacion + 2, {"100"}},
          {kColComprobacion + 3, {"-0000.000"}}};
      for (const auto& [i, muestras] : contenidos) {
        for (const std::string& m : muestras)
          anchos[i] = std::max(anchos[i], normal_.m.horizontalAdvance(Q(m)));
        for (const QString& palabra : Q(columnas_[i]).split(' '))
          anchos[i] = std::max(anchos[i], negrita_.m.horizontalAdvance(palabra));
        fijas.push_back(i);
      }
    }
    double fijo = 0;
    // (and a little room, so that rounding never breaks a header's word)
    for (int i : fijas) fijo += anchos[i] += 2 * padH_ + Mm(0.5);
    const double resto = std::max(0.0, ancho_ - fijo);
    if (!c.comprobada) {
      const std::pair<int, double> pesos[] = {
          {1, 0.10}, {2, 0.22}, {3, 0.22}, {5, 0.24}, {8, 0.22}};
      for (const auto& [i, peso] : pesos) anchos[i] = resto * peso;
    } else {
      // Less room with the check's columns: the key and the proof's name get what their
      // longest word needs (a proof's date and time stay on one line), within a share of the
      // rest; "Resultado", mostly "OK", a fifth of what is left, and the other two the rest.
      const double holgura = 2 * padH_ + Mm(0.5);
      double clave = negrita_.m.horizontalAdvance(Q(columnas_[1]));
      double archivo = negrita_.m.horizontalAdvance("Archivo");
      for (const auto& f : c.filas) {
        clave = std::max(clave, PalabraMayor(Q(c.cliente ? f.estacion : f.clave), normal_));
        archivo = std::max(archivo, PalabraMayor(Q(f.archivo), normal_));
      }
      anchos[1] = std::min(clave + holgura, resto * 0.15);
      anchos[5] = std::min(archivo + holgura, resto * 0.40);
      const double demas = resto - anchos[1] - anchos[5];
      anchos[8] = std::max(demas * 0.2, negrita_.m.horizontalAdvance("Resultado") + holgura);
      anchos[2] = anchos[3] = (demas - anchos[8]) / 2;
    }
    double x = 0;
    for (double a : anchos) {
      filas_.x.push_back(x);
      x += a;
    }
    filas_.x.push_back(x);
    filas_.encabezado = true;
    for (size_t i = 0; i < columnas_.size(); ++i)
      filas_.altoEncabezado =
          std::max(filas_.altoEncabezado, Alto(Q(columnas_[i]), negrita_, Interior(filas_, i)));

    const double cuenta = normal_.m.horizontalAdvance("0000000") + 2 * padH_;
    descripciones_.x = {0, std::min(ancho_ * 0.45, ancho_ - cuenta), 0};
    descripciones_.x[2] = descripciones_.x[1] + cuenta;
  }

  // False when the painter could not start on the device.
  bool Escribir() {
    alturas_.reserve(c_.filas.size());
    Recorrer();
    paginas_ = pagina_;
    if (!p_.begin(&pdf_)) return false;
    p_.setPen(QPen(Qt::black, 2));
    dibujar_ = true;
    Recorrer();
    return p_.end();
  }

 private:
  static constexpr Qt::Alignment kAlineacion[] = {
      Qt::AlignLeft, Qt::AlignLeft,  Qt::AlignLeft,  Qt::AlignLeft, Qt::AlignRight,
      Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft,  Qt::AlignLeft,  // the check's:
      Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};

  struct TTabla {
    std::vector<double> x;  // each column's left edge, then the table's right edge
    bool encabezado = false;
    double altoEncabezado = 0;
  };

  double Interior(const TTabla& t, size_t col) const { return t.x[col + 1] - t.x[col] - 2 * padH_; }

  // ---- text ----

  // The width of the longest run of `t` between spaces.
  static double PalabraMayor(const QString& t, const TFuente& fu) {
    double mayor = 0, w = 0;
    for (const QChar c : t) {
      if (c == ' ' || c == '\n') {
        w = 0;
        continue;
      }
      w += c.unicode() < TFuente::kLetras ? fu.avance[c.unicode()] : fu.m.horizontalAdvance(c);
      mayor = std::max(mayor, w);
    }
    return mayor;
  }

  struct TPieza {
    int inicio, largo;  // in the cell's text
    double ancho;
  };

  // The lines `t` takes in `ancho`: its own line breaks, then wrapped at spaces (anywhere in a
  // word longer than the width), as pieces of `t`.
  void Partir(const QString& t, const TFuente& fu, double ancho, std::vector<TPieza>& r) {
    r.clear();
    for (int inicio = 0;;) {
      const int i = t.indexOf('\n', inicio);
      const int fin = i < 0 ? static_cast<int>(t.size()) : i;
      Renglon(t, inicio, fin, fu, ancho, r);
      if (i < 0) break;
      inicio = i + 1;
    }
  }

  // One line of the text's own, wrapped. Widths add the letters' own advances, so that a
  // hundred thousand rows are measured without shaping each cell; text beyond the Latin and
  // IPA letters goes through Qt's layout.
  void Renglon(const QString& t, int inicio, int fin, const TFuente& fu, double ancho,
               std::vector<TPieza>& r) {
    if (inicio == fin) {
      r.push_back({inicio, 0, 0});
      return;
    }
    for (int k = inicio; k < fin; ++k) {
      if (t[k].unicode() < TFuente::kLetras) continue;
      QTextLayout l(t.mid(inicio, fin - inicio), fu.letra, &pdf_);
      l.setTextOption(opcion_);
      l.beginLayout();
      for (QTextLine linea = l.createLine(); linea.isValid(); linea = l.createLine()) {
        linea.setLineWidth(ancho);
        r.push_back({inicio + linea.textStart(), linea.textLength(), linea.naturalTextWidth()});
      }
      l.endLayout();
      return;
    }
    for (int i = inicio; i < fin;) {
      double w = 0, wCorte = 0;
      int j = i, corte = -1;
      for (; j < fin; ++j) {
        const QChar c = t[j];
        if (c == ' ' && j > i && t[j - 1] != ' ') {
          corte = j;
          wCorte = w;
        }
        const double a = fu.avance[c.unicode()];
        if (c != ' ' && w + a > ancho) break;  // spaces may pass the edge: they end the line
        w += a;
      }
      if (j == fin) {
        r.push_back({i, fin - i, w});
        return;
      }
      int siguiente;
      if (corte > i) {
        r.push_back({i, corte - i, wCorte});
        siguiente = corte;
      } else {
        siguiente = std::max(j, i + 1);
        r.push_back({i, siguiente - i, j > i ? w : fu.avance[t[i].unicode()]});
      }
      i = siguiente;
      while (i < fin && t[i] == ' ') ++i;
    }
  }

  int Lineas(const QString& t, const TFuente& fu, double ancho) {
    Partir(t, fu, ancho, piezas_);
    return std::max<int>(1, static_cast<int>(piezas_.size()));
  }

  double Alto(const QString& t, const TFuente& fu, double ancho) {
    return Lineas(t, fu, ancho) * fu.linea + 2 * padV_;
  }

  void Letra(const TFuente& fu) {
    if (!dibujar_ || actual_ == &fu) return;
    p_.setFont(fu.letra);
    actual_ = &fu;
  }

  // Draws `t` as Lineas() counts it, its first line's top at y.
  void Dibujar(const QString& t, const TFuente& fu, double x, double y, double ancho,
               Qt::Alignment a) {
    Letra(fu);
    Partir(t, fu, ancho, piezas_);
    for (size_t k = 0; k < piezas_.size(); ++k) {
      const TPieza& pz = piezas_[k];
      if (pz.largo == 0) continue;
      const double dx = a & Qt::AlignRight     ? ancho - pz.ancho
                        : a & Qt::AlignHCenter ? (ancho - pz.ancho) / 2
                                               : 0;
      Trazo(t, pz.inicio, pz.largo, fu, QPointF(x + dx, y + k * fu.linea + fu.m.ascent()));
    }
  }

  // A piece of one line from its baseline's start. Latin text is laid out as it was measured,
  // letter after letter, which spares shaping every cell of the certificate; other text, or a
  // letter the font lacks, goes through Qt's own drawing (and its fallback fonts).
  void Trazo(const QString& t, int inicio, int largo, const TFuente& fu, QPointF base) {
    glifos_.resize(largo);
    posiciones_.resize(largo);
    double x = 0;
    bool propios = fu.crudo.isValid();
    for (int i = 0; i < largo && propios; ++i) {
      const char16_t c = t[inicio + i].unicode();
      propios = c < TFuente::kLetras && fu.glifo[c] != 0;
      if (!propios) break;
      glifos_[i] = fu.glifo[c];
      posiciones_[i] = QPointF(x, 0);
      x += fu.avance[c];
    }
    if (!propios) {
      p_.drawText(base, largo == t.size() ? t : t.mid(inicio, largo));
      return;
    }
    QGlyphRun g;
    g.setRawFont(fu.crudo);
    g.setGlyphIndexes(glifos_);
    g.setPositions(posiciones_);
    p_.drawGlyphRun(base, g);
  }

  // ---- pages ----

  void Pie() {
    if (!dibujar_) return;
    Dibujar(Q("Página " + std::to_string(pagina_) + " de " + std::to_string(paginas_)), normal_, 0,
            fondo_ + (pie_ - normal_.linea) / 2, ancho_, Qt::AlignHCenter);
  }

  void NuevaPagina() {
    CerrarTabla();
    Pie();
    if (dibujar_) pdf_.newPage();
    ++pagina_;
    y_ = 0;
    inicio_ = 0;
  }

  // Room for a block of text, on this page or the next.
  void Bloque(double alto) {
    if (y_ > 0 && y_ + alto > fondo_) NuevaPagina();
  }

  void Encabezado() {
    tablaY0_ = y_;
    if (dibujar_) {
      const double x0 = tabla_->x.front(), x1 = tabla_->x.back();
      if (tabla_->encabezado) {
        p_.fillRect(QRectF(x0, y_, x1 - x0, tabla_->altoEncabezado), QColor(0xd2, 0xd2, 0xd2));
        for (size_t i = 0; i < columnas_.size(); ++i)
          Dibujar(Q(columnas_[i]), negrita_, tabla_->x[i] + padH_, y_ + padV_, Interior(*tabla_, i),
                  Qt::AlignHCenter);
        p_.drawLine(QLineF(x0, y_ + tabla_->altoEncabezado, x1, y_ + tabla_->altoEncabezado));
      }
      p_.drawLine(QLineF(x0, y_, x1, y_));
    }
    if (tabla_->encabezado) y_ += tabla_->altoEncabezado;
    inicio_ = y_;
    enTabla_ = true;
  }

  // The columns' lines down to where the table stops on this page.
  void CerrarTabla() {
    if (!enTabla_) return;
    if (dibujar_)
      for (double x : tabla_->x) p_.drawLine(QLineF(x, tablaY0_, x, y_));
    enTabla_ = false;
  }

  void EmpezarTabla(const TTabla* t) {
    CerrarTabla();
    tabla_ = t;
  }

  // One row of the current table: below the last, under the headers of a new page when it does
  // not fit, cut between lines of text when it is taller than a page. `dibujar(y)` draws the
  // row with its top at y.
  template <class F>
  void Fila(double alto, F&& dibujar) {
    if (!enTabla_) {
      if (y_ > 0 && y_ + tabla_->altoEncabezado + alto > fondo_) NuevaPagina();
      Encabezado();
    } else if (y_ > inicio_ && y_ + alto > fondo_) {
      // A row taller than a whole page starts where it is, unless hardly a line fits there.
      const bool cabeEnUnaPagina = alto <= fondo_ - tabla_->altoEncabezado;
      if (cabeEnUnaPagina || fondo_ - y_ < 3 * normal_.linea + 2 * padV_) {
        NuevaPagina();
        Encabezado();
      }
    }
    const double x0 = tabla_->x.front(), x1 = tabla_->x.back();
    for (double hecho = 0;;) {
      double parte = alto - hecho;
      if (y_ + parte > fondo_) {
        const double hasta =
            padV_ + std::floor((hecho + fondo_ - y_ - padV_) / normal_.linea) * normal_.linea;
        parte = hasta > hecho ? hasta - hecho : fondo_ - y_;
      }
      if (dibujar_) {
        const bool cortada = parte < alto;
        if (cortada) {
          p_.save();
          p_.setClipRect(QRectF(x0, y_, x1 - x0, parte));
        }
        dibujar(y_ - hecho);
        if (cortada) p_.restore();
        p_.drawLine(QLineF(x0, y_ + parte, x1, y_ + parte));
      }
      y_ += parte;
      hecho += parte;
      if (hecho >= alto - 0.01) break;
      NuevaPagina();
      Encabezado();
    }
  }

  // ---- the document ----

  QString Celda(const TFilaConstancia& f, size_t col) const {
    switch (col) {
      case 0:
        return Q(FormatDateTime(kFormatoFecha, f.fecha));
      case 1:
        // A client's rows share their key, given above the table: the column names the station.
        return Q(c_.cliente ? f.estacion : f.clave);
      case 2:
        return Q(f.descripcion);
      case 3:
        return Q(f.titulo);
      case 4:
        return Q(DuracionAire(f));
      case 5:
        return Q(f.archivo);
      case 6:
        return Q(Segundos(f.duracionReal));
      case kColSha:
        // In two halves, so the column stays narrow enough for the page.
        return Q(f.sha256.size() == 64 ? f.sha256.substr(0, 32) + "\n" + f.sha256.substr(32)
                                       : f.sha256);
      case kColResultado:
        return Q(ReplaceAll(ReplaceAll(f.resultado, "\r\n", "\n"), "\r", "\n"));
      case kColComprobacion:
        return Q(f.comprobacion);
      case kColComprobacion + 1:
        return Q(Desfase(f));
      case kColComprobacion + 2:
        return Q(Coincidencia(f));
      default:
        return Q(Correccion(c_, f));
    }
  }

  const TFuente& Fuente(size_t col) const { return col == kColSha ? mono_ : normal_; }

  double AltoFila(const TFilaConstancia& f) {
    double alto = 0;
    for (size_t i = 0; i < columnas_.size(); ++i)
      alto = std::max(alto, Alto(Celda(f, i), Fuente(i), Interior(filas_, i)));
    return alto;
  }

  void DibujarFila(const TFilaConstancia& f, double y) {
    for (size_t i = 0; i < columnas_.size(); ++i)
      Dibujar(Celda(f, i), Fuente(i), filas_.x[i] + padH_, y + padV_, Interior(filas_, i),
              kAlineacion[i]);
  }

  void Avance(int hecho) {
    if (avance_) avance_(hecho, 2 * static_cast<int>(c_.filas.size()));
  }

  void Recorrer() {
    pagina_ = 1;
    y_ = inicio_ = 0;
    enTabla_ = false;
    actual_ = nullptr;
    const int n = static_cast<int>(c_.filas.size());
    const int antes = dibujar_ ? n : 0;  // steps of the measuring pass

    if (dibujar_) Dibujar(Q("Constancia de transmisión"), titulo_, 0, 0, ancho_, Qt::AlignLeft);
    y_ += titulo_.linea * 1.5;
    std::vector<std::pair<std::string, std::string>> datos;
    if (c_.cliente)
      datos = {{"Clave:", c_.clave}, {"Estaciones:", c_.estacion}};
    else
      datos = {{"Estación:", c_.estacion}};
    datos.insert(datos.end(), {
        {"Días:", Dias(c_)},
        {"Margen:", std::to_string(c_.margen) + " segundos"},
        {"Generada:", FormatDateTime(kFormatoFecha, c_.generada)},
        {"Programa:", Programa()},
        {"Estado:", Estado(c_)}});
    if (c_.comprobada) {
      datos.emplace_back("Comprobación de audio:", Comprobacion(c_));
      if (!c_.lineaReloj.empty()) datos.emplace_back("Reloj del grabador:", c_.lineaReloj);
    }
    if (!c_.huellaFirma.empty()) {
      datos.emplace_back("Firma:", "Firmada con la clave " + c_.huellaFirma);
      datos.emplace_back("Cómo comprobarla:",
                         "openssl pkeyutl -verify -pubin -inkey firma.pub -rawin -in "
                         "CONSTANCIA.csv -sigfile CONSTANCIA.csv.sig (con la clave pública de la "
                         "estación y el CSV de esta constancia)");
      if (!c_.sello.empty()) datos.emplace_back("Sello de tiempo:", c_.sello);
    }
    double xValor = 0;
    for (const auto& [k, v] : datos)
      xValor = std::max(xValor, negrita_.m.horizontalAdvance(Q(k)) + Mm(2));
    for (const auto& [k, v] : datos) {
      const double alto = Alto(Q(v), normal_, ancho_ - xValor) - 2 * padV_;
      Bloque(alto);
      if (dibujar_) {
        Dibujar(Q(k), negrita_, 0, y_, xValor, Qt::AlignLeft);
        Dibujar(Q(v), normal_, xValor, y_, ancho_ - xValor, Qt::AlignLeft);
      }
      y_ += alto;
    }
    y_ += Mm(4);

    EmpezarTabla(&filas_);
    if (c_.filas.empty()) Encabezado();
    for (int i = 0; i < n; ++i) {
      const TFilaConstancia& f = c_.filas[i];
      if (!dibujar_) alturas_.push_back(static_cast<float>(AltoFila(f)));
      Fila(alturas_[i], [&](double y) { DibujarFila(f, y); });
      if ((i + 1) % 500 == 0) Avance(antes + i + 1);
    }
    EmpezarTabla(nullptr);
    y_ += Mm(3);

    // The totals: each label in bold and its figure after it.
    std::vector<std::pair<const char*, int>> totales = {{"Fidentes generados:", totales_.escritos},
                                                        {"Filas con error:", totales_.fallidos}};
    if (c_.comprobada) totales.emplace_back("Fidentes verificados:", totales_.verificados);
    for (const auto& [k, v] : totales) {
      Bloque(normal_.linea);
      if (dibujar_) {
        Dibujar(Q(k), negrita_, 0, y_, ancho_, Qt::AlignLeft);
        const double x = negrita_.m.horizontalAdvance(Q(k)) + normal_.m.horizontalAdvance(" ");
        Dibujar(QString::number(v), normal_, x, y_, ancho_ - x, Qt::AlignLeft);
      }
      y_ += normal_.linea;
    }
    if (!totales_.porDescripcion.empty()) {
      y_ += Mm(3);
      auto nombre = [](const std::string& d) { return Q(d.empty() ? "(sin descripción)" : d); };
      const double primera = Alto(nombre(totales_.porDescripcion.begin()->first), normal_,
                                  Interior(descripciones_, 0));
      Bloque(negrita_.linea * 1.5 + primera);
      if (dibujar_) Dibujar(Q("Fidentes por descripción"), negrita_, 0, y_, ancho_, Qt::AlignLeft);
      y_ += negrita_.linea * 1.5;
      EmpezarTabla(&descripciones_);
      for (const auto& [d, n] : totales_.porDescripcion) {
        const int cuantos = n;  // a lambda cannot capture a structured binding in C++20
        const QString texto = nombre(d);
        Fila(Alto(texto, normal_, Interior(descripciones_, 0)), [&](double y) {
          Dibujar(texto, normal_, descripciones_.x[0] + padH_, y + padV_,
                  Interior(descripciones_, 0), Qt::AlignLeft);
          Dibujar(QString::number(cuantos), normal_, descripciones_.x[1] + padH_, y + padV_,
                  Interior(descripciones_, 1), Qt::AlignRight);
        });
      }
      EmpezarTabla(nullptr);
    }
    CerrarTabla();
    Pie();
    Avance(antes + n);
  }

  const TConstancia& c_;
  QPdfWriter& pdf_;
  const TAvanceConstancia& avance_;
  const TFuente normal_, negrita_, titulo_, mono_;
  const TTotales totales_;
  std::vector<std::string> columnas_;
  QTextOption opcion_;
  double ancho_ = 0, fondo_ = 0, pie_ = 0, padH_ = 0, padV_ = 0;
  TTabla filas_, descripciones_;
  std::vector<float> alturas_;  // of every row, from the measuring pass
  std::vector<TPieza> piezas_;
  QList<quint32> glifos_;
  QList<QPointF> posiciones_;

  QPainter p_;
  bool dibujar_ = false;
  const TFuente* actual_ = nullptr;
  int pagina_ = 1, paginas_ = 0;
  double y_ = 0, inicio_ = 0, tablaY0_ = 0;
  const TTabla* tabla_ = nullptr;
  bool enTabla_ = false;
};

}  // namespace

int EscribirPdfDeConstancia(const TConstancia& c, fid::common::TArchivoNuevo& archivo,
                            const TAvanceConstancia& avance) {
  TDispositivo salida(archivo);
  QPdfWriter pdf(&salida);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageOrientation(QPageLayout::Landscape);
  pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  pdf.setResolution(static_cast<int>(kDpi));
  pdf.setTitle(Q("Constancia de transmisión - " + (c.cliente ? c.clave : c.estacion)));
  pdf.setCreator(Q(Programa()));
  TPdfConstancia documento(c, pdf, avance);
  const bool dibujado = documento.Escribir();
  if (archivo.Error() != 0) return archivo.Error();
  return dibujado ? 0 : EIO;
}

}  // namespace fid::app
