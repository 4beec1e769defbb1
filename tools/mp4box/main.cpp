// mp4box: cuts and joins MP4 audio files by stream copy, with the command line of GPAC's MP4Box
// that the program's parameter templates use:
//   mp4box -splitx S:E SOURCE -out TARGET [-tmp FOLDER]
//   mp4box -cat B [-cat C ...] A [-out TARGET]
// plus -v, which lets FFmpeg's own lines through.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Mp4Remux.h"
#include "common/ArchivoNuevo.h"

// The program recognises its own tool by this mark and then cuts with the same code in its own
// process.
extern "C" [[gnu::used, gnu::retain]] const char kMarcaFidentesMp4Box[] = "FIDENTES-MP4BOX-REMUX-1";

namespace {

const char* const kUso =
    "Uso:\n"
    "  mp4box -splitx INICIO:FIN ORIGEN -out DESTINO [-tmp CARPETA] [-v]\n"
    "      Copia a DESTINO el tramo de ORIGEN entre los segundos INICIO y FIN (enteros o\n"
    "      con decimales; FIN puede ser \"end\"), sin recodificar. El inicio se ajusta al\n"
    "      borde de cuadro de audio más cercano; el último cuadro que cubre FIN se incluye.\n"
    "      Falla si los datos de ORIGEN terminan antes de FIN o están dañados (un archivo\n"
    "      truncado que declara más de lo que tiene), si su audio no indica su escala de\n"
    "      tiempo, y si lo escrito, leído de nuevo, dura menos que el tramo.\n"
    "  mp4box -cat B [-cat C ...] A [-out DESTINO] [-v]\n"
    "      Escribe A seguido de B (y de C ...) sin huecos, sin recodificar. Sin -out el\n"
    "      resultado reemplaza a A. Falla si alguno está dañado o truncado.\n"
    "  -v  Muestra también los mensajes de FFmpeg (sin -v, un error es solo la línea\n"
    "      \"mp4box: ...\").\n"
    "  mp4box -h\n"
    "      Muestra esta ayuda.\n"
    "La salida se escribe con un nombre temporal en la carpeta de DESTINO y se renombra al\n"
    "final: si algo falla no queda un DESTINO a medias. Estado de salida 0 si todo salió bien.\n";

// The temporary output is registered while it exists: a signal removes it.
void AlTerminar(int senal) {
  fid::common::QuitarArchivosEnCurso();
  _exit(128 + senal);
}

int Falla(const std::string& mensaje, int estado = 2) {
  std::fprintf(stderr, "mp4box: %s\n", mensaje.c_str());
  return estado;
}

bool LeerSegundos(const std::string& texto, double& valor) {
  const char* fin = texto.data() + texto.size();
  auto [p, ec] = std::from_chars(texto.data(), fin, valor, std::chars_format::fixed);
  return ec == std::errc() && p == fin && valor >= 0;
}

bool LeerTramo(const std::string& texto, double& inicio, double& fin) {
  const auto dos = texto.find(':');
  if (dos == std::string::npos) return false;
  std::string b = texto.substr(dos + 1);
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!LeerSegundos(texto.substr(0, dos), inicio)) return false;
  if (b == "end") {
    fin = kHastaElFinal;
    return true;
  }
  return LeerSegundos(b, fin) && fin > inicio;
}

void AFfmpegEnPantalla(const char* texto) { std::fputs(texto, stderr); }

}  // namespace

int main(int argc, char** argv) {
  // A failure is told in one line of ours; FFmpeg's lines ("partial file") only with -v.
  DesviarRegistroDeFFmpeg(nullptr);
  av_log_set_level(AV_LOG_ERROR);
  bool cortar = false;
  double inicio = 0, fin = 0;
  std::vector<std::string> agregados;
  std::string origen, destino;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto valor = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "-help" || a == "--help") {
      std::fputs(kUso, stdout);
      return 0;
    } else if (a == "-splitx") {
      if (!valor(v)) return Falla("Falta el tramo después de -splitx.", 1);
      if (!LeerTramo(v, inicio, fin))
        return Falla("Tramo inválido \"" + v +
                         "\": se espera INICIO:FIN en segundos, con FIN "
                         "mayor que INICIO.",
                     1);
      cortar = true;
    } else if (a == "-cat") {
      if (!valor(v)) return Falla("Falta el archivo después de -cat.", 1);
      agregados.push_back(v);
    } else if (a == "-out") {
      if (!valor(v)) return Falla("Falta el archivo después de -out.", 1);
      destino = v;
    } else if (a == "-v") {
      DesviarRegistroDeFFmpeg(AFfmpegEnPantalla);
      av_log_set_level(AV_LOG_WARNING);
    } else if (a == "-tmp") {
      // MP4Box's scratch folder; nothing here needs one.
      if (!valor(v)) return Falla("Falta la carpeta después de -tmp.", 1);
    } else if (a.size() > 1 && a[0] == '-') {
      return Falla("Opción desconocida: " + a + " (mp4box -h muestra la ayuda)", 1);
    } else if (!origen.empty()) {
      return Falla("Sobra el archivo " + a + ": solo se acepta un archivo de entrada.", 1);
    } else {
      origen = a;
    }
  }
  if (origen.empty()) return Falla("Falta el archivo de entrada (mp4box -h muestra la ayuda).", 1);
  if (cortar == !agregados.empty())
    return Falla("Indique -splitx o -cat, uno de los dos (mp4box -h muestra la ayuda).", 1);
  if (destino.empty()) {
    if (cortar) return Falla("Falta -out con el archivo de destino.", 1);
    destino = origen;
  }
  if (!destino.empty() && destino.back() == '/')
    return Falla("El destino " + destino + " es una carpeta.", 1);

  // The output under a hidden name beside the target, whole and on the disk before it takes
  // the target's name (replacing it: with -cat and no -out that is the point).
  fid::common::TArchivoNuevo salida;
  if (!salida.CrearPara(destino))
    return Falla("No se puede escribir en la carpeta de " + destino + ": " +
                 std::strerror(salida.Error()));
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, AlTerminar);
  const std::string temporal = salida.Temporal();

  std::string error;
  bool ok;
  if (cortar) {
    ok = CortarTramo(origen, inicio, fin, temporal, destino, error);
  } else {
    std::vector<std::string> archivos{origen};
    archivos.insert(archivos.end(), agregados.begin(), agregados.end());
    ok = UnirArchivos(archivos, temporal, destino, error);
  }
  // FFmpeg wrote the temporary by its name; Terminar syncs it through the descriptor kept.
  if (ok && !salida.Terminar(destino, fid::common::TReemplazo::kSi)) {
    error = "No se puede crear " + destino + ": " + std::strerror(salida.Error());
    ok = false;
  }
  if (!ok) return Falla(error);  // `salida` removes the temporary
  return 0;
}
