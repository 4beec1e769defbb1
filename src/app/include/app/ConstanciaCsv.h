#pragma once
// The certificate's CSV: its columns and cell texts (which the PDF shows too), the text
// written, the streaming reader, and the reading of a folder's certificates for a re-run.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "app/FidentesConstancia.h"

namespace fid::common {
class TArchivoNuevo;
}

namespace fid::app {

inline constexpr char kFormatoFecha[] = "dd/mm/yyyy hh:nn:ss";
// Columns of a station's certificate; a client's has "Estación" first and the others one
// place further.
inline constexpr int kColArchivo = 5, kColSha = 7, kColResultado = 8;
// After "Resultado" when the batch checked its audio.
inline constexpr int kColComprobacion = 9;

// The header's columns: those of a batch without the audio check, which stored certificates
// and users' scripts read, and the check's four after them when `comprobada`; with `cliente`,
// "Estación" before them all.
std::vector<std::string> Columnas(bool comprobada, bool cliente = false);

// The program's CSV files (certificates, audits): a text that a spreadsheet would take for a
// formula kept as text, and one line of cells quoted as RFC 4180 asks, ending in CR LF.
std::string TextoCsv(const std::string& s);
std::string LineaCsv(const std::vector<std::string>& celdas);

// The cells' texts, as the CSV and the PDF show them.
std::string Segundos(double s);  // "12.34"; empty when negative (unknown)
std::string DuracionAire(const TFilaConstancia& f);
std::string Programa();  // the product and its version
std::string Dias(const TConstancia& c);
std::string Estado(const TConstancia& c);
// A row's result that means its proof is in the folder ("OK", "ya existía").
bool EsEscrito(const std::string& resultado);
bool Escrito(const TFilaConstancia& f);
// Seconds to the millisecond; a value that rounds to zero is "0.000", never "-0.000".
std::string Milesimas(double s);
std::string Desfase(const TFilaConstancia& f);
std::string Coincidencia(const TFilaConstancia& f);
std::string Correccion(const TConstancia& c, const TFilaConstancia& f);
std::string Comprobacion(const TConstancia& c);

struct TTotales {
  int escritos = 0, fallidos = 0, verificados = 0;
  std::map<std::string, int> porDescripcion;
};
TTotales Totales(const TConstancia& c);

// The CSV text: UTF-8 with a byte-order mark, a header line, one line per row, the batch's data
// and the totals. The audio check's columns, lines and count only when `comprobada`: a batch
// without the check writes exactly the columns of before.
std::string CsvDeConstancia(const TConstancia& c);
// The same text into `archivo`, line by line, so that a long batch is written without holding
// the whole text; the file's Error() tells whether it was all written.
void EscribirCsvDeConstancia(const TConstancia& c, fid::common::TArchivoNuevo& archivo);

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

// The proofs that the certificates of a folder list as written, for a batch run again there
// with --omitir-existentes: a proof in place is kept without a new cut when one of them lists
// it for the same row (air time, aired length, margin and the clock's correction) with the hash
// the file has now. Certificates that cannot be read, or are not whole, vouch for nothing.
class TFidentesCertificados {
 public:
  void Leer(const std::string& carpeta);  // every "Constancia_*.csv" there
  bool Avala(const std::string& ruta, TDateTime fecha, TDateTime durAire, int margen,
             double correccion) const;

 private:
  struct TFila {
    std::string fecha, durAire, margen, correccion, sha256;
  };
  std::multimap<std::string, TFila> filas_;  // by the proof's name
};

}  // namespace fid::app
