#pragma once
// The logger's recording names: the start moment each one carries, and which of a month's
// recordings holds a moment. Plain text and arithmetic, apart from the log of skipped names.
#include <stdexcept>
#include <string>

#include "common/NvoFechas.h"

// A recording name that does not read as a start moment.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole milliseconds of a moment, rounded to the nearest.
long long MsEnteros(TDateTime t);

// State of one lookup; lives only while BuscaGrabacion walks the month folder.
struct TBusquedaGrabacion {
  TDateTime momento = 0;      // the moment sought
  TDateTime mejorInicio = 0;  // start of the best candidate so far; 0 while there is none
  std::string mejorRuta;      // empty while there is none
  int archivos = 0;           // .m4a files visited

  // The per-file step: counts the file and keeps it when it began in the moment's clock hour,
  // at or before the moment and later than the best so far. A name whose last 19 characters
  // are not "yyyymmdd?hhnnss.m4a" is logged and skipped.
  void DoOnFile(const std::string& ruta);
  // The choice alone, for a name already read as starting at `inicio`.
  void Elegir(const std::string& ruta, TDateTime inicio);
};

// The start moment written in the last 19 characters of a recording's path; raises
// EConvertError when they do not hold one.
TDateTime InicioDeGrabacion(const std::string& ruta);
