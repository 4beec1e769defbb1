/*
 * Runs the audit from the command line. It parses and checks the options, resolves the stations
 * and the date range, then for each station lists the report rows of the covered months once and
 * audits every day in turn. The tab-separated rows go to salida; errors, clock notes and signature
 * lines go to errores. With --salida each day is also written as a signed CSV. Option errors exit
 * with 2, any failure, cancellation or failed day with 1, and a fully passing run with 0.
 */
#include "app/AuditoriaCli.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>

#include "app/Auditoria.h"
#include "app/FidentesCli.h"
#include "app/FidentesConfig.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesGeneracion.h"
#include "common/NvoArchivos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "reports/FidentesListado.h"

namespace fid::app {

const char kUsoAuditar[] =
    "  fidentes auditar (--estacion NOMBRE|ID | --todas) --desde AAAA-MM-DD\n"
    "                  --hasta AAAA-MM-DD [--salida CARPETA] [--config RUTA]\n"
    "                  [--parte K/N]\n"
    "                  busca en las grabaciones de cada día cada spot que los reportes\n"
    "                  del mes nombran (su Archivo) y lo compara con el reporte del\n"
    "                  día: una línea por emisión, con la hora de la automatización\n"
    "                  (el reloj del grabador corregido), Reportado y al aire, Al aire\n"
    "                  sin reporte, Reportado sin aire o Incompleto; con --salida\n"
    "                  escribe además Auditoria_<estación>_<aaaammdd>.csv por día\n"
    "                  (firmado como las constancias). Termina con 1 si algún spot\n"
    "                  reportado no salió entero al aire o alguno salió sin reporte;\n"
    "                  --parte K/N (con --todas) toma solo la parte K de N, como en\n"
    "                  generar\n";

namespace {

std::string Uso() { return "Uso:\n" + std::string(kUsoAuditar); }

}  // namespace

int AuditarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                std::ostream& errores) {
  std::map<std::string, std::string> valores;
  bool todas = false;
  // args[0] is skipped. A repeated option keeps its last value, because valores is overwritten.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--todas") {
      todas = true;
    } else if (a == "--estacion" || a == "--desde" || a == "--hasta" || a == "--salida" ||
               a == "--config" || a == "--parte") {
      // An option at the end with no value after it is a usage error, exit 2.
      if (i + 1 >= args.size()) {
        errores << "Falta el valor de " << a << "\n\n" << Uso();
        return 2;
      }
      valores[a] = args[++i];
    } else {
      errores << "Opción desconocida: " << a << "\n\n" << Uso();
      return 2;
    }
  }
  if (todas && valores.count("--estacion")) {
    errores << "--todas se usa en lugar de --estacion.\n\n" << Uso();
    return 2;
  }
  TParte parte;
  if (valores.count("--parte")) {
    std::string error;
    // LeerParte is told whether --todas was given.
    if (!LeerParte(valores.at("--parte"), todas, parte, error)) {
      errores << error << "\n\n" << Uso();
      return 2;
    }
  }
  std::vector<const char*> obligatorias = {"--desde", "--hasta"};
  if (!todas) obligatorias.push_back("--estacion");
  for (const char* o : obligatorias)
    if (!valores.count(o)) {
      errores << "Falta " << o << "\n\n" << Uso();
      return 2;
    }
  TDateTime desde = 0, hasta = 0;
  const TDateTime hoy = Hoy();
  // Both dates may be relative and are read against the same hoy.
  if (!LeerDia(valores.at("--desde"), hoy, desde) || !LeerDia(valores.at("--hasta"), hoy, hasta)) {
    errores << "Las fechas se escriben AAAA-MM-DD, hoy, ayer o -N (N días antes de hoy).\n";
    return 2;
  }
  if (hasta < desde) {
    errores << "La fecha de --desde (" << valores.at("--desde")
            << ") es posterior a la de --hasta (" << valores.at("--hasta") << ").\n";
    return 2;
  }
  // A --salida made only of blanks is refused.
  if (valores.count("--salida") && Trim(valores.at("--salida")).empty()) {
    errores << "--salida no puede estar vacía.\n\n" << Uso();
    return 2;
  }
  // Defaults that LeerBusqueda and LeerMinimoAlAire may replace; busqueda is the pairing distance
  // in seconds either side of a row.
  double busqueda = 120;
  int minimo = kMinimoAlAirePorOmision;
  std::string error;
  if (!LeerBusqueda(busqueda, error) || !LeerMinimoAlAire(minimo, error) ||
        !LeerCacheMB(error)) {
    errores << error << "\n";
    return 2;
  }
  std::unique_ptr<TZConnection> config;
  std::vector<TEstacionVigente> estaciones;
  // A non-negative result is the exit code to return at once; a negative one means estaciones is
  // filled.
  const int pedidas =
      EstacionesPedidas(valores.count("--config") ? valores.at("--config") : "", todas,
                        todas ? "" : valores.at("--estacion"), parte, config, estaciones, errores);
  if (pedidas >= 0) return pedidas;
  std::string carpeta;
  if (valores.count("--salida")) {
    carpeta = valores.at("--salida");
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    // Judged by is_directory rather than by ec, so a folder that already exists passes.
    if (!std::filesystem::is_directory(carpeta)) {
      errores << "No se pudo crear la carpeta " << carpeta << MotivoDelSistema(ec ? ec.value() : EIO)
              << ".\n";
      return 1;
    }
  }

  const TMapaDeRutas rutas = LeerMapaDeRutas();
  bool bien = true;
  // The header goes out once, before any station, even when no station gives rows.
  salida << EncabezadoDeAuditoria();
  salida.flush();
  for (const auto& e : estaciones) {
    const std::string auralog = LeerCarpetaEstacion(config.get(), e.id, "RutaAuralog");
    // A station whose recordings folder is unusable is reported and skipped; the others still run.
    if (const std::string m = MotivoCarpetaDeWindows(auralog, true); !m.empty()) {
      errores << e.nombre << ": " << m << "\n";
      bien = false;
      continue;
    }
    std::vector<TFilaFidente> delMes;
    // The months from desde's to hasta's are listed once per station, and every day then reuses
    // those rows.
    if (!FilasDeLosMeses(
            desde, hasta, [&] { return LeerCampoEstacion(config.get(), e.id, "CabinaIP"); },
            LeerCuentaReportes(), delMes)) {
      errores << "No se pudo listar la estación " << e.nombre << ".\n";
      bien = false;
      continue;
    }
    TPeticionAuditoria p;
    p.estacion = e.nombre;
    p.rutaAuralog = IncluyeSeparador(auralog);
    p.rutas = rutas;
    p.busqueda = busqueda;
    p.minimoAlAire = minimo;
    p.filas = std::move(delMes);
    // Each day reuses p and changes only dia.
    for (TDateTime dia = SoloFecha(desde); dia <= SoloFecha(hasta); dia += 1) {
      p.dia = dia;
      const TResultadoAuditoria a = AuditarDia(p);
      // A cancel ends the whole run at once with exit 1, without writing that day's file.
      if (a.cancelado) {
        errores << "Auditoría cancelada.\n";
        return 1;
      }
      for (const auto& err : a.errores) errores << err << "\n";
      if (!a.errores.empty()) bien = false;
      // The clock note goes to errores, prefixed by station and day.
      if (const std::string l = LineaDelRelojDeAuditoria(a); !l.empty())
        errores << e.nombre << " " << FormatDateTime("dd/mm/yyyy", dia) << ": " << l << "\n";
      for (const auto& fila : a.filas) salida << LineaDeAuditoria(fila);
      // Flushed per day, so a long run shows its rows as they come.
      salida.flush();
      // Once anything failed, bien stays false.
      bien = bien && !a.Fallida();
      if (carpeta.empty()) continue;
      std::vector<std::string> archivos, lineasFirma;
      if (!EscribirAuditoria(carpeta, e.nombre, dia, a.filas, archivos, lineasFirma, error)) {
        errores << error << "\n";
        bien = false;
        continue;
      }
      // Signature lines are labelled with the CSV's name, the first of archivos.
      for (const auto& l : lineasFirma) errores << ExtraeNombre(archivos.front()) << ": " << l << "\n";
    }
  }
  return bien ? 0 : 1;
}

}  // namespace fid::app
