#pragma once
// The logger watch (`fidentes vigilar`): one pass over each station's logger folder at the
// present moment (fid::common::Ahora) — the current hour's recording growing, every finished
// hour of the last hours recorded, long enough and without long silence, room in the output
// folder — and its alarms, sent once per incident (standard output, e-mail, a command) plus a
// metrics file rewritten on every pass. What each pass found and the incidents live in the
// program's state folder, one file per station.
#include <ostream>
#include <string>
#include <vector>

#include "common/NvoFechas.h"

namespace fid::app {

// The "VIGILANCIA" settings.
struct TAjustesVigilancia {
  int horas = 24;              // finished hours checked
  int segundosPorHora = 3590;  // the least a finished hour's recordings must last
  int silencioMaximo = 60;     // seconds below -50 dBFS in a row that raise an alarm
  long long espacioMinimoMB = 2048;
  std::string servidorCorreo, usuario, contrasena, de, para;
  std::string comando;
  int segundosComando = 30;  // the command is killed after this long
  std::string metricas;      // the metrics file; empty: none
  int hilos = 2;             // recordings decoded at once
};
// False, with the message, when a value is not what its key takes.
bool LeerAjustesVigilancia(TAjustesVigilancia& a, std::string& error);

struct TEstacionVigilada {
  int id = -1;
  std::string nombre;
  std::string rutaAuralog;  // as this computer reaches it (through [RUTAS]); may be unusable
  std::string rutaGuardar;  // the output folder; empty: no check of its room
};

// What a pass found; the kinds:
inline constexpr const char* kClaseGrabando = "grabando";  // the current hour's recording
inline constexpr const char* kClaseFalta = "falta";
inline constexpr const char* kClaseIlegible = "ilegible";
inline constexpr const char* kClaseCorta = "corta";
inline constexpr const char* kClaseSilencio = "silencio";
inline constexpr const char* kClaseEspacio = "espacio";
inline constexpr const char* kClaseCarpeta = "carpeta";  // the logger folder cannot be read

struct THallazgo {
  std::string estacion, clase;
  std::string hora;  // "AAAA-MM-DD HH:00", empty for the station as a whole
  std::string detalle;
  // The incident it belongs to: the same kind at the same hour is the same incident.
  std::string Clave() const { return clase + "|" + hora; }
};
// "Estación<TAB>clase<TAB>hora<TAB>detalle"
std::string LineaDeHallazgo(const THallazgo& h);

// A recording decoded: its length and its longest silence.
struct TAnalisisGrabacion {
  bool leida = false;
  std::string error;  // why it could not be read
  double segundos = 0;
  double silencio = 0;        // the longest stretch below -50 dBFS, seconds
  double silencioDesde = 0;   // where it begins, seconds into the recording
};
TAnalisisGrabacion AnalizarGrabacion(const std::string& ruta);

// One pass over the stations: prints each finding, sends what appeared or cleared, writes the
// state and the metrics. 0 when all is well, 1 when some alarm is active.
int PasadaDeVigilancia(const std::vector<TEstacionVigilada>& estaciones,
                       const TAjustesVigilancia& ajustes, TDateTime ahora, std::ostream& salida,
                       std::ostream& errores);

// What the window shows beside a station: the state of its last pass.
enum class TSituacionVigilancia { SinEstado, Bien, Alarma };
struct TEstadoVigilancia {
  TSituacionVigilancia situacion = TSituacionVigilancia::SinEstado;
  std::string texto;  // the alarms' details, one a line; or when the pass was, when all is well
};
TEstadoVigilancia LeerEstadoDeVigilancia(int idEstacion);

// The state folder's file of a station.
std::string RutaEstadoDeVigilancia(int idEstacion);

// The Prometheus label value: backslash, double quote and line feed escaped.
std::string EscaparEtiqueta(const std::string& valor);

}  // namespace fid::app
