#include "proofs/OndarisUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "Mp4Remux.h"

extern "C" {
#include <libavutil/log.h>
}
#include "audio/NvoDXPlayer.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoIni.h"
#include "common/NvoProgreso.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/FidenteTemporal.h"

namespace {

long long Ms(TDateTime t) { return MsEnteros(t); }

}  // namespace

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
  const int segundos = static_cast<int>((Ms(momento) - Ms(inicio)) / 1000);
  if (mostrar) mostrar(ruta, inicio, segundos);
  return true;
}

// ---- Proof cutter ----

namespace {

namespace fs = std::filesystem;

const char* const kSeccion = "MP4BOX";
const char* const kCatOmision =
    "-cat \"%ARCHIVO_FIN%\" \"%ARCHIVO_INICIO%\" -out \"%ARCHIVO_DESTINO%\"";
const char* const kSplitOmision =
    "-splitx %TIEMPOS% \"%ARCHIVO_ORIGEN%\" -out \"%ARCHIVO_DESTINO%\" -tmp \"%RUTA_TEMP%\"";
const char* const kCrLf = "\r\n";

// Whole seconds of a millisecond count.
long long SegundosArriba(long long ms) { return ms >= 0 ? (ms + 999) / 1000 : -(-ms / 1000); }
long long SegundosAbajo(long long ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

TDateTime DeMs(long long ms) { return static_cast<double>(ms) / kMsPorDia; }

// A key's value; a missing key is written back with its default.
std::string ValorMp4Box(TIniFile& ini, const std::string& clave, const std::string& omision) {
  const std::string falta = "\n";  // no INI value holds a line break
  const std::string v = ini.ReadString(kSeccion, clave, falta);
  if (v != falta) return v;
  try {
    ini.WriteString(kSeccion, clave, omision);
  } catch (const std::exception& e) {
    // A read-only program folder must not stop the cut; the default serves.
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
  return omision;
}

// A parameter template as the argument list it stands for: blanks separate arguments, double
// quotes group and are dropped. Placeholders are filled afterwards, inside each argument, so no
// file name can add or split arguments.
std::vector<std::string> Argumentos(const std::string& plantilla) {
  std::vector<std::string> r;
  std::string actual;
  bool hay = false, comillas = false;
  for (char c : plantilla) {
    if (c == '"') {
      comillas = !comillas;
      hay = true;
    } else if (!comillas && (c == ' ' || c == '\t')) {
      if (hay) r.push_back(actual);
      actual.clear();
      hay = false;
    } else {
      actual += c;
      hay = true;
    }
  }
  if (hay) r.push_back(actual);
  return r;
}

using TValores = std::vector<std::pair<std::string, std::string>>;

// One left-to-right pass, so a value that happens to contain a placeholder stays as it is.
std::string Llena(const std::string& argumento, const TValores& valores) {
  std::string r;
  for (size_t i = 0; i < argumento.size();) {
    bool hecho = false;
    for (const auto& [marca, valor] : valores)
      if (argumento.compare(i, marca.size(), marca) == 0) {
        r += valor;
        i += marca.size();
        hecho = true;
        break;
      }
    if (!hecho) r += argumento[i++];
  }
  return r;
}

constexpr int kCancelado = -2;

// Starts the tool without a shell and waits for it, keeping the window alive every 10 ms.
// Arguments go as the bytes they are: a file name need not be valid UTF-8. Its exit status
// (128 + the signal when one ended it); -1 when it could not be started; kCancelado when the
// user cancelled the batch meanwhile, and the tool was ended.
int EjecutaMp4Box(const std::string& exe, const std::string& plantilla, const TValores& valores) {
  std::vector<std::string> args{exe};
  for (const auto& a : Argumentos(plantilla)) args.push_back(Llena(a, valores));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return -1;
  FijarProcesoDeCorte(pid);  // a signal that ends the program ends the tool too
  int estado = 0;
  while (true) {
    const pid_t w = waitpid(pid, &estado, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      FijarProcesoDeCorte(0);
      return -1;
    }
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
    if (ProgresoCancelado()) {
      // The tool removes its partial output on SIGTERM; one that ignores it is killed.
      kill(pid, SIGTERM);
      bool terminado = false;
      for (int i = 0; i < 50 && !terminado; ++i) {
        terminado = waitpid(pid, &estado, WNOHANG) == pid;
        if (!terminado) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!terminado) {
        kill(pid, SIGKILL);
        waitpid(pid, &estado, 0);
      }
      FijarProcesoDeCorte(0);
      return kCancelado;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FijarProcesoDeCorte(0);
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  return WIFSIGNALED(estado) ? 128 + WTERMSIG(estado) : 1;
}

// "Temp", else TMPDIR, else the system's temporary folder.
std::string RaizTemporal() {
  for (const char* nombre : {"Temp", "TMPDIR"}) {
    const char* v = std::getenv(nombre);
    if (v != nullptr && *v != '\0') return v;
  }
  std::error_code ec;
  return fs::temp_directory_path(ec).string();
}

// A folder of this run alone, inside the user's private temporary folder; empty, with the
// reason in `problema`, when it cannot be made.
std::string CarpetaDeUnion(std::string& problema) {
  std::string plantilla;
  try {
    plantilla = CarpetaTemporal() + "UnionXXXXXX";
    if (mkdtemp(plantilla.data()) != nullptr) return plantilla + "/";
    EscribirLog("CortaFidente: mkdtemp " + plantilla + ": " + std::strerror(errno), 0, true);
  } catch (const std::exception& e) {
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
  problema = "No se pudo crear una carpeta privada para unirlos en " + RaizTemporal();
  return "";
}

// The last joined copy that debug mode keeps, under one fixed name as it always had.
void GuardaUnionDeDepuracion(const std::string& temporal) {
  try {
    std::error_code ec;
    fs::rename(temporal, CarpetaTemporal() + "ArchivoTemp.mp4", ec);
  } catch (const std::exception& e) {
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
}

// Seconds with one decimal point whatever the locale, never rounded up: 39.98 of 40 must not
// read "40.0".
std::string Decimal1(double segundos) {
  char buf[64];
  const double d = std::floor(std::max(0.0, segundos) * 10 + 1e-6) / 10;
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// The reason a proof falls short, to follow its name.
std::string Faltan(double tiene, long long pedidos) {
  return " (la grabación de auralog solo tiene " + Decimal1(tiene) + " de los " +
         std::to_string(pedidos) + " segundos pedidos)";
}

// Why the cut of [inicio, fin) out of `origen` gave no proof, when the source tells; empty when
// it does not.
std::string MotivoDelOrigen(const std::string& origen, long long inicio, long long fin) {
  if (origen.empty() || !ExisteArchivo(origen)) return "";
  TDuracionReal real;
  std::string problema;
  if (!DuracionReal(origen, real, problema)) {
    EscribirLog("CortaFidente: " + problema, 0, true);
    return "";
  }
  if (real.segundos + 0.001 < static_cast<double>(fin))
    return Faltan(real.segundos - static_cast<double>(inicio), fin - inicio);
  if (real.danado) return " (la grabación de auralog tiene datos dañados)";
  return "";
}

// Why nothing could be written into the proof's folder, when the folder tells: full, or not
// writable; empty otherwise.
std::string MotivoDeEscritura(const std::string& carpeta) {
  const std::string c = carpeta.empty() ? "." : carpeta;
  struct statvfs fs {};
  if (statvfs(c.c_str(), &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 64 * 1024)
    return MotivoDelSistema(ENOSPC);
  if (access(c.c_str(), W_OK | X_OK) != 0) return MotivoDelSistema(errno);
  return "";
}

bool MismoArchivo(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

// Why a crossing stretch cut in-process gave no proof: A stopping short of B's start or damaged
// (the join would refuse it), else B short or damaged; empty when neither tells.
std::string MotivoDeLaUnion(const std::string& a, double hastaB, const std::string& b,
                            long long inicio, long long fin, long long finEnB) {
  TDuracionReal realA, realB;
  std::string problema;
  if (!DuracionReal(a, realA, problema) || !DuracionReal(b, realB, problema)) {
    EscribirLog("CortaFidente: " + problema, 0, true);
    return "";
  }
  const auto desde = static_cast<double>(inicio);
  if (realA.segundos < hastaB - 1.0) return Faltan(realA.segundos - desde, fin - inicio);
  if (realA.danado) return " (la grabación de auralog tiene datos dañados)";
  if (realB.segundos + 0.001 < static_cast<double>(finEnB))
    return Faltan(realA.segundos - desde + realB.segundos, fin - inicio);
  if (realB.danado) return " (la grabación de auralog tiene datos dañados)";
  return "";
}

// A file's identity on disk, to notice that it changed.
struct TVersion {
  off_t tamano = -1;
  timespec cambio{};
  bool operator==(const TVersion& o) const {
    return tamano == o.tamano && cambio.tv_sec == o.cambio.tv_sec &&
           cambio.tv_nsec == o.cambio.tv_nsec;
  }
};

TVersion VersionDe(const std::string& ruta) {
  TVersion v;
  struct stat st {};
  if (stat(ruta.c_str(), &st) == 0) {
    v.tamano = st.st_size;
    v.cambio = st.st_mtim;
  }
  return v;
}

}  // namespace

struct TSesionDeCortes::TDatos {
  // The "MP4BOX" settings, read at the batch's first cut.
  struct TAjustes {
    std::string cat, split, exe;
  };
  std::optional<TAjustes> ajustes;
  std::map<std::string, std::vector<std::string>> meses;  // the .m4a files, in the walk's order
  struct TLargo {
    TVersion version;
    double segundos = 0;
    std::string error;
  };
  std::map<std::string, TLargo> largos;
  struct TAbierta {
    TVersion version;
    std::unique_ptr<TGrabacionMp4> grabacion;
    long uso = 0;
  };
  std::map<std::string, TAbierta> abiertas;
  long usos = 0;
  // A batch moves through the hours: the current recording and the next are the ones reused.
  static constexpr size_t kAbiertas = 3;

  std::string Busca(const std::string& raiz, TDateTime momento, TDateTime& inicio, int& archivos) {
    const std::string carpetaMes = IncluyeSeparador(raiz) + FormatDateTime("YYYY MM", momento);
    if (!ExisteCarpeta(carpetaMes)) return "";
    auto m = meses.find(carpetaMes);
    if (m == meses.end()) {
      m = meses.emplace(carpetaMes, std::vector<std::string>()).first;
      RecorrerArchivos(carpetaMes, ".m4a", true,
                       [&m](const std::string& ruta) { m->second.push_back(ruta); });
    }
    TBusquedaGrabacion busqueda;
    busqueda.momento = momento;
    for (const auto& ruta : m->second) busqueda.DoOnFile(ruta);
    inicio = busqueda.mejorInicio;
    archivos = busqueda.archivos;
    return busqueda.mejorRuta;
  }

  // With `abriendo`, the recording opened for cutting answers when its header states the length,
  // in the player's samples, as the player would; else the player reads it.
  double Largo(const std::string& ruta, bool abriendo, std::string& error) {
    const TVersion v = VersionDe(ruta);
    auto l = largos.find(ruta);
    if (l == largos.end() || !(l->second.version == v)) {
      TLargo nuevo;
      nuevo.version = v;
      std::string problema;
      TGrabacionMp4* g = abriendo ? Abierta(ruta, problema) : nullptr;
      const long long declarado = g != nullptr ? g->LargoDeclarado() : 0;
      constexpr long long kMuestras = 44100;
      if (declarado > 0 && g->AudioDecodificable())
        nuevo.segundos =
            static_cast<double>((declarado * kMuestras + 500000) / 1000000) / kMuestras;
      else
        nuevo.segundos = DuracionArchivo(ruta, nuevo.error);
      l = largos.insert_or_assign(ruta, std::move(nuevo)).first;
    }
    error = l->second.error;
    return l->second.segundos;
  }

  TGrabacionMp4* Abierta(const std::string& ruta, std::string& error) {
    const TVersion v = VersionDe(ruta);
    auto a = abiertas.find(ruta);
    if (a != abiertas.end() && !(a->second.version == v)) {
      abiertas.erase(a);
      a = abiertas.end();
    }
    if (a == abiertas.end()) {
      if (abiertas.size() >= kAbiertas) {
        auto vieja = std::min_element(abiertas.begin(), abiertas.end(),
                                      [](auto& x, auto& y) { return x.second.uso < y.second.uso; });
        abiertas.erase(vieja);
      }
      auto g = std::make_unique<TGrabacionMp4>();
      if (!g->Abrir(ruta, error)) return nullptr;
      a = abiertas.emplace(ruta, TAbierta{v, std::move(g), 0}).first;
    }
    a->second.uso = ++usos;
    return a->second.grabacion.get();
  }
};

TSesionDeCortes::TSesionDeCortes() : datos(std::make_unique<TDatos>()) {}
TSesionDeCortes::~TSesionDeCortes() = default;

namespace {

// Runs `trabajo` on a worker while this thread keeps the window alive, as it does while the tool
// runs; without an application it just runs it.
template <typename F>
bool MientrasLaVentanaVive(F&& trabajo) {
  if (QCoreApplication::instance() == nullptr) return trabajo();
  auto hecho = std::async(std::launch::async, std::forward<F>(trabajo));
  do {
    QCoreApplication::processEvents();
  } while (hecho.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
  return hecho.get();
}

// Cuts in this process into `temporal`, in the MP4 flavour of `destino`'s extension. False with
// the reason in `problema`.
bool CortaEnProceso(TSesionDeCortes::TDatos& sesion, const std::string& a, const std::string& b,
                    long long segA, long long segB, const std::string& temporal,
                    const std::string& destino, std::string& problema) {
  TGrabacionMp4* ga = sesion.Abierta(a, problema);
  if (ga == nullptr) return false;
  TGrabacionMp4* gb = nullptr;
  if (b != a) {
    // A was used last, so making room for B never closes it.
    gb = sesion.Abierta(b, problema);
    if (gb == nullptr) return false;
  }
  const auto desde = static_cast<double>(segA), hasta = static_cast<double>(segB);
  return gb == nullptr ? CortarTramo(*ga, desde, hasta, temporal, destino, problema)
                       : CortarTramoUnido(*ga, *gb, desde, hasta, temporal, destino, problema);
}

}  // namespace

std::string Mp4BoxIncluido() { return Ubicacion().herramientas + "mp4box"; }

double DuracionArchivo(const std::string& ruta, std::string& error) {
  // The player wants a window as owner; a hidden one lives only for this read.
  QWidget ventana;
  TNvoDXPlayer reproductor(&ventana);
  reproductor.SetAudioDeviceIndex(0);
  // Only the length is wanted: a cue scan would open the whole recording again meanwhile.
  reproductor.SetAutoCue(false);
  reproductor.SetFileName(ruta);
  error = reproductor.Error();
  return reproductor.Duration();
}

bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio) {
  TIniFile ini(RutaIniDelPrograma());
  return CortaFidente(ini, carpeta, rutaFidente, margen, errores, duracionAire, inicio);
}

bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes& sesion) {
  TIniFile ini(RutaIniDelPrograma());
  return CortaFidente(ini, carpeta, rutaFidente, margen, errores, duracionAire, inicio, &sesion);
}

bool CortaFidente(TIniFile& ini, const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes* sesion) {
  TSesionDeCortes propia;
  TSesionDeCortes::TDatos& datos = *(sesion != nullptr ? sesion : &propia)->datos;
  const auto fin = [&errores] { return errores.empty(); };
  const auto error = [&errores, &fin](const std::string& mensaje) {
    AgregaError(errores, mensaje);
    return fin();
  };

  if (duracionAire <= 0) return error("La duracion del audio es inválida");
  // A negative margin would cut into the item itself and still pass for a proof.
  if (margen < 0)
    return error("El margen de " + std::to_string(margen) +
                 " segundos es inválido: debe ser de 0 en adelante");

  if (!datos.ajustes)
    datos.ajustes = TSesionDeCortes::TDatos::TAjustes{
        ValorMp4Box(ini, "CATPARAMS", kCatOmision), ValorMp4Box(ini, "SPLITPARAMS", kSplitOmision),
        ValorMp4Box(ini, "EXEPATH", Mp4BoxIncluido())};
  const std::string& catParams = datos.ajustes->cat;
  const std::string& splitParams = datos.ajustes->split;
  const std::string& exe = datos.ajustes->exe;
  if (!ExisteArchivo(exe)) return error("No se encuentra el archivo " + exe + ".");

  if (carpeta.empty()) return error("No se se ha especificado la ruta de los archivos de auralog.");
  const auto sinCarpeta = [&](const std::string& c) {
    const std::string ilegible = MotivoCarpetaIlegible(c);
    return error(ilegible.empty()
                     ? "No se encuentra la ruta de los archivos de auralog (" + c + ")."
                     : "No se puede leer la ruta de los archivos de auralog (" + c + ")" +
                           ilegible);
  };
  if (!ExisteCarpeta(carpeta) || !MotivoCarpetaIlegible(carpeta).empty())
    return sinCarpeta(carpeta);
  const std::string raiz = IncluyeSeparador(carpeta);
  const std::string carpetaMes = raiz + FormatDateTime("YYYY MM", inicio);
  if (!ExisteCarpeta(carpetaMes) || !MotivoCarpetaIlegible(carpetaMes).empty())
    return sinCarpeta(carpetaMes);

  // Rounded up straight from the day count, so a length below a millisecond still makes one
  // second; the allowance only absorbs the drift of day-count arithmetic.
  const long long largo =
      std::max(1LL, static_cast<long long>(std::ceil(duracionAire * 86400.0 - 1e-6)));
  const long long msInicio = Ms(inicio);
  const long long msS = msInicio - margen * 1000LL;
  const long long msE = msInicio + (largo + margen) * 1000LL;
  const TDateTime momentoS = DeMs(msS), momentoE = DeMs(msE);
  const std::string noSeGenero = "Ocurrió un error al generar el archivo: ";
  const auto cancelado = [&] { return "Se canceló la generación del archivo: " + rutaFidente; };

  TDateTime inicioA = 0, inicioB = 0;
  int archivos = 0;
  const std::string a = datos.Busca(raiz, momentoS, inicioA, archivos);
  const std::string b = datos.Busca(raiz, momentoE, inicioB, archivos);
  if (a.empty() || b.empty()) {
    const std::string hora = "dd/mm/yyyy HH:nn:ss";
    if (archivos > 0) {
      if (a.empty())
        AgregaError(errores,
                    "No se encuentra el archivo .m4a de auralog en que comienza el spot "
                    "del:" +
                        std::string(kCrLf) + "  " + FormatDateTime(hora, inicio) + " (" +
                        FormatDateTime(hora, momentoS) + ")");
      if (b.empty())
        AgregaError(errores,
                    "No se encuentra el archivo .m4a de auralog en que termina el spot "
                    "del:" +
                        std::string(kCrLf) + "  " + FormatDateTime(hora, inicio) + " (" +
                        FormatDateTime(hora, momentoE) + ")");
    } else {
      AgregaError(errores, "No se encontró ningún archivo .m4a en la ruta:" + std::string(kCrLf) +
                               "  " + carpetaMes);
    }
    return fin();
  }

  rutaFidente = CambiaExtension(rutaFidente, ExtraeExtension(a));
  const long long segA = SegundosAbajo(msS - Ms(inicioA));
  const long long segB = SegundosArriba(msE - Ms(inicioA));
  const long long segC = SegundosArriba(msE - Ms(inicioB));
  const std::string tiempos = std::to_string(segA) + ":" + std::to_string(segB);

  // The bundled tool with the default templates runs in this process: no process per proof,
  // and a crossing stretch reads only its two pieces instead of joining two whole hours.
  const bool enProceso =
      catParams == kCatOmision && splitParams == kSplitOmision && EsEstaHerramienta(exe);
  const auto duracion = [&](const std::string& ruta, double& segundos) {
    std::string textoError;
    segundos = datos.Largo(ruta, enProceso, textoError);
    if (textoError.empty()) return true;
    AgregaError(errores,
                "Ocurrió el siguiente error al obtener la duración del archivo de auralog:" +
                    std::string(kCrLf) + "  " + ruta + kCrLf + "  " + textoError +
                    MotivoArchivoIlegible(ruta));
    return false;
  };
  const auto corta = [](const std::string& ruta, double segundos, long long necesarios,
                        const std::string& parte) {
    return "El archivo de auralog:" + std::string(kCrLf) + "  " + ruta + kCrLf +
           "  No tiene la duracion necesaria para el " + parte + " del fidente (dura " +
           std::to_string(static_cast<long long>(segundos)) + " y debe durar mas de " +
           std::to_string(necesarios) + " segundos)";
  };
  double largoA = 0, largoB = 0;
  if (!duracion(a, largoA)) return fin();
  if (segA > largoA) return error(corta(a, largoA, segA, "INICIO"));
  // The same recording answers the same length.
  if (b == a) {
    largoB = largoA;
  } else if (!duracion(b, largoB)) {
    return fin();
  }
  if (segC > largoB) return error(corta(b, largoB, segC, "FIN"));

  // The proof's name is replaced at the end: it must never be a recording it is cut from.
  if (MismoArchivo(rutaFidente, a) || MismoArchivo(rutaFidente, b))
    return error(noSeGenero + rutaFidente);

  const long long pedidos = segB - segA;
  std::string origen = a, carpetaUnion, temporal;
  const double hastaB = static_cast<double>(Ms(inicioB) - Ms(inicioA)) / 1000.0;
  if (a != b) {
    // The cut times count B from where A ends: a recording that stops before the next one
    // begins would slide B's audio into the place of the air that was never recorded.
    if (largoA < hastaB - 1.0)
      return error(noSeGenero + rutaFidente + Faltan(largoA - static_cast<double>(segA), pedidos));
  }
  if (a != b && !enProceso) {
    std::string problema;
    carpetaUnion = CarpetaDeUnion(problema);
    if (carpetaUnion.empty())
      return error("Hubo un error al crear el archivo temporal para unir dos audios:" +
                   std::string(kCrLf) + "  " + problema);
    temporal = carpetaUnion + "ArchivoTemp.mp4";
    origen.clear();
    const int estado = EjecutaMp4Box(
        exe, catParams,
        {{"%ARCHIVO_FIN%", b}, {"%ARCHIVO_INICIO%", a}, {"%ARCHIVO_DESTINO%", temporal}});
    std::error_code ec;
    if (estado == kCancelado) {
      fs::remove_all(carpetaUnion, ec);
      return error(cancelado());
    }
    if (estado > 0) fs::remove(temporal, ec);  // what a failed join left is not trusted
    if (estado >= 0) {
      origen = temporal;
      if (!ExisteArchivo(temporal))
        AgregaError(errores, "Hubo un error al crear el archivo temporal para unir dos audios:" +
                                 std::string(kCrLf) + "  " + temporal);
    }
  }

  // The proof is written under a private name and renamed over the old one only when whole and
  // checked: a failed cut leaves the proof an earlier certificate vouches for as it was.
  TFidenteTemporal nuevo;
  int errorSistema = 0;
  if (!nuevo.Crear(rutaFidente, errorSistema)) {
    EscribirLog("CortaFidente: " + rutaFidente + ": " + std::strerror(errorSistema), 0, true);
    AgregaError(errores, noSeGenero + rutaFidente + MotivoDelSistema(errorSistema));
  } else {
    int estado = 0;
    if (enProceso) {
      std::string problema;
      // The muxer's messages go no further than errors, as the tool's do; below that they are
      // chatter on the program's standard error.
      if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
      const bool cortado = MientrasLaVentanaVive([&] {
        return CortaEnProceso(datos, a, b, segA, segB, nuevo.Ruta(), rutaFidente, problema);
      });
      if (!cortado) {
        EscribirLog("CortaFidente: " + problema, 0, true);
        estado = 1;
      }
    } else {
      estado = EjecutaMp4Box(exe, splitParams,
                             {{"%TIEMPOS%", tiempos},
                              {"%ARCHIVO_ORIGEN%", origen},
                              {"%ARCHIVO_DESTINO%", nuevo.Ruta()},
                              {"%RUTA_TEMP%", RaizTemporal()}});
    }
    if (estado == kCancelado) {
      AgregaError(errores, cancelado());
    } else if (estado < 0) {
      AgregaError(errores, "Ocurrió un error al generar los archivos." + std::string(kCrLf) +
                               "  Revise que tenga acceso a los archivos de " + kCrLf +
                               "  Norvo Auralog y que tenga permisos de escritura en la carpeta "
                               "destino.");
    } else if (estado > 0 || nuevo.Tamano() <= 0) {
      std::string motivo = !enProceso ? MotivoDelOrigen(origen, segA, segB)
                           : a == b   ? MotivoDelOrigen(a, segA, segB)
                                      : MotivoDeLaUnion(a, hastaB, b, segA, segB, segC);
      // Asked while the partial file still takes its room.
      if (motivo.empty()) motivo = MotivoDeEscritura(ExtraeCarpeta(rutaFidente));
      AgregaError(errores, noSeGenero + rutaFidente + motivo);
    } else {
      // Whatever the tool said, the proof holds what its packets hold; the start may move half
      // a frame to the nearest frame boundary.
      TDuracionReal real;
      std::string problema;
      std::string motivo;
      if (!DuracionReal(nuevo.Ruta(), real, problema)) {
        EscribirLog("CortaFidente: " + problema, 0, true);
        motivo = " (el archivo generado no se puede leer)";
      } else if (real.danado) {
        motivo = " (el archivo generado tiene datos dañados)";
      } else if (real.segundos + real.cuadro + 0.001 < static_cast<double>(pedidos)) {
        motivo = Faltan(real.segundos, pedidos);
      } else if (!nuevo.Colocar(errorSistema)) {
        EscribirLog("CortaFidente: " + rutaFidente + ": " + std::strerror(errorSistema), 0, true);
        motivo = MotivoDelSistema(errorSistema);
      }
      if (!motivo.empty()) AgregaError(errores, noSeGenero + rutaFidente + motivo);
    }
  }
  std::error_code ec;
  if (!carpetaUnion.empty()) {
    if (ModoDebug() && ExisteArchivo(temporal)) GuardaUnionDeDepuracion(temporal);
    fs::remove_all(carpetaUnion, ec);
  }
  return fin();
}
