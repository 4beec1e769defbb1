// The cutting tool, driven as the cutter drives it: a separate process on real AAC files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../audio/AudioFixtures.h"
#include "TestSupport.h"

namespace {

constexpr double kCuadro = 1024.0 / 44100;  // one AAC frame

std::string Herramienta() { return CarpetaBin() + "/mp4box"; }

// Runs the tool with the arguments; standard error (and output) in *salida.
int Mp4Box(const std::vector<std::string>& args, std::string* salida = nullptr) {
  std::string cmd = Citar(Herramienta());
  for (const auto& a : args) cmd += " " + Citar(a);
  return Ejecutar(cmd + " 2>&1", salida);
}

// Standard error holds exactly one line, the tool's own, and it begins with `inicio`.
void EsUnaLineaDeMp4Box(const std::string& salida, const std::string& inicio) {
  EXPECT_EQ(salida.rfind("mp4box: " + inicio, 0), 0u) << salida;
  EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
  EXPECT_TRUE(!salida.empty() && salida.back() == '\n') << salida;
}

}  // namespace

TEST(Mp4Box, CortaElTramoDesdeElBordeDeCuadroMasCercano) {
  TCarpetaTemporal t;
  const std::string origen = t / "20240315_140000.m4a";
  CrearAudio(origen, 20, {3, 12});
  const auto beepsOrigen = Beeps(origen);
  ASSERT_EQ(beepsOrigen.size(), 2u);
  const double largoOrigen = DuracionFfprobe(origen);

  struct Caso {
    const char* tramo;
    double inicio, fin;  // fin < 0: to the end of the source
    int beep;            // the source beep expected first in the cut
  } casos[] = {
      {"2:8", 2, 8, 0},           {"0:5", 0, 5, 0},    {"2.5:13.25", 2.5, 13.25, 0},
      {"11.99:13", 11.99, 13, 1}, {"4:end", 4, -1, 1}, {"0.3:3.05", 0.3, 3.05, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tramo);
    const std::string corte = t / "corte.m4a";
    std::string salida;
    ASSERT_EQ(Mp4Box({"-splitx", c.tramo, origen, "-out", corte, "-tmp", t.Ruta()}, &salida), 0)
        << salida;
    // The beep lands where the asked start says, give or take the half frame the start moved.
    const auto beeps = Beeps(corte);
    ASSERT_FALSE(beeps.empty());
    const double esperado = beepsOrigen[c.beep] - c.inicio;
    EXPECT_NEAR(beeps.front(), esperado, kCuadro / 2 + 1e-4);
    // The real start, then: the end covers the asked end by less than one frame.
    const double inicioReal = beepsOrigen[c.beep] - beeps.front();
    const double fin = c.fin < 0 ? largoOrigen : c.fin;
    const double largo = DuracionFfprobe(corte);
    EXPECT_GE(inicioReal + largo, fin - 1e-3);
    EXPECT_LT(inicioReal + largo, fin + kCuadro);
    std::filesystem::remove(corte);
  }
  EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{"20240315_140000.m4a"});
}

TEST(Mp4Box, UneSinHuecoYElCorteCruzaLaUnion) {
  TCarpetaTemporal t;
  const std::string a = t / "20240315_140000.m4a", b = t / "20240315_150000.m4a";
  CrearAudio(a, 7, {1});
  CrearAudio(b, 5, {2});
  const double largoA = DuracionFfprobe(a), largoB = DuracionFfprobe(b);
  const double beepA = Beeps(a).at(0), beepB = Beeps(b).at(0);

  const std::string unido = t / "ArchivoTemp.mp4";
  std::string salida;
  ASSERT_EQ(Mp4Box({"-cat", b, a, "-out", unido}, &salida), 0) << salida;
  EXPECT_NEAR(DuracionFfprobe(unido), largoA + largoB, kCuadro);
  auto beeps = Beeps(unido);
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_NEAR(beeps[0], beepA, kCuadro);
  EXPECT_NEAR(beeps[1], largoA + beepB, kCuadro);

  // The stretch across the join: B's beep where A's length says it is.
  const std::string corte = t / "corte.m4a";
  ASSERT_EQ(Mp4Box({"-splitx", "6:10", unido, "-out", corte, "-tmp", t.Ruta()}, &salida), 0)
      << salida;
  EXPECT_NEAR(DuracionFfprobe(corte), 4, kCuadro * 1.5);
  beeps = Beeps(corte);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_NEAR(beeps[0], largoA + beepB - 6, kCuadro);

  // Several -cat, and no -out: the positional file becomes the whole.
  ASSERT_EQ(Mp4Box({"-cat", b, "-cat", a, a}, &salida), 0) << salida;
  EXPECT_NEAR(DuracionFfprobe(a), 2 * largoA + largoB, 2 * kCuadro);
  EXPECT_EQ(Beeps(a).size(), 3u);
}

TEST(Mp4Box, UnaFallaDejaEstadoMensajeYNingunDestino) {
  TCarpetaTemporal t;
  const std::string bueno = t / "bueno.m4a";
  CrearAudio(bueno, 4, {1});
  const std::string estereo = t / "estereo.m4a";
  Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=2 -ac 2 -c:a aac " +
           Citar(estereo));
  const std::string basura = t / "basura.m4a";
  {
    std::ofstream f(basura, std::ios::binary);
    for (int i = 0; i < 20000; ++i) f.put(static_cast<char>((i * 7919) % 251));
  }
  const std::string truncado = t / "truncado.m4a";
  {
    std::ifstream in(bueno, std::ios::binary);
    std::string todo((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncado, std::ios::binary) << todo.substr(0, todo.size() / 2);
  }
  std::filesystem::create_directory(t / "carpeta");
  const auto antes = Contenido(t.Ruta());
  const std::string destino = t / "destino.m4a";

  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    std::string destino;
  } casos[] = {
      {"origen corrupto", {"-splitx", "0:2", basura, "-out", destino}, destino},
      {"origen truncado", {"-splitx", "0:2", truncado, "-out", destino}, destino},
      {"origen inexistente", {"-splitx", "0:2", t / "no.m4a", "-out", destino}, destino},
      {"union con corrupto", {"-cat", basura, bueno, "-out", destino}, destino},
      {"union de formatos distintos", {"-cat", estereo, bueno, "-out", destino}, destino},
      {"inicio pasado el final", {"-splitx", "30:40", bueno, "-out", destino}, destino},
      {"carpeta de destino inexistente",
       {"-splitx", "0:2", bueno, "-out", t / "no/existe.m4a"},
       t / "no/existe.m4a"},
      {"destino que es carpeta", {"-splitx", "0:2", bueno, "-out", t / "carpeta"}, ""},
      {"tramo al reves", {"-splitx", "3:1", bueno, "-out", destino}, destino},
      {"tramo no numerico", {"-splitx", "a:b", bueno, "-out", destino}, destino},
      {"sin -out", {"-splitx", "0:2", bueno}, ""},
      {"opcion desconocida", {"-split", "0:2", bueno, "-out", destino}, destino},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string salida;
    EXPECT_NE(Mp4Box(c.args, &salida), 0);
    EXPECT_NE(salida.find("mp4box: "), std::string::npos) << salida;
    if (!c.destino.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.destino));
    }
    EXPECT_EQ(Contenido(t.Ruta()), antes);  // no temporary file left behind either
  }
}

// Data that stops before the asked end, or is damaged, is a failure: never a short output.
TEST(Mp4Box, UnOrigenCortoOTruncadoFalla) {
  TCarpetaTemporal t;
  const std::string veinte = t / "veinte.m4a";
  CrearAudio(veinte, 20, {1});
  const std::string truncado = t / "truncado.m4a";  // declares 20 s, holds about half
  CrearCopiaTruncada(veinte, truncado, 10);
  const std::string partido = t / "partido.m4a";  // the same, ending in half a packet
  CrearCopiaTruncada(veinte, partido, 10, 3);
  ASSERT_NEAR(DuracionPorPaquetes(truncado), 10, kCuadro);
  const std::string destino = t / "destino.m4a";

  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    const char* mensaje;  // part of what standard error says
  } casos[] = {
      {"fin pasado el final", {"-splitx", "19:25", veinte}, "antes del final pedido (25.00)"},
      {"inicio y fin pasados el final", {"-splitx", "25:30", veinte}, "antes del final pedido"},
      {"fin en lo que falta", {"-splitx", "3:15", truncado}, "está incompleto"},
      {"hasta el final de un truncado", {"-splitx", "3:end", truncado}, "está incompleto"},
      {"paquete partido", {"-splitx", "3:15", partido}, "dañados"},
      {"union con un truncado", {"-cat", veinte, truncado}, "está incompleto"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto args = c.args;
    args.insert(args.end(), {"-out", destino});
    std::string salida;
    EXPECT_NE(Mp4Box(args, &salida), 0);
    EXPECT_NE(salida.find(std::string("mp4box: ") + "El archivo "), std::string::npos) << salida;
    EXPECT_NE(salida.find(c.mensaje), std::string::npos) << salida;
    EXPECT_FALSE(std::filesystem::exists(destino));
  }
  EXPECT_EQ(Contenido(t.Ruta()),
            (std::vector<std::string>{"partido.m4a", "truncado.m4a", "veinte.m4a"}));

  // What the data does hold still cuts, up to the very end.
  struct Bueno {
    const char* tramo;
    std::string origen;
    double largo;
  } buenos[] = {{"3:8", truncado, 5}, {"15:20", veinte, 5}, {"0:20", veinte, 20}};
  for (const auto& b : buenos) {
    SCOPED_TRACE(b.tramo);
    std::string salida;
    ASSERT_EQ(Mp4Box({"-splitx", b.tramo, b.origen, "-out", destino}, &salida), 0) << salida;
    EXPECT_NEAR(DuracionPorPaquetes(destino), b.largo, 2 * kCuadro);
    std::filesystem::remove(destino);
  }
}

TEST(Mp4Box, UnHuecoEnElAudioDelTramoFalla) {
  // Found by fuzzing: in a fragmented recording whose fourth frame claims 15104 ticks instead
  // of 1024 (1.89 s at 8 kHz), the frames after it start 1.76 s late, and a stretch over that
  // hole was written as if whole.
  TCarpetaTemporal t;
  const std::string origen = t / "hueco.m4a";
  ASSERT_EQ(Ejecutar("ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 4 -c:a aac "
                     "-b:a 8k -movflags +frag_keyframe+empty_moov " +
                     Citar(origen)),
            0);
  std::string datos = LeerArchivo(origen);
  // The first fragment's sample table: version and flags, count, data offset, then a
  // duration and a size per frame.
  const size_t trun = datos.find("trun");
  ASSERT_NE(trun, std::string::npos);
  ASSERT_EQ(datos.substr(trun + 4, 4), std::string("\0\0\x03\x01", 4));
  const size_t duracion = trun + 16 + 3 * 8;
  ASSERT_EQ(datos.substr(duracion, 4), std::string("\0\0\x04\0", 4));
  datos.replace(duracion, 4, std::string("\0\0\x3b\0", 4));
  EscribirArchivo(origen, datos);
  // Also found: audio that begins 1 s into the file (its priming frame at 0.87 s) was cut from
  // an earlier start.
  const std::string tarde = t / "tarde.m4a";
  ASSERT_EQ(Ejecutar("ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 2 -c:a aac "
                     "-b:a 8k -output_ts_offset 1 " +
                     Citar(tarde)),
            0);
  // Two encodes joined by ffmpeg's concat demuxer (an encoder restarted mid-hour) leave a
  // one-tick packet at the join: audio goes on there, the stretch from it is whole.
  const std::string pieza = t / "pieza.m4a", lista = t / "lista.txt", unida = t / "unida.m4a";
  ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=3 -ac 2 -c:a aac " +
                     Citar(pieza)),
            0);
  EscribirArchivo(lista, "file '" + pieza + "'\nfile '" + pieza + "'\n");
  ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + Citar(lista) +
                     " -c copy " + Citar(unida)),
            0);
  const std::string destino = t / "destino.m4a";

  struct Caso {
    std::string origen;
    const char* tramo;
    const char* mensaje;  // empty: the cut is made
  } casos[] = {
      {unida, "3.015:3.715", ""},
      {unida, "3.01:3.71", ""},
      {origen, "0.3:1.2", "no tiene audio entre los segundos 0.51 y 1.20."},
      {origen, "0.3:end", "no tiene audio entre los segundos 0.51 y 2.27."},
      {origen, "2.3:3", ""},
      {tarde, "0.3:1.5", "no tiene audio entre los segundos 0.30 y 0.87."},
      {tarde, "0.8:1.5", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.tramo) + " " + c.origen);
    std::string salida;
    const int estado = Mp4Box({"-splitx", c.tramo, c.origen, "-out", destino}, &salida);
    if (*c.mensaje == '\0') {
      EXPECT_EQ(estado, 0) << salida;
      EXPECT_NEAR(DuracionPorPaquetes(destino), 0.7, 2 * 1024.0 / 8000);
      std::filesystem::remove(destino);
    } else {
      EXPECT_NE(estado, 0);
      EXPECT_NE(salida.find("mp4box: El archivo " + c.origen + " " + c.mensaje), std::string::npos)
          << salida;
      EXPECT_FALSE(std::filesystem::exists(destino));
    }
  }
}

TEST(Mp4Box, UnaTablaDeclaradaEnormeFallaSinTomarMemoria) {
  // Found by fuzzing: a fragment declaring 50 million frames made FFmpeg allocate and clear
  // about 1.2 GB before looking at the data (seconds and 1.6 GB of memory for a 1 KB file).
  TCarpetaTemporal t;
  const std::string origen = t / "enorme.m4a";
  ASSERT_EQ(Ejecutar("ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 4 -c:a aac "
                     "-b:a 8k -movflags +frag_keyframe+empty_moov " +
                     Citar(origen)),
            0);
  std::string datos = LeerArchivo(origen);
  const size_t trun = datos.find("trun");  // version and flags, then the frame count
  ASSERT_NE(trun, std::string::npos);
  datos.replace(trun + 8, 4, std::string("\x03\0\0\0", 4));
  EscribirArchivo(origen, datos);
  const std::string destino = t / "destino.m4a";
  std::string salida;
  EXPECT_NE(Mp4Box({"-splitx", "0.3:1.2", origen, "-out", destino}, &salida), 0);
  EXPECT_NE(salida.find("mp4box: No se puede leer el archivo " + origen), std::string::npos)
      << salida;
  EXPECT_FALSE(std::filesystem::exists(destino));
  // The children so far (ffmpeg and the tool) never held anything near that.
  rusage uso{};
  getrusage(RUSAGE_CHILDREN, &uso);
  EXPECT_LT(uso.ru_maxrss, 256 * 1024) << "KB";
}

TEST(Mp4Box, UnAudioSinCanalesNoSeCopia) {
  // Found by fuzzing: an AAC track whose decoder setup names an unknown kind of AAC and no
  // channel layout was copied into a proof that nothing could read back.
  TCarpetaTemporal t;
  const std::string origen = t / "sin_canales.m4a";
  CrearAudio(origen, 2);
  std::string datos = LeerArchivo(origen);
  // The decoder setup: tag 5, a four-byte length, then object type, rate and channels.
  const size_t esds = datos.find("esds");
  ASSERT_NE(esds, std::string::npos);
  const size_t setup = datos.find(std::string("\x05\x80\x80\x80", 4), esds);
  ASSERT_NE(setup, std::string::npos);
  datos.replace(setup + 5, 2, "\x85\x80");  // object type 16, channel configuration 0
  EscribirArchivo(origen, datos);
  const std::string destino = t / "destino.m4a";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-splitx", "0.3:1.2", origen, "-out", destino},
        std::vector<std::string>{"-cat", origen, origen, "-out", destino}}) {
    SCOPED_TRACE(args[0]);
    std::string salida;
    EXPECT_NE(Mp4Box(args, &salida), 0);
    EXPECT_NE(
        salida.find("mp4box: El archivo " + origen + " no tiene audio que se pueda copiar a MP4."),
        std::string::npos)
        << salida;
    EXPECT_FALSE(std::filesystem::exists(destino));
  }
}

TEST(Mp4Box, UnAudioSinEscalaDeTiempoFalla) {
  // Found by fuzzing: in a recording whose audio track states no time scale, FFmpeg counts its
  // ticks in whole seconds (or in the movie's scale), its frames stand 1024 s apart, and the
  // stretch 0.3 to 1.2 was written empty (or one frame long) and reported done.
  TCarpetaTemporal t;
  const std::string semillas = FID_SEMILLAS_SPLITX;
  const std::string fragmentado = t / "fragmentado.m4a", simple = t / "simple.m4a";
  const std::string tono =
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=r=8000:d=4 -c:a aac -b:a 8k ";
  ASSERT_EQ(Ejecutar(tono + "-movflags +frag_keyframe+empty_moov " + Citar(fragmentado)), 0);
  ASSERT_EQ(Ejecutar(tono + Citar(simple)), 0);
  // The media header: "mdhd", version 0 and flags, two dates, then the time scale.
  auto escalaCero = [](std::string d) {
    const size_t m = d.find("mdhd");
    EXPECT_EQ(d.at(m + 4), '\0');
    d.replace(m + 16, 4, std::string(4, '\0'));
    return d;
  };
  auto renombrada = [](std::string d, const std::string& de, const std::string& a) {
    d.replace(d.find(de), 4, a);
    return d;
  };
  const std::string cero = t / "escala_cero.m4a", sinCabeceras = t / "sin_cabeceras.m4a",
                    deLaPelicula = t / "escala_de_la_pelicula.m4a";
  EscribirArchivo(cero, escalaCero(LeerArchivo(fragmentado)));
  EscribirArchivo(sinCabeceras,
                  renombrada(renombrada(LeerArchivo(fragmentado), "mdhd", "mfhd"), "mvhd", "mvjd"));
  // Without its own scale the track takes the movie's (1000): each frame of 0.128 s is 1.024 s.
  EscribirArchivo(deLaPelicula, renombrada(LeerArchivo(simple), "mdhd", "mfhd"));
  const auto antes = Contenido(t.Ruta());
  const std::string destino = t / "destino.m4a";
  auto sinEscala = [](const std::string& origen) {
    return "El archivo " + origen +
           " no indica la escala de tiempo de su audio: no se puede ubicar su audio en el tiempo.";
  };

  struct Caso {
    std::string origen;
    std::string mensaje;  // how the tool's line begins
  } casos[] = {
      {semillas + "/corte_vacio.m4a", sinEscala(semillas + "/corte_vacio.m4a")},
      {semillas + "/corte_corto.m4a", sinEscala(semillas + "/corte_corto.m4a")},
      {cero, sinEscala(cero)},
      {sinCabeceras, sinEscala(sinCabeceras)},
      {deLaPelicula, "Los tiempos del archivo " + deLaPelicula + " no corresponden a su audio: "},
  };
  for (const auto& c : casos) {
    for (const char* tramo : {"0.3:1.2", "0.9:end"}) {
      SCOPED_TRACE(c.origen + " " + tramo);
      std::string salida;
      EXPECT_EQ(Mp4Box({"-splitx", tramo, c.origen, "-out", destino}, &salida), 2);
      EsUnaLineaDeMp4Box(salida, c.mensaje);
      EXPECT_FALSE(std::filesystem::exists(destino));
    }
  }
  std::string salida;
  EXPECT_EQ(Mp4Box({"-cat", cero, simple, "-out", destino}, &salida), 2);
  EsUnaLineaDeMp4Box(salida, sinEscala(cero));
  EXPECT_EQ(Contenido(t.Ruta()), antes);
  // The same recordings with their headers whole cut as usual.
  for (const auto& origen : {fragmentado, simple}) {
    SCOPED_TRACE(origen);
    ASSERT_EQ(Mp4Box({"-splitx", "0.3:1.2", origen, "-out", destino}, &salida), 0) << salida;
    EXPECT_NEAR(DuracionPorPaquetes(destino), 0.9, 2 * 1024.0 / 8000);
    std::filesystem::remove(destino);
  }
}

TEST(Mp4Box, UnOrigenTruncadoDiceDondeTerminanSusDatos) {
  // A cut that starts past where the data of a truncated recording ends read nothing, and the
  // tool said the data ended at second 0, after FFmpeg's own "partial file" line. At a low rate
  // FFmpeg reaches the missing data by reading on, which is where it logs that.
  TCarpetaTemporal t;
  const std::string veinte = t / "veinte.m4a";
  ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=20 -c:a aac -b:a 32k " +
                     Citar(veinte)),
            0);
  const std::string truncado = t / "truncado.m4a", partido = t / "partido.m4a";
  CrearCopiaTruncada(veinte, truncado, 6);
  CrearCopiaTruncada(veinte, partido, 6, 3);  // the same, ending inside the next packet
  const double finDatos = DuracionPorPaquetes(truncado);
  ASSERT_NEAR(finDatos, 6, 0.05);
  char segundo[32];
  std::snprintf(segundo, sizeof segundo, "%.2f", finDatos);
  const std::string destino = t / "destino.m4a";
  for (const auto& origen : {truncado, partido}) {
    for (const char* tramo : {"9:12", "15:18", "12:end"}) {
      SCOPED_TRACE(origen + " " + tramo);
      std::string salida;
      EXPECT_EQ(Mp4Box({"-splitx", tramo, origen, "-out", destino}, &salida), 2);
      EsUnaLineaDeMp4Box(salida, "El archivo " + origen +
                                     " está incompleto: sus datos terminan en el segundo " +
                                     segundo + " y su encabezado declara ");
      EXPECT_FALSE(std::filesystem::exists(destino));
    }
  }
  // -v lets FFmpeg's lines through, before the tool's.
  std::string salida;
  EXPECT_EQ(Mp4Box({"-v", "-splitx", "9:12", truncado, "-out", destino}, &salida), 2);
  EXPECT_GT(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
  EXPECT_NE(salida.find("\nmp4box: El archivo " + truncado + " está incompleto"), std::string::npos)
      << salida;
  EXPECT_EQ(Contenido(t.Ruta()),
            (std::vector<std::string>{"partido.m4a", "truncado.m4a", "veinte.m4a"}));
}

TEST(Mp4Box, AyudaConLasDosFormas) {
  std::string salida;
  EXPECT_EQ(Mp4Box({"-h"}, &salida), 0);
  EXPECT_NE(salida.find("-splitx INICIO:FIN ORIGEN -out DESTINO"), std::string::npos) << salida;
  EXPECT_NE(salida.find("-cat B"), std::string::npos) << salida;
}

TEST(Mp4Box, VideoDesdeElCuadroClaveYUnionDecodificable) {
  TCarpetaTemporal t;
  const std::string video = t / "video.mp4";
  ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=d=10:s=160x120:r=25 -f lavfi "
                     "-i sine=d=10 -c:v libx264 -g 50 -c:a aac -shortest " +
                     Citar(video) + " 2>&1"),
            0);
  const std::string corte = t / "corte.mp4", unido = t / "unido.mp4";
  std::string salida;
  ASSERT_EQ(Mp4Box({"-splitx", "3.3:7", video, "-out", corte}, &salida), 0) << salida;
  // Key frames every 2 s: the cut starts at the one at 2 s (the end may run a few frames on).
  const double largo = DuracionFfprobe(corte);
  EXPECT_NEAR(largo, 5, 0.3);
  ASSERT_EQ(Mp4Box({"-cat", corte, corte, "-out", unido}, &salida), 0) << salida;
  EXPECT_NEAR(DuracionFfprobe(unido), 2 * largo, 0.1);
  for (const auto& r : {corte, unido}) {
    EXPECT_EQ(Ejecutar("ffmpeg -nostdin -v error -i " + Citar(r) + " -f null - 2>&1", &salida), 0);
    EXPECT_EQ(salida, "") << r;  // every frame decodes
  }
}
