#pragma once
// What went wrong in an audio call.
#include <string>

namespace fid::audio {

// The values are the sound library's codes, which some messages show as numbers: they never
// change.
enum class TError : int {
  Ninguno = 0,
  SinMemoria = 1,
  AbrirArchivo = 2,
  Controlador = 3,
  BufferPerdido = 4,
  StreamInvalido = 5,
  Formato = 6,
  Posicion = 7,
  SinIniciar = 8,
  Arranque = 9,
  Ssl = 10,
  YaIniciado = 14,
  SinCanal = 18,
  TipoIlegal = 19,
  ParametroIlegal = 20,
  Sin3D = 21,
  SinEax = 22,
  Dispositivo = 23,
  NoReproduce = 24,
  Frecuencia = 25,
  NoEsArchivo = 27,
  SinHardware = 29,
  Vacio = 31,
  SinRed = 32,
  Crear = 33,
  SinEfectos = 34,
  NoDisponible = 37,
  SoloDecodifica = 38,
  DirectX = 39,
  TiempoAgotado = 40,
  FormatoDeArchivo = 41,
  Altavoz = 42,
  Version = 43,
  Codec = 44,
  Terminado = 45,
  Ocupado = 46,
  Desconocido = -1,
};

// The name messages show for an error: the sound library's documented constant name, which
// users and support have always read in them.
std::string NombreDeError(TError error);

}  // namespace fid::audio
