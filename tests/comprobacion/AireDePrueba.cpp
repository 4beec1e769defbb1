/*
 * Builds test broadcast audio by running espeak-ng, ffmpeg and ffprobe through the shell: speech
 * spots over a synthesized chord bed, melodic spots drawn from an aevalsrc expression, and one
 * ffmpeg run that lays spots and program filler on a timeline, processes it and splits it into
 * recordings. Every command goes through Correr, which throws with the command's combined output
 * when it exits nonzero, so a failed fixture stops the test. Duracion measures each spot so
 * CrearAire knows where the program material resumes after it.
 */
#include "AireDePrueba.h"

#include <sstream>
#include <stdexcept>

#include "TestSupport.h"

namespace {

// Stderr is merged into stdout so the thrown message carries ffmpeg's own diagnostics.
void Correr(const std::string& comando) {
  std::string out;
  if (Ejecutar(comando + " 2>&1", &out) != 0)
    throw std::runtime_error("falló: " + comando + "\n" + out);
}

std::string Num(double v) {
  std::ostringstream s;
  // Ten significant digits instead of the stream's default six, so times and frequencies reach the
  // ffmpeg expression without being rounded.
  s.precision(10);
  s << v;
  return s.str();
}

// A melody: one note every `paso` seconds from a pentatonic scale picked by a hash of the note's
// index, each with a pluck's decay, plus a noise hit every other note.
std::string Melodia(double paso, int semilla, double volumen) {
  std::ostringstream e;
  // The note index: with paso 0.2, t = 1.05 gives n = 5.
  const std::string n = "floor(t/" + Num(paso) + ")";
  // A per-note hash in 0..4, shifted by semilla; further down, 2*g plus one when g >= 3 maps
  // 0,1,2,3,4 to 0,2,4,7,9 semitones.
  const std::string grado =
      "mod(floor(abs(sin((" + n + "+1)*" + Num(12.9898 + semilla) + "))*43758.5453)," + "5)";
  // Pentatonic: 0,2,4,7,9 semitones; octave from a second hash.
  const std::string semitono = "(2*" + grado + "+gte(" + grado + ",3))";
  const std::string octava =
      "mod(floor(abs(sin((" + n + "+3)*" + Num(78.233 + semilla) + "))*1000),2)";
  // Base pitch 196 + 11*(semilla % 7) Hz (semilla 3 gives 229), raised by the scale step and by
  // zero or one octave.
  const std::string f =
      "(" + Num(196 + 11 * (semilla % 7)) + "*pow(2,(" + semitono + ")/12+" + octava + "))";
  // Time since the note began, so every decay below restarts at each note.
  const std::string fase = "mod(t," + Num(paso) + ")";
  // The fundamental decays at 6/s and the second harmonic at 9/s; the noise burst decays at 40/s
  // and is multiplied by mod(n,2), so only odd notes get a hit.
  e << volumen << "*(sin(2*PI*" << f << "*t)*exp(-6*" << fase << ")+0.5*sin(4*PI*" << f
    << "*t)*exp(-9*" << fase << ")+0.6*(random(0)*2-1)*exp(-40*" << fase << ")*mod(" << n << ",2))";
  return e.str();
}

}  // namespace

void CrearLocucion(const std::string& ruta, const std::string& texto, const std::string& voz,
                   int semilla) {
  // Temporary voice file next to the output, deleted once mixed.
  const std::string voces = ruta + ".voz.wav";
  Correr("espeak-ng -v " + voz + " -s 150 -w " + Citar(voces) + " " + Citar(texto));
  // A bed of slow chords, 18 dB under the voice.
  const std::string lecho = "0.06*(sin(2*PI*" + Num(110 + semilla * 7) + "*t)+sin(2*PI*" +
                            Num(138.6 + semilla * 9) + "*t)+sin(2*PI*" + Num(164.8 + semilla * 5) +
                            "*t))*(0.6+0.4*sin(2*PI*t/" + Num(3 + semilla % 3) + "))";
  // The voice is padded by 0.5 s, and duration=first makes the mix as long as that padded voice;
  // normalize=0 keeps the bed at its written level.
  Correr("ffmpeg -nostdin -v error -y -i " + Citar(voces) + " -f lavfi -i \"aevalsrc='" + lecho +
         "':s=44100:d=30\" -filter_complex "
         "\"[0:a]aresample=44100,apad=pad_dur=0.5[v];[v][1:a]amix=inputs=2:duration=first:"
         "normalize=0,aformat=channel_layouts=stereo\" -ar 44100 -c:a pcm_s16le " +
         Citar(ruta));
  Correr("rm -f " + Citar(voces));
}

void CrearMusica(const std::string& ruta, double segundos, int semilla) {
  // Tempo follows the seed: semilla 3 gives 0.24 s per note, semilla 9 gives 0.26 s.
  const double paso = 0.18 + 0.02 * (semilla % 5);
  Correr("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='" + Melodia(paso, semilla, 0.35) +
         "':s=44100:d=" + Num(segundos) +
         "\" -af aformat=channel_layouts=stereo -ar 44100 -c:a pcm_s16le " + Citar(ruta));
}

// Stderr is discarded so that stod sees only the number; stod throws if the output is not numeric.
double Duracion(const std::string& ruta) {
  std::string out;
  if (Ejecutar("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Citar(ruta) +
                   " 2>/dev/null",
               &out) != 0)
    throw std::runtime_error("ffprobe: " + ruta);
  return std::stod(out);
}

void CrearAire(const std::vector<TGrabacionDePrueba>& grabaciones, double total,
               const std::vector<TPiezaDeAire>& piezas) {
  // Program: a slower tune of its own over a hum, busy but like no spot (made at a quarter
  // rate: evaluating the expression is what takes time here).
  std::ostringstream cmd, filtro;
  cmd << "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='" << Melodia(0.45, 101, 0.25)
      << "+0.05*sin(2*PI*82*t)':s=11025:d=" << Num(total) << ",aresample=44100\"";
  // Input 0 is the program tone, so the spot files are numbered from 1.
  int entrada = 1;
  double pos = 0;
  std::string concat;
  int segmentos = 0;
  // Emits a program slice from pos up to hasta; nothing when a piece starts at or before where the
  // last one ended.
  auto programa = [&](double hasta) {
    if (hasta <= pos) return;
    filtro << "[0:a]atrim=start=" << Num(pos) << ":end=" << Num(hasta)
           << ",asetpts=PTS-STARTPTS,aformat=sample_fmts=fltp:channel_layouts=stereo[p" << segmentos
           << "];";
    concat += "[p" + std::to_string(segmentos++) + "]";
  };
  for (const auto& p : piezas) {
    programa(p.inicio);
    double largo = p.segundos;
    if (!p.ruta.empty()) {
      cmd << " -i " << Citar(p.ruta);
      // Aired length is the file's length divided by the speed: a 20 s spot at 1.04 takes about
      // 19.23 s.
      largo = Duracion(p.ruta) / p.velocidad;
      filtro << "[" << entrada++ << ":a]";
      // asetrate relabels the rate, so pitch shifts along with tempo, and aresample brings it back
      // to 44.1 kHz; atempo changes tempo alone.
      if (p.velocidad != 1)
        filtro << (p.remuestreo ? "asetrate=" + Num(44100 * p.velocidad) + ",aresample=44100,"
                                : "atempo=" + Num(p.velocidad) + ",");
      filtro << "aformat=sample_fmts=fltp:channel_layouts=stereo[p" << segmentos << "];";
    } else {
      filtro << "anullsrc=r=44100:cl=stereo,atrim=end=" << Num(largo)
             << ",aformat=sample_fmts=fltp:channel_layouts=stereo[p" << segmentos << "];";
    }
    concat += "[p" + std::to_string(segmentos++) + "]";
    // The next program slice starts where this piece ends on the air.
    pos = p.inicio + largo;
  }
  programa(total);
  // The chain: a broadcast processor's compressor and limiter, band limits, the logger's
  // 48 kHz, then noise about 35 dB under the program.
  // The chain: a broadcast processor's compressor and limiter, band limits, the logger's
  // 48 kHz mono, then noise about 35 dB under the program; one pass feeds every recording.
  filtro << concat << "concat=n=" << segmentos << ":v=0:a=1,"
         << "acompressor=threshold=0.1:ratio=6:attack=5:release=80:makeup=3,"
         << "alimiter=limit=0.8:attack=2:release=30,highpass=f=120,lowpass=f=6500,"
         << "aresample=48000,aformat=channel_layouts=mono[air];"
         << "anoisesrc=r=48000:c=pink:a=0.006:seed=7[ruido];"
         << "[air][ruido]amix=inputs=2:duration=first:normalize=0,asplit=" << grabaciones.size();
  // One asplit branch per recording, each trimmed to its window and its timestamps reset so the
  // file starts at 0.
  for (size_t i = 0; i < grabaciones.size(); ++i) filtro << "[s" << i << "]";
  for (size_t i = 0; i < grabaciones.size(); ++i)
    filtro << ";[s" << i << "]atrim=start=" << Num(grabaciones[i].desde)
           << ":end=" << Num(grabaciones[i].hasta) << ",asetpts=PTS-STARTPTS[g" << i << "]";
  cmd << " -filter_complex \"" << filtro.str() << "\"";
  for (size_t i = 0; i < grabaciones.size(); ++i)
    cmd << " -map '[g" << i << "]' -c:a aac -b:a 48k -ar 48000 " << Citar(grabaciones[i].ruta);
  Correr(cmd.str());
}

// Business cycles by i % 8, name by (i/8) % 10, offer by i % 5; the numbers grow with i. For i =
// 9: Farmacia El Sol, con estacionamiento gratuito, calle 73, número 217, phone 5558739.
std::string FraseDeAnuncio(int i) {
  static const char* negocios[] = {"Ferretería", "Farmacia",  "Panadería", "Mueblería",
                                   "Zapatería",  "Papelería", "Taquería",  "Óptica"};
  static const char* nombres[] = {"La Estrella", "El Sol",  "San Juan", "Del Valle", "La Paz",
                                  "El Roble",    "Central", "Moderna",  "La Luna",   "Victoria"};
  static const char* ofertas[] = {"con descuentos de temporada", "abierta todos los días",
                                  "con servicio a domicilio", "con los mejores precios",
                                  "con estacionamiento gratuito"};
  return std::string(negocios[i % 8]) + " " + nombres[(i / 8) % 10] + ", " + ofertas[i % 5] +
         ". Visítenos en la calle " + std::to_string(10 + i * 7) + " número " +
         std::to_string(100 + i * 13) + ". Llame ya al " + std::to_string(5550000 + i * 971) + ".";
}
