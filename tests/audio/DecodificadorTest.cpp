// A plain AAC .m4a read from its sample table gives what FFmpeg's reader gives: the same length,
// the same samples from the start and after every seek, also for a recording cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/NvoDecodificador.h"

namespace {

using fid::audio::TDecodificador;
using fid::audio::TError;

// Runs ffmpeg writing to destino; a nonzero exit fails the assertion and shows ffmpeg's output.
void Ffmpeg(const std::string& argumentos, const std::string& destino) {
  std::string out;
  ASSERT_EQ(
      Ejecutar("ffmpeg -nostdin -v error -y " + argumentos + " " + Citar(destino) + " 2>&1", &out),
      0)
      << out;
}

// Loudness that changes every 0.1 s, so a shifted read cannot match.
const char* kEscalones =
    "-f lavfi -i \"aevalsrc='(0.1+0.08*mod(floor(t*10),10))*sin(2*PI*523*t)':s=44100:d=";

struct TCaso {
  const char* nombre;
  std::function<void(const std::string&)> crear;
};

std::vector<TCaso> Casos() {
  // Builds a file creator for kEscalones with the given duration, channel count and extra encoder
  // options; the duration closes the quoted filter.
  auto tono = [](double segundos, int canales, const char* mas) {
    return [=](const std::string& r) {
      Ffmpeg(std::string(kEscalones) + std::to_string(segundos) + "\" -ac " +
                 std::to_string(canales) + " -c:a aac -b:a 128k " + mas,
             r);
    };
  };
  // A 40 s stereo file, generated once, is the source of the joined and cut cases.
  auto entera = [=] { return Fixture("tabla_entera.m4a", tono(40, 2, "")); };
  return {
      {"mono_2.5s", tono(2.5, 1, "")},
      {"estereo_7.2s_indice_al_frente", tono(7.2, 2, "-movflags +faststart")},
      {"estereo_40s", tono(40, 2, "")},
      {"corto_0.01s", tono(0.01, 1, "")},
      {"48khz", tono(5.3, 2, "-ar 48000")},
      {"22khz_mono", tono(4.1, 1, "-ar 22050 -b:a 64k")},
      {"unida_sin_edicion",
       [=](const std::string& r) {
         // Joined by stream copy, as the logger's hours: no edit list, the priming stays.
         const std::string lista = r + ".lista.txt";
         {
           std::ofstream l(lista);
           // The same file listed twice, so the joined result holds two copies of it, about 80 s.
           l << "file '" << entera() << "'\nfile '" << entera() << "'\n";
         }
         Ffmpeg("-f concat -safe 0 -i " + Citar(lista) + " -c copy", r);
         std::remove(lista.c_str());
       }},
      {"cortada", [=](const std::string& r) { CrearCopiaTruncada(entera(), r, 23); }},
      {"cortada_en_un_paquete",
       [=](const std::string& r) { CrearCopiaTruncada(entera(), r, 23, 3); }},
  };
}

// Room for Largo frames plus 16 spare samples; asking for Largo + 8 frames shows a reader that
// returns more than its length, and the vector is trimmed to the frames returned times channels.
std::vector<int16_t> Todo(TDecodificador& d) {
  std::vector<int16_t> v(static_cast<size_t>(d.Largo()) * d.Canales() + 16);
  const int64_t n = d.Leer(v.data(), d.Largo() + 8);
  v.resize(static_cast<size_t>(n) * d.Canales());
  return v;
}

TEST(DecodificadorTest, ThePlainM4aReadFromItsTableGivesWhatFfmpegsReaderGives) {
  for (const TCaso& c : Casos()) {
    const std::string ruta = Fixture(std::string("tabla_") + c.nombre + ".m4a", c.crear);
    for (bool mono : {true, false})
      for (bool exacto : {false, true}) {
        SCOPED_TRACE(std::string(c.nombre) + (mono ? " mono" : " canales") +
                     (exacto ? " exacto" : " declarado"));
        TDecodificador tabla, ffmpeg;
        ASSERT_EQ(tabla.Abrir(ruta, mono, exacto), TError::Ninguno);
        // The trailing true opens the same file through FFmpeg's reader, as LeidoDeLaTabla being
        // false confirms.
        ASSERT_EQ(ffmpeg.Abrir(ruta, mono, exacto, nullptr, true), TError::Ninguno);
        EXPECT_TRUE(tabla.LeidoDeLaTabla());
        EXPECT_FALSE(ffmpeg.LeidoDeLaTabla());
        ASSERT_EQ(tabla.Largo(), ffmpeg.Largo());
        ASSERT_EQ(tabla.Canales(), ffmpeg.Canales());
        EXPECT_EQ(Todo(tabla), Todo(ffmpeg));
        const int64_t largo = tabla.Largo();
        // Seeks start decoding 4096 frames early: targets that put that start on a packet's
        // first frame, just before and after it, and spread through the file.
        std::vector<int64_t> cuadros{0,
                                     1,
                                     1023,
                                     3000,
                                     4096 + 1024 * 20 - 1,
                                     4096 + 1024 * 20,
                                     4096 + 1024 * 20 + 1,
                                     4096 + 1024 * 21 - 1024 / 2,
                                     largo - 5000,
                                     largo - 1};
        // Eight more targets at k/9 of the length, each shifted by 37 * k frames so they do not
        // fall on even fractions.
        for (int k = 1; k < 9; ++k) cuadros.push_back(largo * k / 9 + 37 * k);
        for (int64_t cuadro : cuadros) {
          // Targets outside the file are skipped, such as largo - 5000 for the 0.01 s case.
          if (cuadro < 0 || cuadro >= largo) continue;
          SCOPED_TRACE(cuadro);
          ASSERT_TRUE(tabla.IrA(cuadro));
          ASSERT_TRUE(ffmpeg.IrA(cuadro));
          std::vector<int16_t> a(8192 * 2), b(8192 * 2);
          // Both must return the same frame count and then identical samples, with no tolerance.
          ASSERT_EQ(tabla.Leer(a.data(), 8192), ffmpeg.Leer(b.data(), 8192));
          EXPECT_EQ(a, b);
        }
      }
  }
}

// A WAV file and an m4a carrying an iTunSMPB tag are not read from the table: both go through
// FFmpeg and must match it.
TEST(DecodificadorTest, OtherFilesAreLeftToFfmpeg) {
  struct TOtro {
    const char* nombre;
    const char* argumentos;
  };
  for (const TOtro& o :
       {TOtro{"otro.wav", "-c:a pcm_s16le"},
        TOtro{"otro_con_itunsmpb.m4a",
              "-c:a aac -movflags use_metadata_tags "
              "-metadata iTunSMPB=' 00000000 00000840 000001C0 0000000000019D00'"}}) {
    SCOPED_TRACE(o.nombre);
    const std::string ruta = Fixture(o.nombre, [&](const std::string& r) {
      Ffmpeg(std::string(kEscalones) + "3\" " + o.argumentos, r);
    });
    TDecodificador tabla, ffmpeg;
    ASSERT_EQ(tabla.Abrir(ruta, true, false), TError::Ninguno);
    ASSERT_EQ(ffmpeg.Abrir(ruta, true, false, nullptr, true), TError::Ninguno);
    EXPECT_FALSE(tabla.LeidoDeLaTabla());
    EXPECT_EQ(tabla.Largo(), ffmpeg.Largo());
    EXPECT_EQ(Todo(tabla), Todo(ffmpeg));
  }
}

}  // namespace
