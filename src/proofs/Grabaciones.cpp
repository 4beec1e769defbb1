#include "proofs/Grabaciones.h"

#include "audio/NvoBass.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"

std::string BuscaGrabacion(const std::string& carpeta, TDateTime momento, TDateTime& inicio,
                           int& archivos) {
  const std::string carpetaMes = IncluyeSeparador(carpeta) + FormatDateTime("YYYY MM", momento);
  if (!ExisteCarpeta(carpetaMes)) return "";
  TBusquedaGrabacion busqueda;
  busqueda.momento = momento;
  RecorrerArchivos(carpetaMes, ".m4a", true,
                   [&busqueda](const std::string& ruta) { busqueda.DoOnFile(ruta); });
  inicio = busqueda.mejorInicio;
  archivos = busqueda.archivos;
  return busqueda.mejorRuta;
}

bool MuestraGrabacion(const std::string& carpeta, TDateTime momento,
                      const TMostrarGrabacion& mostrar) {
  if (carpeta.empty()) {
    MensajeError("No está definida la ruta de los archivos de auralog.");
    return false;
  }
  TDateTime inicio = 0;
  int archivos = 0;
  const std::string ruta = BuscaGrabacion(carpeta, momento, inicio, archivos);
  if (ruta.empty()) {
    MensajeError("No se encontraron archivos para la fecha hora seleccionada.");
    return false;
  }
  const int segundos = static_cast<int>((MsEnteros(momento) - MsEnteros(inicio)) / 1000);
  if (mostrar) mostrar(ruta, inicio, segundos);
  return true;
}

double DuracionArchivo(const std::string& ruta, std::string& error) {
  // What the player does for a length, without the player: it wants a window as its owner, and
  // the cutter has none. Same device, same stream, same texts.
  if (ruta.empty()) {
    error = "Se paso un nombre de archivo vacio al reproductor";
    return 0;
  }
  if (!ExisteArchivo(ruta)) {
    error = "El archivo " + ruta + " no existe";
    return 0;
  }
  BASS_Init(0, BASS_FRECUENCIA, 0, nullptr, nullptr);  // already started answers the same
  if (BASS_GetDevice() != 0) BASS_SetDevice(0);
  const HSTREAM stream = BASS_StreamCreateFile(0, ruta.c_str(), 0, 0, 0);
  if (stream == 0) {
    error = "Ocurrió un error al abrir el archivo \"" + ruta + "\" (" +
            BassErrorName(BASS_ErrorGetCode()) + ")";
    return 0;
  }
  error.clear();
  const double segundos =
      BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
  BASS_StreamFree(stream);
  return segundos;
}
