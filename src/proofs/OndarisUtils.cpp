#include "proofs/OndarisUtils.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <vector>

#include "audio/NvoDXPlayer.h"
#include "common/NvoDialogos.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"

namespace {

constexpr long long kMsPorHora = 3600000LL;

// Whole milliseconds: moments made by arithmetic on day counts drift below the exact value,
// which must not move them into the previous hour or before a recording's start.
long long Ms(TDateTime t) { return std::llround(t * kMsPorDia); }

long long HoraAbsoluta(long long ms) {
  return ms >= 0 ? ms / kMsPorHora : -((-ms + kMsPorHora - 1) / kMsPorHora);
}

// The last `n` characters of a UTF-8 text, one view per character.
std::vector<std::string_view> Ultimos(const std::string& s, int n) {
  std::vector<std::string_view> r;
  size_t fin = s.size();
  for (size_t i = s.size(); i > 0 && static_cast<int>(r.size()) < n;) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    r.insert(r.begin(), std::string_view(s).substr(i, fin - i));
    fin = i;
  }
  return r;
}

// Characters [desde, desde + largo) as a decimal number; digits only.
int Entero(const std::vector<std::string_view>& nombre, size_t desde, size_t largo) {
  std::string t;
  bool ok = desde + largo <= nombre.size();
  for (size_t i = desde; i < std::min(desde + largo, nombre.size()); ++i) {
    t += nombre[i];
    ok = ok && nombre[i].size() == 1 && nombre[i][0] >= '0' && nombre[i][0] <= '9';
  }
  if (!ok) throw EConvertError("'" + t + "' no es un número entero válido");
  return std::stoi(t);
}

std::string Texto(const std::vector<std::string_view>& caracteres) {
  std::string r;
  for (auto c : caracteres) r += c;
  return r;
}

}  // namespace

TDateTime InicioDeGrabacion(const std::string& ruta) {
  // yyyymmdd?hhnnss.m4a
  const auto n = Ultimos(ruta, 19);
  const int anio = Entero(n, 0, 4), mes = Entero(n, 4, 2), dia = Entero(n, 6, 2);
  const int hora = Entero(n, 9, 2), minuto = Entero(n, 11, 2), segundo = Entero(n, 13, 2);
  if (anio < 1 || mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(anio, mes))
    throw EConvertError("Fecha inválida en el nombre " + Texto(n));
  if (hora > 23 || minuto > 59 || segundo > 59)
    throw EConvertError("Hora inválida en el nombre " + Texto(n));
  return EncodeDateTime(anio, mes, dia, hora, minuto, segundo);
}

void TBusquedaGrabacion::DoOnFile(const std::string& ruta) {
  ++archivos;
  try {
    const TDateTime inicio = InicioDeGrabacion(ruta);
    const long long i = Ms(inicio), m = Ms(momento);
    // Same day and same clock hour, at or before the moment; the first of equal starts stays.
    if (HoraAbsoluta(i) == HoraAbsoluta(m) && i <= m && i > Ms(mejorInicio)) {
      mejorInicio = inicio;
      mejorRuta = ruta;
    }
  } catch (const std::exception& e) {
    EscribirLog("Silent except: OndarisUtils.DoOnFile -> " + NombreDeClase(e) + ": " + e.what(), 0,
                true);
  }
}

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

// Starts the tool without a shell and waits for it, keeping the window alive every 10 ms.
// False when it could not be started; its exit status is not looked at.
bool EjecutaMp4Box(const std::string& exe, const std::string& plantilla, const TValores& valores) {
  QStringList args;
  for (const auto& a : Argumentos(plantilla)) args << QString::fromStdString(Llena(a, valores));
  QProcess proceso;
  proceso.setProgram(QString::fromStdString(exe));
  proceso.setArguments(args);
  proceso.setStandardInputFile(QProcess::nullDevice());
  proceso.setStandardOutputFile(QProcess::nullDevice());
  proceso.setStandardErrorFile(QProcess::nullDevice());
  proceso.start();
  if (!proceso.waitForStarted(-1)) return false;
  while (proceso.state() != QProcess::NotRunning)
    if (!proceso.waitForFinished(10)) QCoreApplication::processEvents();
  return true;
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

// A folder of this run alone, inside the user's private temporary folder; empty when it cannot
// be made.
std::string CarpetaDeUnion() {
  try {
    std::string plantilla = CarpetaTemporal() + "UnionXXXXXX";
    if (mkdtemp(plantilla.data()) != nullptr) return plantilla + "/";
  } catch (const std::exception& e) {
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
  return "";
}

bool MismoArchivo(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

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

bool CortaFidente(TIniFile& ini, const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio) {
  const auto fin = [&errores] { return errores.empty(); };
  const auto error = [&errores, &fin](const std::string& mensaje) {
    AgregaError(errores, mensaje);
    return fin();
  };

  if (duracionAire <= 0) return error("La duracion del audio es inválida");

  const std::string catParams = ValorMp4Box(ini, "CATPARAMS", kCatOmision);
  const std::string splitParams = ValorMp4Box(ini, "SPLITPARAMS", kSplitOmision);
  const std::string exe = ValorMp4Box(ini, "EXEPATH", CarpetaDelPrograma() + "mp4box");
  if (!ExisteArchivo(exe)) return error("No se encuentra el archivo " + exe + ".");

  if (carpeta.empty()) return error("No se se ha especificado la ruta de los archivos de auralog.");
  if (!ExisteCarpeta(carpeta))
    return error("No se encuentra la ruta de los archivos de auralog (" + carpeta + ").");
  const std::string raiz = IncluyeSeparador(carpeta);
  const std::string carpetaMes = raiz + FormatDateTime("YYYY MM", inicio);
  if (!ExisteCarpeta(carpetaMes))
    return error("No se encuentra la ruta de los archivos de auralog (" + carpetaMes + ").");

  // Whole milliseconds, so day-count drift cannot move a rounding by a second.
  const long long largo = SegundosArriba(Ms(duracionAire));
  const long long msInicio = Ms(inicio);
  const long long msS = msInicio - margen * 1000LL;
  const long long msE = msInicio + (largo + margen) * 1000LL;
  const TDateTime momentoS = DeMs(msS), momentoE = DeMs(msE);

  TDateTime inicioA = 0, inicioB = 0;
  int archivos = 0;
  const std::string a = BuscaGrabacion(raiz, momentoS, inicioA, archivos);
  const std::string b = BuscaGrabacion(raiz, momentoE, inicioB, archivos);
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

  const auto duracion = [&](const std::string& ruta, double& segundos) {
    std::string textoError;
    segundos = DuracionArchivo(ruta, textoError);
    if (textoError.empty()) return true;
    AgregaError(errores,
                "Ocurrió el siguiente error al obtener la duración del archivo de auralog:" +
                    std::string(kCrLf) + "  " + ruta + kCrLf + "  " + textoError);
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

  // The proof is deleted before the tool runs: it must never be a recording it is cut from.
  if (MismoArchivo(rutaFidente, a) || MismoArchivo(rutaFidente, b))
    return error("Ocurrió un error al generar el archivo: " + rutaFidente);

  std::string origen = a, carpetaUnion, temporal;
  if (a != b) {
    carpetaUnion = CarpetaDeUnion();
    temporal = (carpetaUnion.empty() ? RaizTemporal() + "/" : carpetaUnion) + "ArchivoTemp.mp4";
    origen.clear();
    if (!carpetaUnion.empty()) {
      if (EjecutaMp4Box(
              exe, catParams,
              {{"%ARCHIVO_FIN%", b}, {"%ARCHIVO_INICIO%", a}, {"%ARCHIVO_DESTINO%", temporal}}))
        origen = temporal;
    } else {
      origen = temporal;
    }
    if (!origen.empty() && !ExisteArchivo(temporal))
      AgregaError(errores, "Hubo un error al crear el archivo temporal para unir dos audios:" +
                               std::string(kCrLf) + "  " + temporal);
  }

  // Success is judged by the proof existing afterwards, so an old one must not be left there.
  std::error_code ec;
  if (!fs::is_directory(rutaFidente, ec)) fs::remove(rutaFidente, ec);
  if (fs::exists(fs::symlink_status(rutaFidente, ec))) {
    AgregaError(errores, "Ocurrió un error al generar el archivo: " + rutaFidente);
  } else if (!EjecutaMp4Box(exe, splitParams,
                            {{"%TIEMPOS%", tiempos},
                             {"%ARCHIVO_ORIGEN%", origen},
                             {"%ARCHIVO_DESTINO%", rutaFidente},
                             {"%RUTA_TEMP%", RaizTemporal()}})) {
    AgregaError(errores, "Ocurrió un error al generar los archivos." + std::string(kCrLf) +
                             "  Revise que tenga acceso a los archivos de " + kCrLf +
                             "  Norvo Auralog y que tenga permisos de escritura en la carpeta "
                             "destino.");
  } else if (!ExisteArchivo(rutaFidente)) {
    AgregaError(errores, "Ocurrió un error al generar el archivo: " + rutaFidente);
  }
  if (!carpetaUnion.empty() && !ModoDebug()) fs::remove_all(carpetaUnion, ec);
  return fin();
}
