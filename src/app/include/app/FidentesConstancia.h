#pragma once
// The certificate of a batch of proofs ("constancia"): one PDF to read and one CSV to check,
// beside the proofs, with the SHA-256 of every proof so that a later change shows. Its CSV is
// in app/ConstanciaCsv.h, its PDF in app/ConstanciaPdf.h, its check in
// app/VerificarConstancia.h.
#include <functional>
#include <string>
#include <vector>

#include "app/FirmaDeConstancia.h"
#include "common/NvoFechas.h"

// A row's result when its proof was cut, and when it was already in the folder and passed the
// check (a re-run that skips existing proofs): both are written proofs.
inline constexpr char kResultadoOk[] = "OK";
inline constexpr char kYaExistia[] = "ya existía";

struct TFilaConstancia {
  std::string estacion;  // a client's certificate only: the station that aired the row
  TDateTime fecha = 0;
  std::string clave, descripcion, titulo;
  bool tieneDuracion = false;
  TDateTime durAire = 0;     // day count
  // The proof's file name, without folder (a client's certificate: its path in the package,
  // "fidentes/<station>/<name>"); empty when none was written.
  std::string archivo;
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
  std::string estacion;  // as in the proofs' names; a client's: the stations, comma-separated
  // A client's certificate (the advertiser's package): rows of several stations, each with its
  // station first, and the client's key in the data after them.
  bool cliente = false;
  std::string clave;
  std::string nombre;  // the files' name without extension; empty: NombreDeConstancia(...)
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
  // For the PDF of a signed certificate: the key's fingerprint, and the stamp's time and
  // authority ("AAAA-MM-DD HH:MM:SS UTC (TSA)") when it has one. Never in the CSV.
  std::string huellaFirma, sello;
};

// "Constancia_" + broadcaster + "_" + yyyymmdd_HHnnss, without extension.
std::string NombreDeConstancia(const std::string& estacion, TDateTime generada);

// Steps done of the total while a certificate is written: each row is measured, then drawn.
using TAvanceConstancia = std::function<void(int hecho, int total)>;

// Writes the CSV and the PDF into `carpeta` as one certificate: both appear whole or neither
// does. Named NombreDeConstancia(...) + ".csv"/".pdf", with "_2", "_3", ... added when either
// file of that name exists; an existing file is never replaced, not even by another process
// writing at the same moment. `archivos` receives the two paths written, CSV first. False with
// a Spanish message that says why in `error`, and nothing of it left in the folder. Progress
// goes to `avance` when given, else to the shared progress window (or the console).
// With a `firmante` that has a key, the CSV's signature (CSV name + ".sig") and its time stamp
// (+ ".tsr", when the authority gave one) appear with them, and the PDF names the key and the
// stamp; `firma` tells what was signed and stamped. `archivos` lists them too.
bool EscribirConstancia(const TConstancia& c, const std::string& carpeta,
                        std::vector<std::string>& archivos, std::string& error,
                        const TAvanceConstancia& avance = nullptr,
                        const fid::app::TFirmante* firmante = nullptr,
                        fid::app::TFirmaHecha* firma = nullptr);

// Removes, in `carpeta`, the hidden files of certificates a killed batch was writing
// (".Constancia_XXXXXXXX.tmp"); the number removed. Only for a batch that holds the folder
// (TBloqueoDeCarpeta): no other batch can be writing one there.
int LimpiarConstanciasTemporales(const std::string& carpeta);
