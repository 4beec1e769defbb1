/*
 * Finds and shows the auralog recording that covers a moment, and reads a recording's length.
 * BuscaGrabacion walks the moment's "YYYY MM" month folder for .m4a files and lets
 * TBusquedaGrabacion choose one. MuestraGrabacion reports failures in dialogs and passes the path,
 * the recording's start and the offset in seconds to a callback. DuracionArchivo opens the file
 * for decoding only and turns each failure into a message with a length of 0.
 */
#include "proofs/Grabaciones.h"

#include "audio/MotorDeAudio.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"

std::string BuscaGrabacion(const std::string& carpeta, TDateTime momento, TDateTime& inicio,
                           int& archivos) {
  const std::string carpetaMes = IncluyeSeparador(carpeta) + FormatDateTime("YYYY MM", momento);
  // A missing month folder returns an empty path and leaves inicio and archivos unchanged.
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
  // Whole seconds into the recording, truncated from milliseconds: a moment 90.7 s after inicio
  // starts playback at 90.
  const int segundos = static_cast<int>((MsEnteros(momento) - MsEnteros(inicio)) / 1000);
  if (mostrar) mostrar(ruta, inicio, segundos);
  return true;
}

double DuracionArchivo(const std::string& ruta, std::string& error) {
  // What the player does for a length, without the player and its device: the same decoder,
  // the same texts.
  if (ruta.empty()) {
    error = "Se paso un nombre de archivo vacio al reproductor";
    return 0;
  }
  if (!ExisteArchivo(ruta)) {
    error = "El archivo " + ruta + " no existe";
    return 0;
  }
  fid::audio::TStreamDeAudio stream;
  fid::audio::TOpcionesDeApertura opciones;
  opciones.soloDecodificar = true;
  const fid::audio::TError e = stream.Abrir(ruta, -1, opciones);
  if (e != fid::audio::TError::Ninguno) {
    error = "Ocurrió un error al abrir el archivo \"" + ruta + "\" (" +
            fid::audio::NombreDeError(e) + ")";
    return 0;
  }
  // error is cleared only on success, so an empty error marks a usable length.
  error.clear();
  return stream.LargoEnSegundos();
}
