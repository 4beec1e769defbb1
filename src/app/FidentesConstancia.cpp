#include "app/FidentesConstancia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>

#include "common/NvoArchivos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarFidente.h"
#include "proofs/FidenteTemporal.h"

namespace {

const char* const kBom = "\xEF\xBB\xBF";
const char* const kFormatoFecha = "dd/mm/yyyy hh:nn:ss";
const std::vector<std::string> kColumnas = {"Fecha y hora",
                                            "Clave",
                                            "Descripción",
                                            "Título",
                                            "Duración al aire (s)",
                                            "Archivo",
                                            "Duración del fidente (s)",
                                            "SHA-256",
                                            "Resultado"};
constexpr int kColArchivo = 5, kColSha = 7, kColResultado = 8;
// After "Resultado" when the batch checked its audio; a certificate without the check keeps
// exactly the columns above, which stored certificates and users' scripts read.
const std::vector<std::string> kColumnasComprobacion = {"Comprobación", "Desfase (s)",
                                                        "Coincidencia", "Corrección (s)"};
constexpr int kColComprobacion = 9;

std::vector<std::string> Columnas(bool comprobada) {
  std::vector<std::string> r = kColumnas;
  if (comprobada) r.insert(r.end(), kColumnasComprobacion.begin(), kColumnasComprobacion.end());
  return r;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Ruta(const std::string& s) { return QFile::decodeName(s.c_str()); }

std::string Segundos(double s) {
  if (s < 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

std::string DuracionAire(const TFilaConstancia& f) {
  return f.tieneDuracion ? Segundos(f.durAire * 86400.0) : "";
}

std::string Programa() { return NombreDelProducto() + " " + VersionDelPrograma(); }

std::string Dias(const TConstancia& c) {
  return FormatDateTime("dd/mm/yyyy", c.desde) + " al " + FormatDateTime("dd/mm/yyyy", c.hasta);
}

std::string Estado(const TConstancia& c) {
  return c.cancelada ? "Cancelada: se canceló la generación; solo se listan las filas procesadas"
                     : "Completa";
}

bool EsEscrito(const std::string& resultado) {
  return resultado == kResultadoOk || resultado == kYaExistia;
}

bool Escrito(const TFilaConstancia& f) { return EsEscrito(f.resultado) && !f.archivo.empty(); }

// Seconds to the millisecond; a value that rounds to zero is "0.000", never "-0.000".
std::string Milesimas(double s) {
  const double r = std::round(s * 1000.0) / 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", r == 0 ? 0.0 : r);
  return buf;
}

std::string Desfase(const TFilaConstancia& f) {
  return f.comprobacion == kVerificado ? Milesimas(f.desfase) : "";
}

std::string Coincidencia(const TFilaConstancia& f) {
  return f.comprobacion.empty() ? "" : std::to_string(f.coincidencia);
}

std::string Correccion(const TConstancia& c, const TFilaConstancia& f) {
  return c.relojCorregido ? Milesimas(f.correccion) : "";
}

std::string Comprobacion(const TConstancia& c) {
  return c.relojCorregido ? "Sí, con el reloj del grabador corregido" : "Sí";
}

struct TTotales {
  int escritos = 0, fallidos = 0, verificados = 0;
  std::map<std::string, int> porDescripcion;
};

TTotales Totales(const TConstancia& c) {
  TTotales t;
  for (const auto& f : c.filas) {
    if (f.comprobacion == kVerificado) ++t.verificados;
    if (Escrito(f)) {
      ++t.escritos;
      ++t.porDescripcion[f.descripcion];
    } else {
      ++t.fallidos;
    }
  }
  return t;
}

// A text that a spreadsheet would take for a formula is kept as text.
std::string Texto(const std::string& s) {
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) return "'" + s;
  return s;
}

std::string Celda(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  return "\"" + ReplaceAll(s, "\"", "\"\"") + "\"";
}

std::string Linea(const std::vector<std::string>& celdas) {
  std::string r;
  for (size_t i = 0; i < celdas.size(); ++i) r += (i ? "," : "") + Celda(celdas[i]);
  return r + "\r\n";
}

// The CSV line by line, so that a long batch is written without holding the whole text.
template <class F>
void EmitirCsv(const TConstancia& c, F&& salida) {
  salida(kBom + Linea(Columnas(c.comprobada)));
  std::vector<std::string> celdas;
  for (const auto& f : c.filas) {
    celdas = {FormatDateTime(kFormatoFecha, f.fecha),
              Texto(f.clave),
              Texto(f.descripcion),
              Texto(f.titulo),
              DuracionAire(f),
              f.archivo,
              Segundos(f.duracionReal),
              f.sha256,
              Texto(f.resultado)};
    if (c.comprobada)
      celdas.insert(celdas.end(),
                    {Texto(f.comprobacion), Desfase(f), Coincidencia(f), Correccion(c, f)});
    salida(Linea(celdas));
  }
  const TTotales t = Totales(c);
  salida("\r\n");
  salida(Linea({"Constancia de transmisión"}));
  salida(Linea({"Estación", Texto(c.estacion)}));
  salida(Linea({"Días", Dias(c)}));
  salida(Linea({"Margen (segundos)", std::to_string(c.margen)}));
  salida(Linea({"Generada", FormatDateTime(kFormatoFecha, c.generada)}));
  salida(Linea({"Programa", Programa()}));
  salida(Linea({"Estado", Estado(c)}));
  if (c.comprobada) {
    salida(Linea({"Comprobación de audio", Comprobacion(c)}));
    if (!c.lineaReloj.empty()) salida(Linea({"Reloj del grabador", Texto(c.lineaReloj)}));
  }
  salida(Linea({"Fidentes generados", std::to_string(t.escritos)}));
  salida(Linea({"Filas con error", std::to_string(t.fallidos)}));
  if (c.comprobada) salida(Linea({"Fidentes verificados", std::to_string(t.verificados)}));
  salida(Linea({"Fidentes por descripción"}));
  for (const auto& [d, n] : t.porDescripcion) salida(Linea({Texto(d), std::to_string(n)}));
}

// ---- whole-or-absent files ----

// A file the user gets whole or not at all: written under a hidden temporary name in its own
// folder, every write, the flush and the close checked, and only then given its name, never
// over an existing file. Whatever is not confirmed is removed when the object ends.
class TArchivoNuevo {
 public:
  TArchivoNuevo() = default;
  TArchivoNuevo(const TArchivoNuevo&) = delete;
  TArchivoNuevo& operator=(const TArchivoNuevo&) = delete;
  ~TArchivoNuevo() { Descartar(); }

  // `carpeta` ends with "/". The temporary's name does not grow with the final one's, so a
  // final name too long shows as such when it is given.
  bool Crear(const std::string& carpeta) {
    for (int intento = 0; intento < 100; ++intento) {
      char sufijo[16];
      std::snprintf(sufijo, sizeof sufijo, "%08x", QRandomGenerator::global()->generate());
      temporal_ = carpeta + ".Constancia_" + sufijo + ".tmp";
      fd_ = ::open(temporal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        registro_ = RegistrarArchivoEnCurso(temporal_);  // Ctrl-C leaves nothing behind
        return true;
      }
      if (errno != EEXIST) break;
    }
    error_ = errno;
    temporal_.clear();
    return false;
  }

  bool Escribir(const char* datos, size_t n) {
    if (error_ != 0 || fd_ < 0) return false;
    if (bufer_.size() + n > kBloque && !Vaciar()) return false;
    if (n >= kBloque) return Todo(datos, n);
    bufer_.append(datos, n);
    return true;
  }
  bool Escribir(const std::string& s) { return Escribir(s.data(), s.size()); }

  // Everything on the disk: the last block, fsync and close.
  bool Cerrar() {
    if (fd_ < 0) return error_ == 0;
    if (error_ == 0) Vaciar();
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
  }

  // Gives the closed file the name `ruta` unless a file has it (then false with EEXIST):
  // a hard link where the file system has them, else a rename that refuses to replace.
  bool Colocar(const std::string& ruta) {
    error_ = 0;
    if (::link(temporal_.c_str(), ruta.c_str()) == 0) {
      final_ = ruta;
      enlazado_ = true;
      return true;
    }
    const int e = errno;
    const bool sinEnlaces = e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK;
    if (!sinEnlaces) {
      error_ = e;
      return false;
    }
    if (::renameat2(AT_FDCWD, temporal_.c_str(), AT_FDCWD, ruta.c_str(), RENAME_NOREPLACE) != 0) {
      error_ = errno;
      return false;
    }
    final_ = ruta;
    enlazado_ = false;
    return true;
  }

  // Takes the name back (its pair could not be named), keeping the file for another name.
  void Retirar() {
    if (final_.empty()) return;
    if (enlazado_)
      ::unlink(final_.c_str());
    else
      ::rename(final_.c_str(), temporal_.c_str());
    final_.clear();
  }

  // The file stays under its name.
  void Confirmar() {
    if (enlazado_ && !temporal_.empty()) ::unlink(temporal_.c_str());
    OlvidarArchivoEnCurso(registro_);
    temporal_.clear();
    final_.clear();
  }

  void Descartar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    Retirar();
    if (!temporal_.empty()) ::unlink(temporal_.c_str());
    OlvidarArchivoEnCurso(registro_);
    temporal_.clear();
  }

  int Error() const { return error_; }

 private:
  int registro_ = -1;
  static constexpr size_t kBloque = 256 * 1024;

  bool Vaciar() {
    const bool ok = Todo(bufer_.data(), bufer_.size());
    bufer_.clear();
    return ok;
  }

  bool Todo(const char* datos, size_t n) {
    while (n > 0) {
      const ssize_t r = ::write(fd_, datos, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        error_ = r < 0 ? errno : ENOSPC;
        return false;
      }
      datos += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  int fd_ = -1;
  int error_ = 0;
  std::string temporal_, final_;
  bool enlazado_ = false;
  std::string bufer_;
};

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

void SincronizarCarpeta(const std::string& carpeta) {
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the names; some file systems refuse it, and the files are already whole
  ::close(fd);
}

// ---- the PDF ----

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
      double clave = negrita_.m.horizontalAdvance("Clave");
      double archivo = negrita_.m.horizontalAdvance("Archivo");
      for (const auto& f : c.filas) {
        clave = std::max(clave, PalabraMayor(Q(f.clave), normal_));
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
        return Q(f.clave);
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
    std::vector<std::pair<std::string, std::string>> datos = {
        {"Estación:", c_.estacion},
        {"Días:", Dias(c_)},
        {"Margen:", std::to_string(c_.margen) + " segundos"},
        {"Generada:", FormatDateTime(kFormatoFecha, c_.generada)},
        {"Programa:", Programa()},
        {"Estado:", Estado(c_)}};
    if (c_.comprobada) {
      datos.emplace_back("Comprobación de audio:", Comprobacion(c_));
      if (!c_.lineaReloj.empty()) datos.emplace_back("Reloj del grabador:", c_.lineaReloj);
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
  const std::vector<std::string> columnas_;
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

// 0, or why the PDF could not be written.
int EscribirPdf(const TConstancia& c, TArchivoNuevo& archivo, const TAvanceConstancia& avance) {
  TDispositivo salida(archivo);
  QPdfWriter pdf(&salida);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageOrientation(QPageLayout::Landscape);
  pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  pdf.setResolution(static_cast<int>(kDpi));
  pdf.setTitle(Q("Constancia de transmisión - " + c.estacion));
  pdf.setCreator(Q(Programa()));
  TPdfConstancia documento(c, pdf, avance);
  const bool dibujado = documento.Escribir();
  if (archivo.Error() != 0) return archivo.Error();
  return dibujado ? 0 : EIO;
}

std::string Fallo(const std::string& ruta, int errnum) {
  return "No se pudo escribir el archivo " + ruta + MotivoDelSistema(errnum) +
         ". La constancia no se escribió.";
}

// The progress of a certificate written for the batch, in the shared window.
class TProgresoCompartido {
 public:
  explicit TProgresoCompartido(int total)
      : nivel_(IniciarProgreso(total, "Escribiendo la constancia ...", 1, false,
                               "Por favor espere ...")) {}
  ~TProgresoCompartido() { TerminarProgreso(nivel_); }
  void operator()(int hecho, int) {
    AvanzarProgreso(nivel_, hecho - hecho_);
    hecho_ = hecho;
  }

 private:
  int nivel_, hecho_ = 0;
};

// ---- the check ----

// A descriptor closed when the object ends.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// The certificate's CSV record by record (RFC 4180: quoted fields may hold commas, quotes and
// line breaks), read in pieces so that a big file is never held whole.
class TLectorCsv {
 public:
  explicit TLectorCsv(int fd) : fd_(fd) {}

  // The next record and the line it starts on (the header's is 1; a line break is LF, CR or
  // CR LF, inside quotes too, as a text editor counts them). False at the end, or when the
  // file could not be read (Errno()) or the record is too long (Largo()).
  bool Siguiente(std::vector<std::string>& fila, long long& linea) {
    fila.clear();
    if (inicio_) {
      inicio_ = false;
      if (Ver() == 0xEF && Ver(1) == 0xBB && Ver(2) == 0xBF) pos_ += 3;
    }
    linea = linea_;
    std::string campo;
    size_t largo = 0;
    bool comillas = false, hay = false;
    for (int ch; (ch = Tomar()) >= 0;) {
      if (++largo > kMaxRegistro) {
        largo_ = true;
        return false;
      }
      if (ch == '\n' || (ch == '\r' && Ver() != '\n')) ++linea_;
      if (comillas) {
        if (ch == '"' && Ver() == '"') {
          campo += '"';
          ++pos_;
        } else if (ch == '"') {
          comillas = false;
        } else {
          campo += static_cast<char>(ch);
        }
      } else if (ch == '"') {
        comillas = hay = true;
      } else if (ch == ',') {
        fila.push_back(std::move(campo));
        campo.clear();
        hay = true;
      } else if (ch == '\r' || ch == '\n') {
        if (ch == '\r' && Ver() == '\n') {
          ++pos_;
          ++linea_;
        }
        if (hay || !campo.empty()) fila.push_back(std::move(campo));
        return true;
      } else {
        campo += static_cast<char>(ch);
        hay = true;
      }
    }
    if (errno_ != 0) return false;
    if (hay || !campo.empty()) fila.push_back(std::move(campo));
    return !fila.empty();
  }
  int Errno() const { return errno_; }
  bool Largo() const { return largo_; }

 private:
  // Far beyond any row a batch writes: a longer one is not a certificate's, and memory stays
  // bounded whatever the file holds.
  static constexpr size_t kMaxRegistro = 16 << 20;

  // The byte `adelante` places ahead without taking it; -1 at the end or on a read error.
  int Ver(size_t adelante = 0) {
    while (pos_ + adelante >= fin_) {
      if (pos_ > 0) {  // keep the bytes not yet taken
        std::copy(buf_.begin() + static_cast<long>(pos_), buf_.begin() + static_cast<long>(fin_),
                  buf_.begin());
        fin_ -= pos_;
        pos_ = 0;
      }
      if (errno_ != 0 || fin_ == buf_.size()) return -1;
      const ssize_t n = ::read(fd_, buf_.data() + fin_, buf_.size() - fin_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) errno_ = errno;
      if (n <= 0) return -1;
      fin_ += static_cast<size_t>(n);
    }
    return static_cast<unsigned char>(buf_[pos_ + adelante]);
  }
  int Tomar() {
    const int ch = Ver();
    if (ch >= 0) ++pos_;
    return ch;
  }

  int fd_;
  std::array<char, 1 << 16> buf_{};
  size_t pos_ = 0, fin_ = 0;
  long long linea_ = 1;
  bool inicio_ = true, largo_ = false;
  int errno_ = 0;
};

using TSha256 = std::array<unsigned char, 32>;

// The certificate's hash as written: 64 lower-case hex digits, else nothing can match it.
std::optional<TSha256> LeerSha256(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  auto digito = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  TSha256 r{};
  for (size_t i = 0; i < r.size(); ++i) {
    const int alto = digito(hex[2 * i]), bajo = digito(hex[2 * i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    r[i] = static_cast<unsigned char>(alto * 16 + bajo);
  }
  return r;
}

// A proof is a regular file of the certificate's own folder, named without a folder and
// reached without following a link: a link could lead anywhere (a file outside the folder
// whose hash someone wrote into the certificate), a FIFO would hang the read, a device never
// ends. Anything else is "falta": the proof is not there as a proof.
std::string EstadoDeFidente(int carpeta, const std::string& nombre,
                            const std::optional<TSha256>& esperado) {
  if (nombre.empty() || nombre == "." || nombre == ".." ||
      nombre.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return "falta";
  // Looked at before opening, so that a FIFO or a device is never opened; the open itself
  // follows no link and the descriptor is checked again, in case the name changed between.
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return "falta";
  TDescriptor fd(
      ::openat(carpeta, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Fd() < 0 || ::fstat(fd.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return "falta";
  QCryptographicHash h(QCryptographicHash::Sha256);
  std::array<char, 1 << 16> buf;
  for (;;) {
    const ssize_t n = ::read(fd.Fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "falta";
    if (n == 0) break;
    h.addData(QByteArrayView(buf.data(), n));
  }
  const QByteArray hash = h.result();
  return esperado && std::equal(esperado->begin(), esperado->end(),
                                reinterpret_cast<const unsigned char*>(hash.constData()))
             ? "OK"
             : "modificado";
}

}  // namespace

std::string NombreDeConstancia(const std::string& estacion, TDateTime generada) {
  // As in the proofs' names: a "/" cannot send the file elsewhere.
  return "Constancia_" + ReplaceAll(estacion, "/", "-") + "_" +
         FormatDateTime("yyyymmdd_HHnnss", generada);
}

std::string CsvDeConstancia(const TConstancia& c) {
  std::string r;
  EmitirCsv(c, [&r](const std::string& linea) { r += linea; });
  return r;
}

bool EscribirConstancia(const TConstancia& c, const std::string& carpeta,
                        std::vector<std::string>& archivos, std::string& error,
                        const TAvanceConstancia& avance) {
  archivos.clear();
  const std::string dir = IncluyeSeparador(carpeta);
  const std::string base = dir + NombreDeConstancia(c.estacion, c.generada);
  std::optional<TProgresoCompartido> ventana;
  TAvanceConstancia progreso = avance;
  if (!progreso) {
    ventana.emplace(2 * static_cast<int>(c.filas.size()));
    progreso = [&ventana](int hecho, int total) { (*ventana)(hecho, total); };
  }

  // Both files whole under temporary names first; either failing leaves nothing.
  TArchivoNuevo csv, pdf;
  if (csv.Crear(dir)) {
    EmitirCsv(c, [&csv](const std::string& linea) { csv.Escribir(linea); });
    csv.Cerrar();
  }
  if (csv.Error() != 0) {
    error = Fallo(base + ".csv", csv.Error());
    return false;
  }
  int e = pdf.Crear(dir) ? EscribirPdf(c, pdf, progreso) : pdf.Error();
  if (e == 0 && !pdf.Cerrar()) e = pdf.Error();
  if (e != 0) {
    error = Fallo(base + ".pdf", e);
    return false;
  }

  // Then the names: the first free pair, taken without ever replacing a file, also when
  // another program names a certificate of the same second at the same time.
  constexpr int kIntentos = 1000;
  for (int n = 1; n <= kIntentos; ++n) {
    const std::string nombre = n == 1 ? base : base + "_" + std::to_string(n);
    if (!csv.Colocar(nombre + ".csv")) {
      if (csv.Error() == EEXIST) continue;
      error = Fallo(nombre + ".csv", csv.Error());
      return false;
    }
    if (!pdf.Colocar(nombre + ".pdf")) {
      csv.Retirar();
      if (pdf.Error() == EEXIST) continue;
      error = Fallo(nombre + ".pdf", pdf.Error());
      return false;
    }
    csv.Confirmar();
    pdf.Confirmar();
    SincronizarCarpeta(dir);
    archivos = {nombre + ".csv", nombre + ".pdf"};
    return true;
  }
  error = "No se pudo escribir el archivo " + base + ".csv (ya hay " + std::to_string(kIntentos) +
          " constancias con ese nombre). La constancia no se escribió.";
  return false;
}

int LimpiarConstanciasTemporales(const std::string& carpeta) {
  const std::string prefijo = ".Constancia_", sufijo = ".tmp";
  const size_t largo = prefijo.size() + 8 + sufijo.size();
  const QDir dir(Ruta(carpeta));
  int quitados = 0;
  for (const QString& q : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const std::string nombre = QFile::encodeName(q).toStdString();
    if (nombre.size() != largo || nombre.rfind(prefijo, 0) != 0 ||
        nombre.compare(largo - sufijo.size(), sufijo.size(), sufijo) != 0 ||
        !std::all_of(nombre.begin() + prefijo.size(), nombre.end() - sufijo.size(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    struct stat st {};
    const std::string ruta = IncluyeSeparador(carpeta) + nombre;
    if (lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(ruta.c_str()) == 0)
      ++quitados;
  }
  return quitados;
}

std::string Sha256DeArchivo(const std::string& ruta) {
  QFile f(Ruta(ruta));
  if (!f.open(QIODevice::ReadOnly)) return "";
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return "";
  return h.result().toHex().toStdString();
}

bool VerificarConstancia(const std::string& rutaCsv, std::vector<TVerificacionFidente>& r,
                         std::string& error, bool* filaRepetida) {
  r.clear();
  if (filaRepetida != nullptr) *filaRepetida = false;
  auto ilegible = [&](int errnum) {
    error = "No se pudo leer el archivo " + rutaCsv + ": " + std::strerror(errnum);
    return false;
  };
  // Non-blocking, so that a FIFO given for the certificate is refused instead of waited on.
  TDescriptor csv(::open(rutaCsv.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (csv.Fd() < 0 || ::fstat(csv.Fd(), &st) != 0) return ilegible(errno);
  auto ajeno = [&] {
    error = "El archivo " + rutaCsv + " no es una constancia de fidentes.";
    return false;
  };
  if (!S_ISREG(st.st_mode)) return ajeno();
  TLectorCsv lector(csv.Fd());
  std::vector<std::string> fila;
  long long linea = 0;
  // A read that failed, or a record too long for any certificate.
  auto malLeida = [&] {
    r.clear();
    if (lector.Errno() != 0) return ilegible(lector.Errno());
    error = "El archivo " + rutaCsv + " está dañado (renglón " + std::to_string(linea) + ").";
    return false;
  };
  auto fallar = [&] {
    r.clear();
    return false;
  };
  // Either form: without the audio check's columns (certificates of before, batches not
  // checked) or with them.
  const bool hayCabecera = lector.Siguiente(fila, linea);
  if (!hayCabecera && (lector.Errno() != 0 || lector.Largo())) return malLeida();
  const bool comprobada = hayCabecera && fila == Columnas(true);
  if (!hayCabecera || fila != Columnas(comprobada)) return ajeno();
  const size_t columnas = fila.size();

  // The rows first, all of them, and only then the proofs: a certificate refused is refused
  // before any proof is read, and each proof is read once. Kept per row: its name (in `r`),
  // hash and line, never its text.
  struct TListado {
    std::optional<TSha256> sha;
    long long linea;
  };
  std::vector<TListado> listados;
  int escritos = 0, fallidos = 0, verificadas = 0;
  // Two rows naming one proof: one of them is not what the batch wrote. The rows' indices,
  // looked up by the name they hold in `r`.
  auto hashNombre = [&r](size_t i) { return std::hash<std::string>()(r[i].archivo); };
  auto mismoNombre = [&r](size_t a, size_t b) { return r[a].archivo == r[b].archivo; };
  std::unordered_set<size_t, decltype(hashNombre), decltype(mismoNombre)> nombres(16, hashNombre,
                                                                                  mismoNombre);
  bool hayFila;
  while ((hayFila = lector.Siguiente(fila, linea)) && !fila.empty()) {
    if (fila.size() != columnas) {
      error = "El archivo " + rutaCsv + " está dañado (renglón " + std::to_string(linea) + ").";
      return fallar();
    }
    if (comprobada && fila[kColComprobacion] == kVerificado) ++verificadas;
    if (!EsEscrito(fila[kColResultado]) || fila[kColArchivo].empty()) {
      ++fallidos;
      continue;
    }
    ++escritos;
    r.push_back({std::move(fila[kColArchivo]), ""});
    listados.push_back({LeerSha256(fila[kColSha]), linea});
    const auto [previo, nuevo] = nombres.insert(r.size() - 1);
    if (!nuevo) {
      error = "La fila " + std::to_string(linea) + " repite el fidente de la fila " +
              std::to_string(listados[*previo].linea) + ".";
      if (filaRepetida != nullptr) *filaRepetida = true;
      return fallar();
    }
  }
  if (!hayFila && (lector.Errno() != 0 || lector.Largo())) return malLeida();

  // A certificate cut short at the end of a line still reads as rows: its totals, written
  // last, must be there and agree with the rows read.
  long long generados = -1, conError = -1, verificados = -1, porDescripcion = 0;
  bool lista = false, listaLegible = true;
  while (lector.Siguiente(fila, linea)) {
    long long n = 0;
    if (lista) {
      // Each description counts a written proof at least; a sum that overflows is no count.
      if (fila.size() == 2 && TryStrToInt(fila[1], n) && n > 0 &&
          !__builtin_add_overflow(porDescripcion, n, &porDescripcion))
        continue;
      listaLegible = false;
    } else if (fila.size() == 1 && fila[0] == "Fidentes por descripción") {
      lista = true;
    } else if (fila.size() == 2 && TryStrToInt(fila[1], n)) {
      if (fila[0] == "Fidentes generados") generados = n;
      if (fila[0] == "Filas con error") conError = n;
      if (fila[0] == "Fidentes verificados") verificados = n;
    }
  }
  if (lector.Errno() != 0 || lector.Largo()) return malLeida();
  if (!lista || generados < 0 || conError < 0 || (comprobada && verificados < 0)) {
    error = "El archivo " + rutaCsv + " está incompleto: le faltan los totales.";
    return fallar();
  }
  if (generados != escritos || conError != fallidos || porDescripcion != generados ||
      (comprobada && verificados != verificadas) || !listaLegible) {
    error = "El archivo " + rutaCsv + " está incompleto: sus totales no coinciden con sus filas.";
    return fallar();
  }

  // The proofs of the certificate's own folder, looked up from the folder itself.
  const std::string carpeta = ExtraeCarpeta(rutaCsv);
  TDescriptor dir(
      ::open(carpeta.empty() ? "." : carpeta.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Fd() < 0) {
    const int errnum = errno;
    r.clear();
    return ilegible(errnum);
  }
  for (size_t i = 0; i < r.size(); ++i)
    r[i].estado = EstadoDeFidente(dir.Fd(), r[i].archivo, listados[i].sha);
  return true;
}

void TFidentesCertificados::Leer(const std::string& carpeta) {
  filas_.clear();
  QDir dir(Ruta(carpeta));
  for (const QString& nombre : dir.entryList({"Constancia_*.csv"}, QDir::Files | QDir::Hidden)) {
    const std::string ruta = IncluyeSeparador(carpeta) + QFile::encodeName(nombre).toStdString();
    // Only a certificate of the folder itself, never through a link; nothing waits on a FIFO.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    TLectorCsv lector(fd);
    std::vector<std::string> fila;
    long long linea = 0;
    std::vector<std::pair<std::string, TFila>> leidas;
    std::string margen;
    bool entera = false;
    if (lector.Siguiente(fila, linea) && (fila == Columnas(true) || fila == Columnas(false))) {
      const size_t columnas = fila.size();
      while (lector.Siguiente(fila, linea) && fila.size() == columnas) {
        if (!EsEscrito(fila[kColResultado]) || fila[kColArchivo].empty()) continue;
        leidas.push_back({fila[kColArchivo],
                          {fila[0], fila[4], "", columnas > 12 ? fila[12] : "", fila[kColSha]}});
      }
      // The data after the rows: the margin, and the totals that only a whole one has.
      do {
        if (fila.size() == 2 && fila[0] == "Margen (segundos)") margen = fila[1];
        if (fila.size() == 2 && fila[0] == "Fidentes generados") entera = true;
      } while (lector.Siguiente(fila, linea));
    }
    ::close(fd);
    if (!entera || lector.Errno() != 0 || lector.Largo()) continue;
    for (auto& [archivo, f] : leidas) {
      f.margen = margen;
      filas_.emplace(archivo, f);
    }
  }
}

bool TFidentesCertificados::Avala(const std::string& ruta, TDateTime fecha, TDateTime durAire,
                                  int margen, double correccion) const {
  const auto [desde, hasta] = filas_.equal_range(ExtraeNombre(ruta));
  if (desde == hasta) return false;
  TFilaConstancia f;
  f.tieneDuracion = durAire > 0;
  f.durAire = durAire;
  const std::string fechaTexto = FormatDateTime(kFormatoFecha, fecha);
  const std::string durTexto = DuracionAire(f);
  const std::string margenTexto = std::to_string(margen);
  const std::string correccionTexto = Milesimas(correccion);
  std::string sha;  // read only when a row fits
  for (auto i = desde; i != hasta; ++i) {
    const TFila& c = i->second;
    // A certificate without the clock's column cut at the report's time.
    const std::string suCorreccion = c.correccion.empty() ? Milesimas(0) : c.correccion;
    if (c.fecha != fechaTexto || c.durAire != durTexto || c.margen != margenTexto ||
        suCorreccion != correccionTexto)
      continue;
    if (sha.empty()) {
      struct stat st {};
      if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      sha = Sha256DeArchivo(ruta);
      if (sha.empty()) return false;
    }
    if (c.sha256 == sha) return true;
  }
  return false;
}
