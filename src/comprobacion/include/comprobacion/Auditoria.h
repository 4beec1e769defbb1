#pragma once
// Every airing of a set of references in a day of recorded air, whatever the report says: a
// coarse search over the whole day finds the places where a reference may be, and the check
// (ComprobarFidente) aligns and judges each one. Plain functions, no window.
#include <functional>
#include <string>
#include <vector>

#include "comprobacion/ComprobarFidente.h"

namespace fid::comprobacion {

struct TPeticionBusqueda {
  // The day's recordings, in order, on one clock (seconds from the day's start).
  std::vector<TGrabacionDeAire> grabaciones;
  std::vector<std::string> referencias;  // the files sought; each is searched for in every one
  int minimoAlAire = kMinimoAlAirePorOmision;
  int hilos = 2;
  // Called on the calling thread as the work advances (`etapa` names it); false cancels.
  std::function<bool(const std::string& etapa, int hechos, int total)> avance;
};

struct TEmisionHallada {
  size_t referencia = 0;  // index in TPeticionBusqueda::referencias
  double inicio = 0;      // where the air holds its start, on the recordings' clock
  TResultadoComprobacion comprobacion;  // "Verificado" or "Incompleto"
};

struct TResultadoBusqueda {
  std::vector<TEmisionHallada> emisiones;  // by time
  // Per reference: why it could not be sought (unreadable, silent, too short); empty when it was.
  std::vector<std::string> problemaReferencia;
  std::vector<std::string> errores;  // recordings that could not be read
  std::vector<double> duraciones;    // seconds of air each recording held
  bool cancelado = false;
  // What the coarse stage handed to the fine one, for measurements.
  int candidatos = 0;
  double segundosGruesa = 0, segundosFina = 0;
};

TResultadoBusqueda BuscarEmisiones(const TPeticionBusqueda& peticion);

}  // namespace fid::comprobacion
