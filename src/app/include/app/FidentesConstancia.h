#pragma once
// The certificate of a batch of proofs ("constancia"): one PDF to read and one CSV to check,
// beside the proofs, with the SHA-256 of every proof so that a later change shows.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/NvoFechas.h"

// A row's result when its proof was cut, and when it was already in the folder and passed the
// check (a re-run that skips existing proofs): both are written proofs.
inline constexpr char kResultadoOk[] = "OK";
inline constexpr char kYaExistia[] = "ya existía";

struct TFilaConstancia {
  TDateTime fecha = 0;
  std::string clave, descripcion, titulo;
  bool tieneDuracion = false;
  TDateTime durAire = 0;     // day count
  std::string archivo;       // the proof's file name, without folder; empty when none was written
  double duracionReal = -1;  // seconds of audio the proof holds; negative when unknown
  std::string sha256;        // lower-case hex; empty when no proof was written
  std::string resultado;     // "OK", "ya existía" or the error text the report gave the row
  // The audio check, when the batch ran it: state ("Verificado", ...), offset in seconds,
  // score 0-100, and the seconds the cut was moved by the clock correction (0 when none).
  std::string comprobacion;
  double desfase = 0;
  int coincidencia = 0;
  double correccion = 0;
};

struct TConstancia {
  std::string estacion;  // as in the proofs' names
  TDateTime desde = 0, hasta = 0;
  int margen = 0;
  TDateTime generada = 0;  // when the batch started
  bool cancelada = false;
  // The batch checked its rows' audio: the check's columns are written, and the clock line
  // when there is one.
  bool comprobada = false;
  bool relojCorregido = false;
  std::string lineaReloj;
  std::vector<TFilaConstancia> filas;  // in batch order
};

// "Constancia_" + broadcaster + "_" + yyyymmdd_HHnnss, without extension.
std::string NombreDeConstancia(const std::string& estacion, TDateTime generada);

// The CSV text: UTF-8 with a byte-order mark, a header line, one line per row, the batch's data
// and the totals. The audio check's columns, lines and count only when `comprobada`: a batch
// without the check writes exactly the columns of before.
std::string CsvDeConstancia(const TConstancia& c);

// Steps done of the total while a certificate is written: each row is measured, then drawn.
using TAvanceConstancia = std::function<void(int hecho, int total)>;

// Writes the CSV and the PDF into `carpeta` as one certificate: both appear whole or neither
// does. Named NombreDeConstancia(...) + ".csv"/".pdf", with "_2", "_3", ... added when either
// file of that name exists; an existing file is never replaced, not even by another process
// writing at the same moment. `archivos` receives the two paths written, CSV first. False with
// a Spanish message that says why in `error`, and nothing of it left in the folder. Progress
// goes to `avance` when given, else to the shared progress window (or the console).
bool EscribirConstancia(const TConstancia& c, const std::string& carpeta,
                        std::vector<std::string>& archivos, std::string& error,
                        const TAvanceConstancia& avance = nullptr);

// Removes, in `carpeta`, the hidden files of certificates a killed batch was writing
// (".Constancia_XXXXXXXX.tmp"); the number removed. Only for a batch that holds the folder
// (TBloqueoDeCarpeta): no other batch can be writing one there.
int LimpiarConstanciasTemporales(const std::string& carpeta);

// SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
std::string Sha256DeArchivo(const std::string& ruta);

struct TVerificacionFidente {
  std::string archivo;
  std::string estado;  // "OK", "modificado" or "falta"
};

// Checks every proof that the certificate says was written, in the certificate's folder.
// False with `error` when the file is not a certificate, or not a whole one: its totals
// must be there and agree with its rows. Reads both forms, with the audio check's columns
// (then "Fidentes verificados" must agree too) and without them.
// A proof is a regular file of that folder itself: a name with a folder in it, a link (even
// to a file of the folder), a FIFO, a folder or anything but a regular file is "falta".
// Two rows naming one proof are refused too ("La fila N repite el fidente de la fila M.", N and
// M the lines the rows start on, the header's being 1), with `filaRepetida` set when given.
// Each proof is read once, after the whole certificate was read and found consistent; memory
// grows with the rows written, not with the file's text.
bool VerificarConstancia(const std::string& rutaCsv, std::vector<TVerificacionFidente>& r,
                         std::string& error, bool* filaRepetida = nullptr);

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
