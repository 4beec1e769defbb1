#include "app/FidentesConstancia.h"

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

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

bool Escrito(const TFilaConstancia& f) { return f.resultado == "OK" && !f.archivo.empty(); }

struct TTotales {
  int escritos = 0, fallidos = 0;
  std::map<std::string, int> porDescripcion;
};

TTotales Totales(const TConstancia& c) {
  TTotales t;
  for (const auto& f : c.filas) {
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

// RFC 4180 records: quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> LeerCsv(const std::string& texto) {
  std::vector<std::vector<std::string>> r;
  std::vector<std::string> fila;
  std::string campo;
  bool comillas = false, hay = false;
  size_t i = texto.compare(0, 3, kBom) == 0 ? 3 : 0;
  for (; i < texto.size(); ++i) {
    const char ch = texto[i];
    if (comillas) {
      if (ch == '"' && i + 1 < texto.size() && texto[i + 1] == '"') {
        campo += '"';
        ++i;
      } else if (ch == '"') {
        comillas = false;
      } else {
        campo += ch;
      }
    } else if (ch == '"') {
      comillas = hay = true;
    } else if (ch == ',') {
      fila.push_back(campo);
      campo.clear();
      hay = true;
    } else if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      if (hay || !campo.empty()) fila.push_back(campo);
      r.push_back(fila);
      fila.clear();
      campo.clear();
      hay = false;
    } else {
      campo += ch;
      hay = true;
    }
  }
  if (hay || !campo.empty()) fila.push_back(campo);
  if (!fila.empty()) r.push_back(fila);
  return r;
}

QString Html(const std::string& s) { return Q(s).toHtmlEscaped().replace("\r\n", "<br>"); }

QString HtmlDeConstancia(const TConstancia& c) {
  const TTotales t = Totales(c);
  QString h = "<h2>Constancia de transmisión</h2><table cellspacing='0' cellpadding='2'>";
  const std::pair<std::string, std::string> datos[] = {
      {"Estación", c.estacion},
      {"Días", Dias(c)},
      {"Margen", std::to_string(c.margen) + " segundos"},
      {"Generada", FormatDateTime(kFormatoFecha, c.generada)},
      {"Programa", Programa()},
      {"Estado", Estado(c)}};
  for (const auto& [k, v] : datos)
    h += "<tr><td><b>" + Html(k) + ":</b></td><td>" + Html(v) + "</td></tr>";
  h += "</table><p></p><table border='1' cellspacing='0' cellpadding='2' width='100%'><thead><tr>";
  for (const auto& col : kColumnas) h += "<th bgcolor='#d2d2d2'>" + Html(col) + "</th>";
  h += "</tr></thead>";
  for (const auto& f : c.filas) {
    // The hash in two halves, so the column stays narrow enough for the page.
    const std::string sha =
        f.sha256.size() == 64 ? f.sha256.substr(0, 32) + "\r\n" + f.sha256.substr(32) : f.sha256;
    const std::string celdas[] = {FormatDateTime(kFormatoFecha, f.fecha),
                                  f.clave,
                                  f.descripcion,
                                  f.titulo,
                                  DuracionAire(f),
                                  f.archivo,
                                  Segundos(f.duracionReal),
                                  sha,
                                  f.resultado};
    h += "<tr>";
    for (size_t i = 0; i < std::size(celdas); ++i)
      h += (i == kColSha ? "<td><tt>" : "<td>") + Html(celdas[i]) +
           (i == kColSha ? "</tt></td>" : "</td>");
    h += "</tr>";
  }
  h += "</table><p><b>Fidentes generados:</b> " + QString::number(t.escritos) +
       "<br><b>Filas con error:</b> " + QString::number(t.fallidos) + "</p>";
  if (!t.porDescripcion.empty()) {
    h += "<p><b>Fidentes por descripción</b></p><table border='1' cellspacing='0' "
         "cellpadding='2'>";
    for (const auto& [d, n] : t.porDescripcion)
      h += "<tr><td>" + Html(d.empty() ? "(sin descripción)" : d) + "</td><td align='right'>" +
           QString::number(n) + "</td></tr>";
    h += "</table>";
  }
  return h;
}

bool EscribirPdf(const TConstancia& c, const std::string& ruta, std::string& error) {
  QSaveFile archivo(Ruta(ruta));
  if (!archivo.open(QIODevice::WriteOnly)) {
    error = "No se pudo crear el archivo " + ruta + ": " + archivo.errorString().toStdString();
    return false;
  }
  {
    QPdfWriter pdf(&archivo);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(Q("Constancia de transmisión - " + c.estacion));
    pdf.setCreator(Q(Programa()));

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&pdf);
    QFont letra("DejaVu Sans");
    letra.setPointSizeF(7);
    doc.setDefaultFont(letra);
    doc.setHtml(HtmlDeConstancia(c));

    const QRect cuerpo = pdf.pageLayout().paintRectPixels(pdf.resolution());
    const double pie = QFontMetricsF(letra, &pdf).height() * 2.5;
    const QSizeF pagina(cuerpo.width(), cuerpo.height() - pie);
    doc.setPageSize(pagina);
    const int paginas = doc.pageCount();
    QPainter p;
    if (!p.begin(&pdf)) {
      error = "No se pudo escribir el archivo " + ruta + ".";
      archivo.cancelWriting();
      return false;
    }
    for (int i = 0; i < paginas; ++i) {
      if (i > 0) pdf.newPage();
      p.save();
      p.setClipRect(QRectF(QPointF(0, 0), pagina));
      p.translate(0, -i * pagina.height());
      QAbstractTextDocumentLayout::PaintContext ctx;
      ctx.clip = QRectF(0, i * pagina.height(), pagina.width(), pagina.height());
      doc.documentLayout()->draw(&p, ctx);
      p.restore();
      p.setFont(letra);
      p.drawText(QRectF(0, pagina.height(), pagina.width(), pie), Qt::AlignCenter,
                 Q("Página " + std::to_string(i + 1) + " de " + std::to_string(paginas)));
    }
    p.end();
  }
  if (!archivo.commit()) {
    error = "No se pudo escribir el archivo " + ruta + ": " + archivo.errorString().toStdString();
    return false;
  }
  return true;
}

bool EscribirTexto(const std::string& ruta, const std::string& texto, std::string& error) {
  QSaveFile archivo(Ruta(ruta));
  if (!archivo.open(QIODevice::WriteOnly) ||
      archivo.write(texto.data(), static_cast<qint64>(texto.size())) !=
          static_cast<qint64>(texto.size()) ||
      !archivo.commit()) {
    error = "No se pudo escribir el archivo " + ruta + ": " + archivo.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace

std::string NombreDeConstancia(const std::string& estacion, TDateTime generada) {
  // As in the proofs' names: a "/" cannot send the file elsewhere.
  return "Constancia_" + ReplaceAll(estacion, "/", "-") + "_" +
         FormatDateTime("yyyymmdd_HHnnss", generada);
}

std::string CsvDeConstancia(const TConstancia& c) {
  std::string r = kBom + Linea(kColumnas);
  for (const auto& f : c.filas)
    r += Linea({FormatDateTime(kFormatoFecha, f.fecha), Texto(f.clave), Texto(f.descripcion),
                Texto(f.titulo), DuracionAire(f), f.archivo, Segundos(f.duracionReal), f.sha256,
                Texto(f.resultado)});
  const TTotales t = Totales(c);
  r += "\r\n";
  r += Linea({"Constancia de transmisión"});
  r += Linea({"Estación", Texto(c.estacion)});
  r += Linea({"Días", Dias(c)});
  r += Linea({"Margen (segundos)", std::to_string(c.margen)});
  r += Linea({"Generada", FormatDateTime(kFormatoFecha, c.generada)});
  r += Linea({"Programa", Programa()});
  r += Linea({"Estado", Estado(c)});
  r += Linea({"Fidentes generados", std::to_string(t.escritos)});
  r += Linea({"Filas con error", std::to_string(t.fallidos)});
  r += Linea({"Fidentes por descripción"});
  for (const auto& [d, n] : t.porDescripcion) r += Linea({Texto(d), std::to_string(n)});
  return r;
}

bool EscribirConstancia(const TConstancia& c, const std::string& carpeta,
                        std::vector<std::string>& archivos, std::string& error) {
  archivos.clear();
  const std::string base = IncluyeSeparador(carpeta) + NombreDeConstancia(c.estacion, c.generada);
  if (!EscribirTexto(base + ".csv", CsvDeConstancia(c), error)) return false;
  archivos.push_back(base + ".csv");
  if (!EscribirPdf(c, base + ".pdf", error)) return false;
  archivos.push_back(base + ".pdf");
  return true;
}

std::string Sha256DeArchivo(const std::string& ruta) {
  QFile f(Ruta(ruta));
  if (!f.open(QIODevice::ReadOnly)) return "";
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return "";
  return h.result().toHex().toStdString();
}

bool VerificarConstancia(const std::string& rutaCsv, std::vector<TVerificacionFidente>& r,
                         std::string& error) {
  r.clear();
  QFile f(Ruta(rutaCsv));
  if (!f.open(QIODevice::ReadOnly)) {
    error = "No se pudo leer el archivo " + rutaCsv + ": " + f.errorString().toStdString();
    return false;
  }
  const QByteArray datos = f.readAll();
  const auto filas = LeerCsv(datos.toStdString());
  if (filas.empty() || filas[0] != kColumnas) {
    error = "El archivo " + rutaCsv + " no es una constancia de fidentes.";
    return false;
  }
  const std::string carpeta = ExtraeCarpeta(rutaCsv);
  for (size_t i = 1; i < filas.size() && !filas[i].empty(); ++i) {
    const auto& fila = filas[i];
    if (fila.size() != kColumnas.size()) {
      error = "El archivo " + rutaCsv + " está dañado (renglón " + std::to_string(i + 1) + ").";
      return false;
    }
    if (fila[kColResultado] != "OK" || fila[kColArchivo].empty()) continue;
    // Only proofs of the certificate's own folder: a name cannot point elsewhere.
    const std::string nombre = fila[kColArchivo];
    TVerificacionFidente v{nombre, "OK"};
    const std::string hash =
        nombre.find('/') == std::string::npos ? Sha256DeArchivo(carpeta + nombre) : std::string();
    if (hash.empty())
      v.estado = "falta";
    else if (hash != fila[kColSha])
      v.estado = "modificado";
    r.push_back(v);
  }
  return true;
}
