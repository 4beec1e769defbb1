#pragma once
// The cut's plan: the stretch a proof takes (the item's air with the margin before and after)
// and the tool's cut times counted from the recordings that hold its ends. Arithmetic only.
#include <string>

#include "common/NvoFechas.h"

struct TPlanDeCorte {
  long long largo = 0;                 // aired seconds, rounded up, at least one
  long long msDesde = 0, msHasta = 0;  // the stretch, in the program's milliseconds
  // Set by Ubicar: seconds from the start of recording A to the stretch's start (rounded down)
  // and end (rounded up), and from the start of B to the end (rounded up); B's start counted
  // from A's.
  long long segA = 0, segB = 0, segC = 0;
  double hastaB = 0;

  TDateTime Desde() const;
  TDateTime Hasta() const;
  long long Pedidos() const { return segB - segA; }
  std::string Tiempos() const;  // "segA:segB", the tool's -splitx argument
  // The cut times once the recordings holding the start (A) and the end (B) are known.
  void Ubicar(TDateTime inicioA, TDateTime inicioB);
};

// The stretch of an item that starts at `inicio` and airs `duracionAire` (a day count), with
// `margen` seconds before and after.
TPlanDeCorte PlaneaCorte(TDateTime inicio, TDateTime duracionAire, int margen);
