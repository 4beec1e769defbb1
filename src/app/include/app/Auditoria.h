#pragma once
// The audit of a day's air against the play report: every airing of the spots the station's
// reports of the month name, found in the day's recordings, joined with the day's report rows.
// Shared by `fidentes auditar` and the window.
#include <functional>
#include <string>
#include <vector>

#include "app/FidentesGeneracion.h"
#include "common/NvoFechas.h"
#include "common/NvoMapaDeRutas.h"
#include "reports/FidentesListado.h"

namespace fid::app {

// User-visible states of an airing or a report row; "Incompleto" (the check's) for a spot that
// aired in part, reported or not; "Sin referencia" and "Sin grabación" (the check's) for rows
// the air cannot tell about.
inline constexpr const char* kReportadoYAlAire = "Reportado y al aire";
inline constexpr const char* kAlAireSinReporte = "Al aire sin reporte";
inline constexpr const char* kReportadoSinAire = "Reportado sin aire";

struct TFilaAuditoria {
  // On the automation's clock: the airing's start, or the report's when it did not air.
  TDateTime fecha = 0;
  std::string estacion, clave, archivo, estado;
  int coincidencia = -1;  // the check's score; -1 when nothing aired
  bool conDiferencia = false;
  double diferencia = 0;  // seconds from the report's start to the airing's (both reported and aired)
  std::string detalle;    // the check's, or why a row could not be told
};

struct TPeticionAuditoria {
  std::string estacion;
  std::string rutaAuralog;  // the logger's folder: <RutaAuralog>/YYYY MM/YYYYMMDD_HHNNSS.m4a
  TDateTime dia = 0;
  // The station's spots reported over the month around the day (FilasDeFidentes of the listing
  // with commercials): the day's are joined, every distinct Archivo of them all is sought.
  std::vector<TFilaFidente> filas;
  TMapaDeRutas rutas;
  double busqueda = 120;  // seconds between a report's start and its airing, clock corrected
  int minimoAlAire = kMinimoAlAirePorOmision;
  int hilos = 2;
};

struct TResultadoAuditoria {
  std::vector<TFilaAuditoria> filas;  // by time
  // The logger's clock minus the automation's: the median offset of the reported airings found
  // (0 when none), and how many gave it.
  double reloj = 0;
  int conReloj = 0;
  int grabaciones = 0;  // recordings searched
  std::vector<std::string> errores;  // recordings that could not be read
  bool cancelado = false;
  // For measurements: the places the coarse search handed to the check, and each stage's time.
  int candidatos = 0;
  double segundosGruesa = 0, segundosFina = 0;
  // A report row that did not air whole, or an airing the report leaves out.
  bool Fallida() const;
};

// The station's spots reported over the months of [desde, hasta] (commercials), for
// TPeticionAuditoria::filas: a spot reported any day of the month is sought every day. False
// when the report server could not be listed (its message already shown).
bool FilasDeLosMeses(TDateTime desde, TDateTime hasta, const std::function<std::string()>& cabinaIP,
                     const TCuentaReportes& cuenta, std::vector<TFilaFidente>& filas);

// Shows its progress through the shared progress (IniciarProgreso...); "Cancelar" ends it with
// `cancelado`.
TResultadoAuditoria AuditarDia(const TPeticionAuditoria& p);

// The command line's table: a header and one tab-separated line per row.
std::string EncabezadoDeAuditoria();
std::string LineaDeAuditoria(const TFilaAuditoria& f);
// A row's seven cells as the table, the CSV and the window show them.
std::vector<std::string> CeldasDeAuditoria(const TFilaAuditoria& f);
// "El reloj del grabador difiere en X s ..." when more than a second off; empty otherwise.
std::string LineaDelRelojDeAuditoria(const TResultadoAuditoria& r);

// The day's CSV: UTF-8 with BOM, CRLF, RFC 4180.
std::string CsvDeAuditoria(const std::vector<TFilaAuditoria>& filas);
// "Auditoria_<Estación>_<yyyymmdd>.csv"; a "/" in the name cannot send it elsewhere.
std::string NombreDeAuditoria(const std::string& estacion, TDateTime dia);
// Writes the day's CSV into `carpeta` (replacing an earlier audit of the day), signed when a key
// exists (.sig and .tsr beside it, each whole or absent). `archivos` gets what was written,
// `lineasFirma` the signature's lines; false with the cause in `error`.
bool EscribirAuditoria(const std::string& carpeta, const std::string& estacion, TDateTime dia,
                       const std::vector<TFilaAuditoria>& filas, std::vector<std::string>& archivos,
                       std::vector<std::string>& lineasFirma, std::string& error);

}  // namespace fid::app
