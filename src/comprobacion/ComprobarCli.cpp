/*
 * Runs one check from command-line arguments: it collects the two file paths and an optional
 * --inicio value, calls ComprobarFidente with a 120-second search window, and prints one
 * tab-separated result line. Exit status is 2 for any usage error, 0 when verified, and 1
 * otherwise.
 */
#include "comprobacion/ComprobarCli.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "comprobacion/ComprobarFidente.h"

const char kUsoComprobar[] =
    "  fidentes comprobar PRUEBA.m4a REFERENCIA [--inicio SEGUNDOS]\n"
    "                  busca el audio REFERENCIA en PRUEBA.m4a alrededor de SEGUNDOS\n"
    "                  (0 por omisión) y escribe estado, desfase (s), coincidencia y\n"
    "                  el tramo del spot que se escuchó (primer y último segundo)\n";

namespace {

bool LeerSegundos(const std::string& texto, double& valor) {
  // Not strtod: the program runs under the user's locale, and a decimal comma would cut "12.5".
  const char* fin = texto.data() + texto.size();
  const auto [p, ec] = std::from_chars(texto.data(), fin, valor);
  // The whole text must parse, so "12s" fails. NaN and infinity are rejected, and the value must
  // lie within a day, 0 to 86400 seconds.
  return ec == std::errc() && p == fin && std::isfinite(valor) && valor >= 0 && valor <= 86400;
}

}  // namespace

int ComprobarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                  std::ostream& errores, int minimoAlAire) {
  std::vector<std::string> archivos;
  double inicio = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--inicio") {
      if (i + 1 >= args.size()) {
        errores << "Falta el valor de --inicio\n\nUso:\n" << kUsoComprobar;
        return 2;
      }
      if (!LeerSegundos(args[++i], inicio)) {
        errores << "--inicio debe ser un número de segundos de 0 a 86400: " << args[i] << "\n";
        return 2;
      }
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      errores << "Opción desconocida: " << args[i] << "\n\nUso:\n" << kUsoComprobar;
      return 2;
    } else {
      archivos.push_back(args[i]);
    }
  }
  // Exactly two paths are required: the recording first, then the reference.
  if (archivos.size() != 2) {
    errores << "Uso:\n" << kUsoComprobar;
    return 2;
  }
  const TResultadoComprobacion r =
      ComprobarFidente(archivos[0], archivos[1], inicio, 120, minimoAlAire);
  // Formats in fixed notation with the given decimals, independent of locale; for example, 1.5
  // with 3 gives "1.500".
  auto decimal = [](double v, int decimales) {
    char texto[32];
    const auto fin =
        std::to_chars(texto, texto + sizeof texto, v, std::chars_format::fixed, decimales);
    return std::string(texto, fin.ptr);
  };
  // The stretch heard only when the spot was found, whole or in part.
  salida << r.estado << fid::comprobacion::TextoDeVelocidad(r.velocidad) << '\t' << decimal(r.desfase, 3) << '\t' << r.coincidencia << '\t'
         << (r.conTramo ? decimal(r.alAireDesde, 1) : "") << '\t'
         << (r.conTramo ? decimal(r.alAireHasta, 1) : "") << '\n';
  // Flushed so the result line is written out before any detail goes to the error stream.
  salida.flush();
  if (r.estado != kVerificado) errores << r.detalle << "\n";
  return r.estado == kVerificado ? 0 : 1;
}
