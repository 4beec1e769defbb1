/*
 * Turns each audio error code into the fixed name that messages show, with one switch case per
 * enumerator and an empty string for any value that matches none of them.
 */
#include "audio/ErrorDeAudio.h"

namespace fid::audio {

// The function keeps no state and reads nothing else, so the result depends on the enumerator
// alone and two equal codes always give the same name.
std::string NombreDeError(TError error) {
  // The one place these names are written: messages have always shown them.
  switch (error) {
    // Ninguno, the value that other code compares against to mean no error, has a name too, so
    // logging a code needs no special case for success.
    case TError::Ninguno: return "BASS_OK";
    case TError::SinMemoria: return "BASS_ERROR_MEM";
    case TError::AbrirArchivo: return "BASS_ERROR_FILEOPEN";
    case TError::Controlador: return "BASS_ERROR_DRIVER";
    case TError::BufferPerdido: return "BASS_ERROR_BUFLOST";
    // The returned names follow their own fixed spelling rather than the enumerators' names, so
    // renaming an enumerator changes no message.
    case TError::StreamInvalido: return "BASS_ERROR_HANDLE";
    case TError::Formato: return "BASS_ERROR_FORMAT";
    case TError::Posicion: return "BASS_ERROR_POSITION";
    case TError::SinIniciar: return "BASS_ERROR_INIT";
    case TError::Arranque: return "BASS_ERROR_START";
    case TError::Ssl: return "BASS_ERROR_SSL";
    case TError::YaIniciado: return "BASS_ERROR_ALREADY";
    case TError::SinCanal: return "BASS_ERROR_NOCHAN";
    case TError::TipoIlegal: return "BASS_ERROR_ILLTYPE";
    case TError::ParametroIlegal: return "BASS_ERROR_ILLPARAM";
    case TError::Sin3D: return "BASS_ERROR_NO3D";
    case TError::SinEax: return "BASS_ERROR_NOEAX";
    case TError::Dispositivo: return "BASS_ERROR_DEVICE";
    case TError::NoReproduce: return "BASS_ERROR_NOPLAY";
    case TError::Frecuencia: return "BASS_ERROR_FREQ";
    case TError::NoEsArchivo: return "BASS_ERROR_NOTFILE";
    case TError::SinHardware: return "BASS_ERROR_NOHW";
    case TError::Vacio: return "BASS_ERROR_EMPTY";
    case TError::SinRed: return "BASS_ERROR_NONET";
    case TError::Crear: return "BASS_ERROR_CREATE";
    case TError::SinEfectos: return "BASS_ERROR_NOFX";
    case TError::NoDisponible: return "BASS_ERROR_NOTAVAIL";
    case TError::SoloDecodifica: return "BASS_ERROR_DECODE";
    case TError::DirectX: return "BASS_ERROR_DX";
    case TError::TiempoAgotado: return "BASS_ERROR_TIMEOUT";
    case TError::FormatoDeArchivo: return "BASS_ERROR_FILEFORM";
    case TError::Altavoz: return "BASS_ERROR_SPEAKER";
    case TError::Version: return "BASS_ERROR_VERSION";
    case TError::Codec: return "BASS_ERROR_CODEC";
    case TError::Terminado: return "BASS_ERROR_ENDED";
    case TError::Ocupado: return "BASS_ERROR_BUSY";
    // Desconocido has a name of its own, unlike a value outside the enum, which falls through to
    // the empty return below.
    case TError::Desconocido: return "BASS_ERROR_UNKNOWN";
  }
  return {};  // a value cast from a code that has no name
}

}  // namespace fid::audio
