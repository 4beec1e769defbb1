#pragma once
// The advertiser's package: one client's proofs from every station asked for, with one
// certificate for the client (signed and stamped as a batch's) and a page that plays and
// checks them in any browser. Shared by the command line (`fidentes paquete`) and the window.
#include <functional>
#include <string>
#include <vector>

#include "app/FidentesGeneracion.h"
#include "common/NvoFechas.h"

namespace fid::app {

struct TEstacionDelPaquete {
  std::string nombre;
  std::string rutaAuralog;
  // The station's rows of the client's key; false with the reason when it cannot be listed.
  std::function<bool(std::vector<TFilaFidente>& filas, std::string& error)> listar;
};

struct TPeticionPaquete {
  std::string clave;
  std::vector<TEstacionDelPaquete> estaciones;
  std::string salida;  // the package goes into it, in a folder of its own
  bool zip = false;
  // How each station's batch runs: the margin, the days, the audio check and its settings, the
  // wait for a busy folder. Its rows, station and folder are the package's own.
  TPeticionGeneracion lote;
  // Told when a station's batch starts ("== Radio Uno ==" on the command line).
  std::function<void(const std::string& estacion)> alEmpezarEstacion;
};

struct TResultadoPaquete {
  bool sinAnuncios = false;  // no station aired the key in the period: no package
  bool cancelado = false;
  std::string carpeta;  // the package, once it stands under its name
  std::string zip;      // with zip, once written
  std::vector<std::string> errores;
  std::vector<std::string> estacionesConError;  // a station that could not be listed
  int aire = 0, generados = 0, verificados = 0;
  std::vector<std::string> lineasFirma;
  std::string lineaReloj;
  bool comprobacionFallida = false;
  std::vector<TFilaComprobada> noVerificadas;  // for the report
  std::string Informe() const;
  // As generar: 0 all written (and, checked, heard); 1 otherwise.
  int Salida() const;
};

// "<key>_<from>_<to>" (days as AAAA-MM-DD), the key as a file name can hold it.
std::string NombreDePaquete(const std::string& clave, TDateTime desde, TDateTime hasta);

TResultadoPaquete GenerarPaquete(const TPeticionPaquete& p);

// Waveform of a proof for the page: `columnas` peaks, 0 to 255; empty when it cannot be read.
std::string PicosDeFidente(const std::string& ruta, int columnas);

}  // namespace fid::app
