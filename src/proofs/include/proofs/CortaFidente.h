#pragma once
// Cutting a proof: the procedure on top of the cutter (plan, check the sources, cut, check the
// proof), over the recording lookup, the external tool, the cutting session and the in-process
// cut.
#include <string>
#include <vector>

#include "common/NvoFechas.h"
#include "proofs/SesionDeCortes.h"

class TIniFile;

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
// "Cancelar" ends a running cut, by the tool or in this process, within a fraction of a second
// and leaves neither the proof nor its private file.
// When the INI names this program's own cutting tool with the default templates, the cut runs in
// this process with the tool's code (same packets, no process started, and a crossing stretch
// reads only the two pieces it takes).
bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio);

// The same with the "MP4BOX" settings of `ini`; the one above uses the program's INI file. A
// batch passes its `sesion` to every cut.
bool CortaFidente(TIniFile& ini, const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes* sesion = nullptr, bool* igual = nullptr);
// With `igual` given, a proof already at `rutaFidente` that holds the very bytes of the new
// cut (the cut of one stretch of one recording is always the same) is left as it is, the new
// cut dropped, and `*igual` turns true; any other file there is replaced as usual.
bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes& sesion, bool* igual = nullptr);
