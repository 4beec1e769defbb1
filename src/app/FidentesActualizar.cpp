/*
 * Runs the program's update from the command line. It takes only --lista, reads the update
 * service's address from the settings, and then either prints the pending files of every program
 * and version as a tab-separated table, or installs them and prints each attempted file with its
 * outcome. The exit status is 2 for an unknown option, 0 when no address is set or nothing failed,
 * and 1 when installing reported errors.
 */
#include "app/FidentesActualizar.h"

#include <ostream>

#include "common/NvoIni.h"
#include "update/NvoActualizaciones.h"

const char kUsoActualizar[] =
    "  fidentes actualizar [--lista]\n"
    "                  instala las actualizaciones pendientes del programa y de los archivos\n"
    "                  comunes; --lista solo las muestra\n";

int ActualizarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                   std::ostream& errores) {
  bool lista = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--lista") {
      lista = true;
    } else {
      errores << "Opción desconocida: " << args[i] << "\n\nUso:\n" << kUsoActualizar;
      return 2;
    }
  }
  // With no service address configured this is not an error: the run says which setting is missing
  // and ends with 0.
  const TServicioActualizaciones servicio = LeerServicioActualizaciones();
  if (servicio.url.empty()) {
    errores << "No se buscan actualizaciones: falta la dirección del servicio ([ACTUALIZACIONES] "
               "URL en "
            << RutaIniDelPrograma() << ").\n";
    return 0;
  }
  const TProgramasVersiones programas = ProgramasDelPrograma();
  if (lista) {
    TArchivosActualizacion pendientes;
    // Each program and version is asked for separately; their pending files are joined into one
    // list before the table is built.
    for (const TProgramaVersion& p : programas) {
      TArchivosActualizacion de;
      ObtenerActualizaciones(servicio, p.Programa, p.Version, de);
      pendientes.insert(pendientes.end(), de.begin(), de.end());
    }
    salida << "Archivo\tVersionArchivo\tFechaActualizacion\tVersionLocal\tFechaLocal\n";
    for (const TFilaActualizacion& f : FilasDeActualizaciones(pendientes))
      salida << f.Archivo << '\t' << f.VersionArchivo << '\t' << FechaSinHora(f.FechaActualizacion)
             << '\t' << f.VersionLocal << '\t' << FechaSinHora(f.FechaLocal) << '\n';
    return 0;
  }
  TArchivosActualizacion intentados;
  const std::string reporte = InstalarProgramas(servicio, programas, {}, &intentados);
  if (intentados.empty()) salida << "No hay actualizaciones disponibles.\n";
  for (const TArchivoActualizacion& a : intentados)
    salida << a.Archivo << '\t' << a.VersionArchivo << '\t'
           << (a.Errores.empty() ? "instalado" : "no instalado") << '\n';
  // Output is flushed before the error report so the per-file lines above come out ahead of it.
  if (reporte.empty()) return 0;
  salida.flush();
  MostrarErroresDeActualizacion(reporte);
  return 1;
}
