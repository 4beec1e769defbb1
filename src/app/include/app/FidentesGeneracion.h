#pragma once
// "Generar archivos": one proof per selected shown row into a folder the user chooses, every
// problem collected and reported once at the end. Shared by the window and the command line.
#include <functional>
#include <string>
#include <vector>

#include "common/NvoFechas.h"
#include "common/NvoMapaDeRutas.h"
#include "comprobacion/ComprobarFidente.h"

struct TConstancia;

struct TFilaFidente {
  TDateTime fecha = 0;
  bool tieneDuracion = false;  // a report row may have neither end nor nominal length
  TDateTime durAire = 0;
  bool seleccionado = false;
  std::string clave, descripcion, titulo;  // for the certificate
  // The aired file as the automation's computer names it (the report's Archivo).
  std::string archivo = "";
};

struct TPeticionGeneracion {
  bool listaVacia = true;
  std::vector<TFilaFidente> filas;  // the rows shown, in their order
  std::string nombreEstacion;
  std::string rutaAuralog;
  std::string rutaGuardar;
  // Asks for the output folder starting at `inicial`; false when the user cancels.
  std::function<bool(const std::string& inicial, std::string& elegida)> elegirCarpeta;
  // When elegirCarpeta gave no folder: why, when it was not the user's choice (a folder that
  // cannot be made); empty or unset: the user cancelled.
  std::function<std::string()> motivoSinCarpeta;
  std::function<void(const std::string& carpeta)> guardarCarpeta;
  std::function<int()> segundos;  // read again for every row
  // The certificate of the batch beside the proofs, with the days asked for its header.
  bool constancia = false;
  TDateTime desde = 0, hasta = 0;
  // The audio check of every row: the aired file (Archivo, through `rutas`) sought in the
  // recordings `busqueda` seconds either side of the report's start. With `corregirReloj` each
  // proof is cut where the air holds it: the row's own offset when verified, else the median
  // offset of its recording's verified rows.
  bool comprobar = false;
  bool corregirReloj = false;
  double busqueda = 120;
  int minimoAlAire = kMinimoAlAirePorOmision;  // percent of a spot heard to verify it
  TMapaDeRutas rutas;
  // A row whose proof is already in the folder and is that row's very cut (an earlier
  // certificate there lists it with its hash, or a new cut gives its bytes) keeps it; it counts
  // as written, "ya existía" in the certificate.
  bool omitirExistentes = false;
  // Seconds to wait for another batch writing into the same folder; negative: the setting
  // ([CONFIG] EsperaBloqueo).
  int esperaBloqueo = -1;
  // When set, the certificate's rows and data go here instead of a certificate into the folder
  // (a client's package gathers those of several stations into one).
  TConstancia* recogerConstancia = nullptr;
  // Told of each proof as soon as it is written (or kept), with its path.
  std::function<void(const std::string& ruta)> alEscribirFidente;
  // Told once when the batch starts waiting for the folder (the command line writes it to
  // standard error; the window shows the wait in its progress window).
  std::function<void(const std::string& aviso)> avisoEspera;
};

// A checked row, for the final report and the certificate.
struct TFilaComprobada {
  TDateTime fecha = 0;
  std::string descripcion;
  TResultadoComprobacion comprobacion;
  double correccion = 0;  // seconds the cut was moved (with correction on)
};

struct TResultadoGeneracion {
  std::vector<std::string> errores;
  std::string carpeta;
  int generados = 0;
  bool cancelado = false;
  std::vector<std::string> constancia;       // the certificate's files, when written
  // The certificate's signature and stamp (TFirmaHecha::Lineas); empty when not signed.
  std::vector<std::string> lineasFirma;
  std::vector<TFilaComprobada> comprobadas;  // with the check on: every row cut, in order
  // "El reloj del grabador difiere en X s ..." when the verified rows put it more than one
  // second off; empty otherwise.
  std::string lineaReloj;
  // A checked row whose air did not hold its spot whole: neither "Verificado" nor
  // "Sin referencia" ("Incompleto" and "Sin grabación" fail it too).
  bool ComprobacionFallida() const;
  // "Ocurrieron los siguientes errores:" and the lines, or the folder; then the clock line and
  // the rows not verified with their state (the first hundred); then the certificate.
  std::string Informe() const;
};

// The proof's file: folder + broadcaster name + "_" + yyyymmdd_HHnnss + ".m4a"; a "/" in
// the name cannot send the file elsewhere.
std::string RutaFidente(const std::string& carpeta, const std::string& estacion, TDateTime fecha);

// The batch's rows from records of the spot list (0-based, in the order given).
class TDataSet;
std::vector<TFilaFidente> FilasDeFidentes(TDataSet& reporte, const std::vector<int>& filas);

TResultadoGeneracion GenerarFidentes(const TPeticionGeneracion& p);
