#pragma once
// The logger's recordings: which hourly .m4a file holds a moment, where it begins, and the
// cutting of proofs out of them.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/NvoFechas.h"
#include "proofs/NombresGrabacion.h"

// The recording of `carpeta` + "YYYY MM" (sub-folders too) that holds `momento`; empty when
// none. When the month folder is missing, `inicio` and `archivos` are left as they were.
std::string BuscaGrabacion(const std::string& carpeta, TDateTime momento, TDateTime& inicio,
                           int& archivos);

// Opens the player window on a recording: its path, its start moment and the whole seconds
// from that start to the moment sought. Returns once the window has closed.
using TMostrarGrabacion =
    std::function<void(const std::string& ruta, TDateTime inicio, int segundoInicial)>;

// Finds the recording of `momento` and hands it to `mostrar`; an empty folder or no recording
// is reported in an error box. True when the window was shown.
bool MuestraGrabacion(const std::string& carpeta, TDateTime momento,
                      const TMostrarGrabacion& mostrar);

// ---- Proof cutter ----

class TIniFile;

// Length in seconds of an audio file, read by a short-lived player on the no-sound device;
// `error` receives the player's error text (empty when the file opened).
double DuracionArchivo(const std::string& ruta, std::string& error);

// The bundled cutting tool, the INI's default: beside the program in the build tree, in the
// program's private folder (lib/fidentes/) when installed.
std::string Mp4BoxIncluido();

// Cuts the air of one item plus `margen` seconds before and after it out of the logger
// recordings of `carpeta`, joining the start and end recordings when they differ, with the
// tool and parameter templates of the INI section "MP4BOX". `duracionAire` is the aired length
// as a day count, `inicio` the item's start. `rutaFidente` comes in with any extension and goes
// out with the start recording's. Problems are added once each to `errores`; true when
// `errores` holds no line afterwards (callers may share the list between cuts). A negative
// margin is refused. The proof is written under a private name beside it and renamed over an
// earlier one only once checked: one whose audio, read from its packets, falls short of the
// stretch by more than a frame is not kept and is reported with the seconds it holds; so is a
// stretch that a join would fill with a later recording because the start recording stops
// before the next one begins. A failed cut leaves an earlier proof as it was. The batch's
// "Cancelar" ends a running cutting tool.
// When the INI names this program's own cutting tool with the default templates, the cut runs in
// this process with the tool's code (same packets, no process started, and a crossing stretch
// reads only the two pieces it takes).
bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio);

// What the cuts of one batch share: the month folders' recordings, their lengths and the
// recordings kept open for cutting. Files that change on disk are read again. One thread at a
// time.
class TSesionDeCortes {
 public:
  TSesionDeCortes();
  ~TSesionDeCortes();
  TSesionDeCortes(const TSesionDeCortes&) = delete;
  TSesionDeCortes& operator=(const TSesionDeCortes&) = delete;
  struct TDatos;
  std::unique_ptr<TDatos> datos;
};

// The same with the "MP4BOX" settings of `ini`; the one above uses the program's INI file. A
// batch passes its `sesion` to every cut.
bool CortaFidente(TIniFile& ini, const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes* sesion = nullptr);
bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes& sesion);
