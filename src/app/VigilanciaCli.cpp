/*
 * Parses the arguments of `fidentes vigilar`, reads the monitoring settings and the current time,
 * resolves the requested stations, and runs one monitoring pass over them. Each error before the
 * pass writes its message to `errores`, usually with the usage text, and returns 2; otherwise the
 * pass's own exit status is returned.
 */
#include "app/VigilanciaCli.h"

#include <map>
#include <memory>

#include "app/FidentesConfig.h"
#include "app/FidentesEstaciones.h"
#include "app/Vigilancia.h"
#include "db/NvoDBUtils.h"

namespace fid::app {

const char kUsoVigilar[] =
    "  fidentes vigilar (--estacion NOMBRE|ID | --todas) [--config RUTA]\n"
    "                  [--parte K/N]\n"
    "                  una pasada de la vigilancia del grabador: la grabación de la hora\n"
    "                  en curso crece, cada hora terminada de las últimas [VIGILANCIA]\n"
    "                  Horas (24) tiene su grabación legible, de al menos SegundosPorHora\n"
    "                  (3590) y sin silencios de más de SilencioMaximo s (60), y la\n"
    "                  carpeta de salida tiene EspacioMinimoMB libres (2048). Una línea\n"
    "                  por alarma activa (estación, clase, hora, detalle); cada alarma se\n"
    "                  avisa una vez al aparecer y otra al resolverse (salida, correo de\n"
    "                  ServidorCorreo, Comando); Metricas escribe el archivo para\n"
    "                  Prometheus. Termina con 1 si hay alguna alarma activa; --parte\n"
    "                  K/N (con --todas) toma solo la parte K de N, como en generar\n";

namespace {
std::string Uso() { return "Uso:\n" + std::string(kUsoVigilar); }
}  // namespace

int VigilarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                std::ostream& errores) {
  std::map<std::string, std::string> valores;
  bool todas = false;
  // Index 0 is never read as an option; options start at 1.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--todas") {
      todas = true;
    } else if (a == "--estacion" || a == "--config" || a == "--parte") {
      if (i + 1 >= args.size()) {
        errores << "Falta el valor de " << a << "\n\n" << Uso();
        return 2;
      }
      // The value is consumed by advancing `i`, and a repeated option keeps its last value, so
      // "--estacion A --estacion B" watches B.
      valores[a] = args[++i];
    } else {
      errores << "Opción desconocida: " << a << "\n\n" << Uso();
      return 2;
    }
  }
  // Exactly one of --todas and --estacion must be given; these two checks reject both together and
  // neither.
  if (todas && valores.count("--estacion")) {
    errores << "--todas se usa en lugar de --estacion.\n\n" << Uso();
    return 2;
  }
  if (!todas && !valores.count("--estacion")) {
    errores << "Falta --estacion\n\n" << Uso();
    return 2;
  }
  TParte parte;
  std::string error;
  // `parte` keeps its default unless --parte was given; `todas` is passed so the part can be
  // judged against it.
  if (valores.count("--parte") && !LeerParte(valores.at("--parte"), todas, parte, error)) {
    errores << error << "\n\n" << Uso();
    return 2;
  }
  TAjustesVigilancia ajustes;
  if (!LeerAjustesVigilancia(ajustes, error)) {
    errores << error << "\n";
    return 2;
  }
  const TDateTime ahora = fid::common::Ahora(&error);
  // Failure of the clock is reported only through a non-empty `error`, not through the returned
  // time.
  if (!error.empty()) {
    errores << error << "\n";
    return 2;
  }
  std::unique_ptr<TZConnection> config;
  std::vector<TEstacionVigente> vigentes;
  const int pedidas =
      EstacionesPedidas(valores.count("--config") ? valores.at("--config") : "", todas,
                        todas ? "" : valores.at("--estacion"), parte, config, vigentes, errores);
  // A non-negative count is taken as a finished exit status; only a negative one goes on to the
  // pass with `vigentes`.
  if (pedidas >= 0) return pedidas;
  std::vector<TEstacionVigilada> estaciones;
  for (const auto& v : vigentes)
    estaciones.push_back({v.id, v.nombre, LeerCarpetaEstacion(config.get(), v.id, "RutaAuralog"),
                          LeerCarpetaEstacion(config.get(), v.id, "RutaGuardar")});
  return PasadaDeVigilancia(estaciones, ajustes, ahora, salida, errores);
}

}  // namespace fid::app
