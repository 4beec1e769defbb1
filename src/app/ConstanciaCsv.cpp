/*
 * Builds transmission certificates as CSV and reads them back. EmitirCsv writes a header with a
 * BOM, one line per report row and a summary block, and passes each line to a string or a
 * TArchivoNuevo. The small formatters are shared with the reader, so written and compared texts
 * come out the same. TFidentesCertificados::Leer collects the written rows of the whole
 * certificates in a folder, keyed by file name. Avala answers whether a proof file with a given
 * time, air duration, margin and clock correction is already backed by one, checking its SHA-256
 * last.
 */
#include "app/ConstanciaCsv.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>

#include "app/VerificarConstancia.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarFidente.h"

namespace fid::app {

namespace {

const char* const kBom = "\xEF\xBB\xBF";
const std::vector<std::string> kColumnas = {"Fecha y hora",
                                            "Clave",
                                            "Descripción",
                                            "Título",
                                            "Duración al aire (s)",
                                            "Archivo",
                                            "Duración del fidente (s)",
                                            "SHA-256",
                                            "Resultado"};
// After "Resultado" when the batch checked its audio; a certificate without the check keeps
// exactly the columns above, which stored certificates and users' scripts read.
const std::vector<std::string> kColumnasComprobacion = {"Comprobación", "Desfase (s)",
                                                        "Coincidencia", "Corrección (s)"};

// Converts a path to a QString with Qt's file-name encoding.
QString Ruta(const std::string& s) { return QFile::decodeName(s.c_str()); }

std::string Texto(const std::string& s) { return TextoCsv(s); }
std::string Linea(const std::vector<std::string>& celdas) { return LineaCsv(celdas); }

// The CSV line by line, so that a long batch is written without holding the whole text.
template <class F>
void EmitirCsv(const TConstancia& c, F&& salida) {
  // The BOM goes only before the header line.
  salida(kBom + Linea(Columnas(c.comprobada, c.cliente)));
  std::vector<std::string> celdas;
  for (const auto& f : c.filas) {
    celdas.clear();
    // A client certificate spans stations, so each row starts with its station.
    if (c.cliente) celdas.push_back(Texto(f.estacion));
    celdas.insert(celdas.end(), {FormatDateTime(kFormatoFecha, f.fecha),
              Texto(f.clave),
              Texto(f.descripcion),
              Texto(f.titulo),
              DuracionAire(f),
              f.archivo,
              Segundos(f.duracionReal),
              f.sha256,
              Texto(f.resultado)});
    if (c.comprobada)
      celdas.insert(celdas.end(),
                    {Texto(f.comprobacion), Desfase(f), Coincidencia(f), Correccion(c, f)});
    salida(Linea(celdas));
  }
  const TTotales t = Totales(c);
  // A blank line separates the rows from the summary. Leer's row loop ends at the first line whose
  // cell count differs from the header's.
  salida("\r\n");
  salida(Linea({"Constancia de transmisión"}));
  if (c.cliente) {
    salida(Linea({"Clave", Texto(c.clave)}));
    salida(Linea({"Estaciones", Texto(c.estacion)}));
  } else {
    salida(Linea({"Estación", Texto(c.estacion)}));
  }
  salida(Linea({"Días", Dias(c)}));
  salida(Linea({"Margen (segundos)", std::to_string(c.margen)}));
  salida(Linea({"Generada", FormatDateTime(kFormatoFecha, c.generada)}));
  salida(Linea({"Programa", Programa()}));
  salida(Linea({"Estado", Estado(c)}));
  if (c.comprobada) {
    salida(Linea({"Comprobación de audio", Comprobacion(c)}));
    if (!c.lineaReloj.empty()) salida(Linea({"Reloj del grabador", Texto(c.lineaReloj)}));
  }
  // Leer takes a certificate as whole only when this line is present.
  salida(Linea({"Fidentes generados", std::to_string(t.escritos)}));
  salida(Linea({"Filas con error", std::to_string(t.fallidos)}));
  if (c.comprobada) salida(Linea({"Fidentes verificados", std::to_string(t.verificados)}));
  salida(Linea({"Fidentes por descripción"}));
  for (const auto& [d, n] : t.porDescripcion) salida(Linea({Texto(d), std::to_string(n)}));
}

}  // namespace

std::string TextoCsv(const std::string& s) {
  // A cell starting with =, +, -, @, tab or CR gets a leading apostrophe so that a spreadsheet
  // shows it as text; "-5" becomes "'-5".
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) return "'" + s;
  return s;
}

std::string LineaCsv(const std::vector<std::string>& celdas) {
  std::string r;
  for (size_t i = 0; i < celdas.size(); ++i) {
    const std::string& c = celdas[i];
    r += i ? "," : "";
    // A cell holding a comma, quote, CR or LF is quoted, with inner quotes doubled: a"b,c becomes
    // "a""b,c".
    r += c.find_first_of(",\"\r\n") == std::string::npos
             ? c
             : "\"" + ReplaceAll(c, "\"", "\"\"") + "\"";
  }
  return r + "\r\n";
}

std::vector<std::string> Columnas(bool comprobada, bool cliente) {
  std::vector<std::string> r = kColumnas;
  // Station comes first for client certificates, and the audio check's four columns go at the end.
  if (cliente) r.insert(r.begin(), "Estación");
  if (comprobada) r.insert(r.end(), kColumnasComprobacion.begin(), kColumnasComprobacion.end());
  return r;
}

std::string Segundos(double s) {
  // A negative duration means unknown and leaves the cell empty.
  if (s < 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

std::string DuracionAire(const TFilaConstancia& f) {
  // durAire is a fraction of a day: 0.0003472 days gives 30.00 s.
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
  // A file that already existed counts as written, like a new one.
  return resultado == kResultadoOk || resultado == kYaExistia;
}

bool Escrito(const TFilaConstancia& f) { return EsEscrito(f.resultado) && !f.archivo.empty(); }

std::string Milesimas(double s) {
  // Rounded first, so a tiny negative value prints as 0.000 rather than -0.000: -0.0004 rounds to
  // -0, which equals 0.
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
  // The correction cell is filled only when the clock was corrected.
  return c.relojCorregido ? Milesimas(f.correccion) : "";
}

std::string Comprobacion(const TConstancia& c) {
  return c.relojCorregido ? "Sí, con el reloj del grabador corregido" : "Sí";
}

// Every row counts either as written or as failed; the description tally covers written rows only.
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

std::string CsvDeConstancia(const TConstancia& c) {
  std::string r;
  EmitirCsv(c, [&r](const std::string& linea) { r += linea; });
  return r;
}

void EscribirCsvDeConstancia(const TConstancia& c, fid::common::TArchivoNuevo& archivo) {
  // Same lines as CsvDeConstancia, written to the file as they are made.
  EmitirCsv(c, [&archivo](const std::string& linea) { archivo.Escribir(linea); });
}

void TFidentesCertificados::Leer(const std::string& carpeta) {
  // The rows are rebuilt from scratch on each call.
  filas_.clear();
  QDir dir(Ruta(carpeta));
  for (const QString& nombre : dir.entryList({"Constancia_*.csv"}, QDir::Files | QDir::Hidden)) {
    const std::string ruta = IncluyeSeparador(carpeta) + QFile::encodeName(nombre).toStdString();
    // Only a certificate of the folder itself, never through a link; nothing waits on a FIFO.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A name that cannot be opened is skipped.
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
    // Only a header equal to the certificate columns, with or without the audio check, is read;
    // anything else adds no rows.
    if (lector.Siguiente(fila, linea) && (fila == Columnas(true) || fila == Columnas(false))) {
      const size_t columnas = fila.size();
      while (lector.Siguiente(fila, linea) && fila.size() == columnas) {
        // Only written rows with a file are kept.
        if (!EsEscrito(fila[kColResultado]) || fila[kColArchivo].empty()) continue;
        // Keeps the time, the air duration, an empty margin filled in below, the correction when
        // the certificate has the check's thirteen columns, and the hash.
        leidas.push_back({fila[kColArchivo],
                          {fila[0], fila[4], "", columnas > 12 ? fila[12] : "", fila[kColSha]}});
      }
      // The data after the rows: the margin, and the totals that only a whole one has.
      do {
        // The do-while starts with the line that ended the row loop, so no summary line is lost.
        if (fila.size() == 2 && fila[0] == "Margen (segundos)") margen = fila[1];
        if (fila.size() == 2 && fila[0] == "Fidentes generados") entera = true;
      } while (lector.Siguiente(fila, linea));
    }
    ::close(fd);
    // A certificate without the totals, with a read error, or for which the reader reports Largo
    // adds nothing.
    if (!entera || lector.Errno() != 0 || lector.Largo()) continue;
    for (auto& [archivo, f] : leidas) {
      f.margen = margen;
      // filas_ can hold several rows under one file name.
      filas_.emplace(archivo, f);
    }
  }
}

bool TFidentesCertificados::Avala(const std::string& ruta, TDateTime fecha, TDateTime durAire,
                                  int margen, double correccion) const {
  // Rows are looked up by ExtraeNombre of the path.
  const auto [desde, hasta] = filas_.equal_range(ExtraeNombre(ruta));
  if (desde == hasta) return false;
  TFilaConstancia f;
  // The writer's own formatters turn the arguments into certificate texts, so equal values compare
  // equal; a non-positive durAire gives an empty duration, as a row without one was written.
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
    // The file is hashed at most once, and only after some row's texts match.
    if (sha.empty()) {
      struct stat st {};
      // A link or a non-regular file at the path is never backed.
      if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      sha = Sha256DeArchivo(ruta);
      if (sha.empty()) return false;
    }
    // The first row with matching texts and the same hash backs the file; otherwise the remaining
    // rows are tried.
    if (c.sha256 == sha) return true;
  }
  return false;
}

}  // namespace fid::app
