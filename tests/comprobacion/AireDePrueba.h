#pragma once
// Air made at test time: spots of two kinds (speech from espeak-ng over a music bed, music-like
// material from ffmpeg's sources), program material between them, and a logger's recording that
// places them at known times and sends the whole through a broadcast chain (compressor and
// limiter, high and low pass, 44.1 to 48 kHz mono, noise 35 dB down, AAC at 48 kbit/s).
#include <string>
#include <vector>

// A speech spot: `texto` spoken by espeak-ng (voice `voz`) over a soft chord bed; 44.1 kHz
// stereo WAV.
void CrearLocucion(const std::string& ruta, const std::string& texto, const std::string& voz,
                   int semilla);
// The text of the i-th of many distinct local businesses' spots, for speech spots in bulk.
std::string FraseDeAnuncio(int i);
// A music-like spot of `segundos`: a melody of plucked notes and noise hits whose notes and
// tempo follow `semilla`; 44.1 kHz stereo WAV.
void CrearMusica(const std::string& ruta, double segundos, int semilla);
// Length in seconds, from the stream (WAV lengths are exact).
double Duracion(const std::string& ruta);

// What goes on the air, in order, from 0 s: program material fills what the pieces leave.
struct TPiezaDeAire {
  std::string ruta;     // a spot; empty for dead air of `segundos`
  double inicio = 0;    // where it starts on the air
  double segundos = 0;  // only for dead air
  // Aired at this times its speed, as an automation fits a spot to a break: its tempo changed
  // with the pitch kept (atempo), or, with `remuestreo`, played at another sample rate.
  double velocidad = 1;
  bool remuestreo = false;
};
// A logger's recording: the air from `desde` to `hasta` seconds.
struct TGrabacionDePrueba {
  std::string ruta;
  double desde = 0, hasta = 0;
};
// Sends the air of `total` seconds through the broadcast chain once and writes the recordings
// out of it as 48 kHz mono AAC .m4a files.
void CrearAire(const std::vector<TGrabacionDePrueba>& grabaciones, double total,
               const std::vector<TPiezaDeAire>& piezas);
