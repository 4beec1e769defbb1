/*
 * Runs one watch pass over the stations' recorder folders and turns what it finds into alarms. For
 * each station, Explorar lists the recordings of the watched hours. The finished hours' files are
 * decoded in parallel by AnalizarGrabacion, unless the station's saved JSON state already holds
 * their analysis. The pass then judges the current hour's growth, each finished hour's presence,
 * length, readability and silence, and the output folder's free space. Findings are compared with
 * the saved incidents: new and cleared ones become notices for standard output, the configured
 * command and a mail queue, the state file is rewritten, and an optional metrics file is written
 * last.
 */
#include "app/Vigilancia.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "audio/NvoDecodificador.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "common/NvoTrabajador.h"
#include "common/NvoUtils.h"
#include "app/FidentesEstaciones.h"
#include "proofs/NombresGrabacion.h"
#include "update/Correo.h"

namespace fid::app {
namespace {

constexpr long long kMsPorHora = 3600000LL;
// A new hour's recording, and the last one's closing, get this long before they are judged.
constexpr long long kGraciaMs = 120000;
constexpr double kSilencioDb = -50;  // as the audio check's dead air
constexpr double kBloque = 0.1;      // seconds of audio per level measured
// Mails that could not be sent wait at most this many; the oldest go first.
constexpr size_t kCorreosEnEspera = 200;

// Hour number since the epoch, rounded down also for negative times: -1 ms gives -((1 + 3599999) /
// 3600000) = -1, not 0, and 3600000 ms gives 1; hour h begins at h * kMsPorHora.
long long HoraDe(long long ms) {
  return ms >= 0 ? ms / kMsPorHora : -((-ms + kMsPorHora - 1) / kMsPorHora);
}
// Puts milliseconds on the same day-based scale as `ahora`, so differences multiplied by 1440 or
// 86400 below give minutes or seconds.
TDateTime MomentoDeMs(long long ms) { return ms / kMsPorDia; }

struct TPartes {
  int a, m, d, h, n, s;
};
// Rounds to the millisecond before decoding; the milliseconds themselves are dropped.
TPartes Partes(TDateTime t) {
  TPartes p{};
  int ms;
  DecodeDateTime(RedondeaMs(t), p.a, p.m, p.d, p.h, p.n, p.s, ms);
  return p;
}
// Writes at most 47 characters and a terminating NUL, and snprintf cuts anything longer. Arguments
// the pattern does not use are passed and ignored, which is why HoraEnPunto can pass 0.
std::string Formato(const char* patron, int x, int y, int z = 0, int w = 0, int v = 0) {
  char b[48];
  std::snprintf(b, sizeof b, patron, x, y, z, w, v);
  return b;
}
// "2024-03-05 10:00", the hour column and the incidents' key.
std::string TextoHora(long long hora) {
  // Zero-padded with the year first, so these keys sort as text in time order; the incidents'
  // window check compares them with >=.
  const TPartes p = Partes(MomentoDeMs(hora * kMsPorHora));
  return Formato("%04d-%02d-%02d %02d:00", p.a, p.m, p.d, p.h);
}
std::string LasHoras(long long hora) {  // "las 09:00 del 05/03/2024"
  const TPartes p = Partes(MomentoDeMs(hora * kMsPorHora));
  return Formato("las %02d:00 del %02d/%02d/%04d", p.h, p.d, p.m, p.a);
}
std::string HoraEnPunto(long long hora) {  // "09:00"
  return Formato("%02d:00", Partes(MomentoDeMs(hora * kMsPorHora)).h, 0);
}
// Rounds to the nearest whole number, halves away from zero: 2.5 becomes "3".
std::string Entero(double v) { return std::to_string(std::llround(v)); }

long long SegundosUnix(TDateTime t) {
  int a, m, d, h, n, s, ms;
  DecodeDateTime(RedondeaMs(t), a, m, d, h, n, s, ms);
  // A QDateTime built from a date and a time alone is local time, so the decoded parts are read as
  // local and give seconds since 1970 for the last-pass metric.
  return QDateTime(QDate(a, m, d), QTime(h, n, s)).toSecsSinceEpoch();
}

std::string CarpetaDeVigilancia() { return CarpetaDeArchivos(TArchivosDe::Estado) + "vigilancia/"; }

// A missing or unreadable file, or text that is not a JSON object, gives an empty object, which
// callers treat as no saved state.
QJsonObject LeerJson(const std::string& ruta) {
  QFile f(QString::fromStdString(ruta));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Creates the folder first and writes indented JSON through EscribirArchivoNuevo; on a nonzero
// code it writes the system's reason to `errores` and returns false, and the callers go on either
// way.
bool EscribirJson(const std::string& ruta, const QJsonObject& o, std::ostream& errores) {
  CrearCarpetas(ExtraeCarpeta(ruta));
  const QByteArray b = QJsonDocument(o).toJson(QJsonDocument::Indented);
  const int e = fid::common::EscribirArchivoNuevo(ruta, b.toStdString(), fid::common::TReemplazo::kSi);
  if (e == 0) return true;
  errores << "No se pudo escribir el estado de la vigilancia " << ruta << MotivoDelSistema(e)
          << ".\n";
  return false;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
// A value that is missing or not a string gives an empty string.
std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// A whole number setting; `defecto` when unset.
bool LeerEntero(const TIniFile& ini, const char* clave, long long minimo, long long maximo,
                long long& valor, std::string& error) {
  const std::string texto = Trim(ini.ReadString("VIGILANCIA", clave, ""));
  long long v = 0;
  // An empty or blank setting leaves `valor` as the caller set it, so the caller's current value
  // acts as the default.
  if (texto.empty()) return true;
  // Bounds are inclusive: for Horas, 1 and 744 (24 * 31) pass, while 0 and 745 give the error.
  if (TryStrToInt(texto, v) && v >= minimo && v <= maximo) {
    valor = v;
    return true;
  }
  error = std::string("El valor de ") + clave + " (sección [VIGILANCIA] de " + ini.Ruta() +
          ") debe ser un número entero de " + std::to_string(minimo) + " a " +
          std::to_string(maximo) + "; dice \"" + texto + "\".";
  return false;
}

// A recording seen on the disk.
struct TArchivoVisto {
  std::string ruta;
  long long inicioMs = 0;
  // tamano stays -1 and cambioNs 0 when stat fails; cambioNs is the modification time in
  // nanoseconds, and a kept analysis is reused only while both match.
  long long tamano = -1, cambioNs = 0;
};

// One station's pass, before and after the decoding.
struct TPlan {
  const TEstacionVigilada* estacion = nullptr;
  QJsonObject estado;
  std::vector<THallazgo> hallazgos;
  std::set<std::string> evaluadas;  // keys whose scope this pass judged
  // Set only when the logger folder passed every check; without it no hour is judged and the
  // folder-based metrics give no sample.
  bool carpetaLeida = false;
  // Recordings grouped by the hour they start in (HoraDe), each list sorted by start and path, so
  // back() is the latest file of that hour.
  std::map<long long, std::vector<TArchivoVisto>> porHora;
  long long primeraHora = 0, horaActual = 0;
  // The metrics.
  double edad = -1, silencioMaximo = 0;
  // Counts finished hours with no file, or with no readable one.
  int faltantes = 0;
  std::vector<std::string> activas;  // the active incidents' lines
};

// A notice to send: an alarm when `resuelta` is false, else a cleared alarm; `desde` is when the
// incident was first found, as dd/mm/yyyy hh:mm.
struct TAviso {
  bool resuelta = false;
  THallazgo hallazgo;
  std::string desde;
};

THallazgo Hallazgo(const TPlan& p, const char* clase, const std::string& hora,
                   const std::string& detalle) {
  return THallazgo{p.estacion->nombre, clase, hora, detalle};
}

// Reads the station's logger folder: the month folders the watched hours fall in.
void Explorar(TPlan& p, long long desdeMs, long long hastaMs) {
  const TEstacionVigilada& e = *p.estacion;
  // The folder check's key, its class with no hour, is marked judged before any check, so an
  // earlier folder incident is cleared whenever this pass finds the folder readable.
  p.evaluadas.insert(std::string(kClaseCarpeta) + "|");
  std::string problema;
  if (Trim(e.rutaAuralog).empty()) {
    problema = "La estación " + e.nombre + " no tiene carpeta del grabador (RutaAuralog).";
  } else if (std::string m = MotivoCarpetaDeWindows(e.rutaAuralog, true); !m.empty()) {
    problema = e.nombre + ": " + m;  // the alarm and its mail must say which station
  } else if (DIR* d = opendir(e.rutaAuralog.c_str()); d == nullptr) {
    problema = "No se puede leer la carpeta del grabador " + e.rutaAuralog + " de " + e.nombre +
               MotivoDelSistema(errno) + ".";
  } else {
    // Opened only to learn that it can be read; the listing itself is done month by month below.
    closedir(d);
  }
  if (!problema.empty()) {
    p.hallazgos.push_back(Hallazgo(p, kClaseCarpeta, "", problema));
    return;
  }
  p.carpetaLeida = true;
  const std::string raiz = IncluyeSeparador(e.rutaAuralog);
  std::set<std::string> meses;
  // One month folder per watched hour, deduplicated by the set: a window crossing a month's end
  // looks in both months.
  for (long long h = HoraDe(desdeMs); h <= HoraDe(hastaMs); ++h)
    meses.insert(raiz + FormatDateTime("YYYY MM", MomentoDeMs(h * kMsPorHora)));
  for (const auto& mes : meses) {
    // A month with no folder yields no files, so its hours show up later as missing.
    if (!ExisteCarpeta(mes)) continue;
    RecorrerArchivos(mes, ".m4a", true, [&](const std::string& ruta) {
      TArchivoVisto a;
      a.ruta = ruta;
      try {
        a.inicioMs = MsEnteros(InicioDeGrabacion(ruta));
      } catch (const std::exception&) {
        return;  // not one of the logger's names
      }
      // Only recordings starting inside the watched span, from the first watched hour's start up
      // to now, are kept.
      if (a.inicioMs < desdeMs || a.inicioMs > hastaMs) return;
      struct stat st {};
      // If stat fails the file is still listed, with size -1.
      if (stat(ruta.c_str(), &st) == 0) {
        a.tamano = st.st_size;
        a.cambioNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      }
      p.porHora[HoraDe(a.inicioMs)].push_back(a);
    });
  }
  for (auto& [h, v] : p.porHora)
    std::sort(v.begin(), v.end(), [](const TArchivoVisto& x, const TArchivoVisto& y) {
      // Ties on start time are broken by path, so the order, and with it the file back() picks, is
      // the same on every pass.
      return x.inicioMs != y.inicioMs ? x.inicioMs < y.inicioMs : x.ruta < y.ruta;
    });
}

// The kept analysis of a recording unchanged since (same size, same time of change).
bool AnalisisGuardado(const QJsonObject& guardadas, const TArchivoVisto& a, TAnalisisGrabacion& r) {
  const QJsonObject g = guardadas.value(Q(a.ruta)).toObject();
  if (g.isEmpty() || g.value("tamano").toDouble(-2) != static_cast<double>(a.tamano) ||
      S(g.value("cambio")) != std::to_string(a.cambioNs))
    return false;
  r.leida = g.value("leida").toBool();
  r.error = S(g.value("error"));
  r.segundos = g.value("segundos").toDouble();
  r.silencio = g.value("silencio").toDouble();
  r.silencioDesde = g.value("silencioDesde").toDouble();
  return true;
}

// The inverse of AnalisisGuardado: what is stored per path under "grabaciones".
QJsonObject AnalisisAJson(const TArchivoVisto& a, const TAnalisisGrabacion& r) {
  QJsonObject g;
  g["tamano"] = static_cast<double>(a.tamano);
  g["cambio"] = Q(std::to_string(a.cambioNs));
  g["leida"] = r.leida;
  g["error"] = Q(r.error);
  g["segundos"] = r.segundos;
  g["silencio"] = r.silencio;
  g["silencioDesde"] = r.silencioDesde;
  return g;
}

std::string Asunto(const TAviso& a) {
  // The hour is added to the subject only for findings tied to an hour.
  return std::string("[Fidentes] ") + (a.resuelta ? "Resuelta" : "Alarma") + " en " +
         a.hallazgo.estacion + ": " + a.hallazgo.clase +
         (a.hallazgo.hora.empty() ? "" : " " + a.hallazgo.hora);
}

std::string Cuerpo(const TAviso& a) {
  char host[256] = "";
  // The buffer is zeroed by its initializer and gethostname may fill only 255 bytes, so the name
  // stays terminated even when it is cut.
  gethostname(host, sizeof host - 1);
  std::string c = a.resuelta ? "Se resolvió una alarma de la vigilancia del grabador de " +
                                   a.hallazgo.estacion + ":\n\n"
                             : "Alarma de la vigilancia del grabador de " + a.hallazgo.estacion +
                                   ":\n\n";
  c += a.hallazgo.detalle + "\n\n";
  c += "Clase: " + a.hallazgo.clase + "\n";
  if (!a.hallazgo.hora.empty()) c += "Hora: " + a.hallazgo.hora + "\n";
  c += "Desde: " + a.desde + "\n";
  if (!a.resuelta)
    c += "\nEste aviso se envía una sola vez; cuando la alarma se resuelva llegará otro.\n";
  c += "\n-- \nfidentes vigilar en " + std::string(host) + "\n";
  return c;
}

void EjecutarComando(const TAjustesVigilancia& a, const TAviso& aviso, std::ostream& errores) {
  // The command is split with shell-like quoting and started directly, not through a shell; the
  // notice travels in the FIDENTES_* environment variables.
  QStringList partes = QProcess::splitCommand(Q(a.comando));
  // A command of only blanks does nothing; LeerAjustesVigilancia refuses a non-empty one that
  // names no program.
  if (partes.isEmpty()) return;
  const QString programa = partes.takeFirst();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FIDENTES_ESTACION", Q(aviso.hallazgo.estacion));
  env.insert("FIDENTES_ALARMA", Q(aviso.hallazgo.clase));
  env.insert("FIDENTES_ESTADO", aviso.resuelta ? "resuelta" : "alarma");
  env.insert("FIDENTES_HORA", Q(aviso.hallazgo.hora));
  env.insert("FIDENTES_DETALLE", Q(aviso.hallazgo.detalle));
  p.setProcessEnvironment(env);
  // What the command prints goes to our standard error (the journal under systemd): standard
  // output holds only the findings, for scripts.
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Standard input is the null device, so a command that reads it gets end of file at once.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(programa, partes);
  const std::string nombre = programa.toStdString();
  // Waits up to 10 s for the start, then up to segundosComando seconds for the end; a command over
  // time is killed, given 5 s more, and its captured output is still reported.
  if (!p.waitForStarted(10000)) {
    errores << "No se pudo ejecutar el comando de la vigilancia " << nombre << ": "
            << p.errorString().toStdString() << ".\n";
    return;
  }
  if (!p.waitForFinished(a.segundosComando * 1000)) {
    p.kill();
    p.waitForFinished(5000);
    errores << p.readAllStandardOutput().toStdString();
    errores << "El comando de la vigilancia " << nombre << " no terminó en " << a.segundosComando
            << " s y se detuvo.\n";
    return;
  }
  // The command's standard output, captured because only the error channel is forwarded, is copied
  // to `errores` as well.
  errores << p.readAllStandardOutput().toStdString();
  // A nonzero exit code or a death by signal is reported, but the remaining notices still run
  // their commands.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    errores << "El comando de la vigilancia " << nombre << " terminó con "
            << (p.exitStatus() == QProcess::NormalExit ? "el estado " + std::to_string(p.exitCode())
                                                      : std::string("una señal"))
            << ".\n";
}

// Queued mails go in order; the first that fails keeps itself and the rest for the next pass.
void EnviarCorreos(const TAjustesVigilancia& a, const std::vector<TAviso>& avisos,
                   std::ostream& errores) {
  // Without a mail server nothing is queued either, so notices of such passes are never mailed
  // later.
  if (Trim(a.servidorCorreo).empty()) return;
  const std::string ruta = CarpetaDeVigilancia() + "correos.json";
  QJsonArray cola = LeerJson(ruta).value("pendientes").toArray();
  for (const auto& av : avisos) {
    QJsonObject m;
    m["asunto"] = Q(Asunto(av));
    m["cuerpo"] = Q(Cuerpo(av));
    cola.append(m);
  }
  while (static_cast<size_t>(cola.size()) > kCorreosEnEspera) cola.removeFirst();
  if (cola.isEmpty()) return;
  // The grown queue is saved before any sending, so the new notices are on disk even if sending
  // hangs or the process ends mid-send.
  if (!avisos.empty()) EscribirJson(ruta, QJsonObject{{"pendientes", cola}}, errores);
  fid::update::TCuentaCorreo c;
  c.servidor = a.servidorCorreo;
  c.usuario = a.usuario;
  c.contrasena = a.contrasena;
  c.de = Trim(a.de);
  c.para = fid::update::SepararDirecciones(a.para);
  QJsonArray quedan;
  std::string error;
  for (const auto& v : cola) {
    const QJsonObject m = v.toObject();
    // After the first failure no further mail is tried; that one and every later one are kept, in
    // order, for the next pass.
    if (error.empty()) error = fid::update::EnviarCorreo(c, S(m.value("asunto")), S(m.value("cuerpo")));
    if (!error.empty()) quedan.append(m);
  }
  if (!error.empty())
    errores << "No se pudo enviar el correo de la vigilancia (" << quedan.size()
            << " en espera, se intentará en la próxima pasada): " << error << "\n";
  // Rewritten even when every mail went, so the empty list clears the queue.
  EscribirJson(ruta, QJsonObject{{"pendientes", quedan}}, errores);
}

// For each series, a HELP and a TYPE line, then one gauge sample per station labelled with its
// escaped name; the time of this pass comes last.
std::string Metricas(const std::vector<TPlan>& planes, TDateTime ahora) {
  struct TSerie {
    const char* nombre;
    const char* ayuda;
    std::function<std::string(const TPlan&)> valor;  // empty: no sample
  };
  const TSerie series[] = {
      {"fidentes_grabacion_edad_segundos",
       "Segundos desde que la grabación más reciente del grabador creció por última vez.",
       [](const TPlan& p) { return p.edad < 0 ? std::string() : Entero(p.edad); }},
      {"fidentes_horas_faltantes", "Horas terminadas vigiladas sin grabación legible.",
       [](const TPlan& p) { return p.carpetaLeida ? std::to_string(p.faltantes) : std::string(); }},
      {"fidentes_silencio_maximo_segundos",
       "El silencio seguido más largo (bajo -50 dBFS) de las horas terminadas vigiladas.",
       [](const TPlan& p) { return p.carpetaLeida ? Entero(p.silencioMaximo) : std::string(); }},
      {"fidentes_alarmas_activas", "Alarmas activas de la estación.",
       [](const TPlan& p) { return std::to_string(p.activas.size()); }},
  };
  std::string t;
  for (const auto& s : series) {
    t += std::string("# HELP ") + s.nombre + " " + s.ayuda + "\n";
    t += std::string("# TYPE ") + s.nombre + " gauge\n";
    for (const auto& p : planes) {
      const std::string v = s.valor(p);
      // A station without a value gets no sample line for that series, rather than a zero.
      if (!v.empty())
        t += std::string(s.nombre) + "{estacion=\"" + EscaparEtiqueta(p.estacion->nombre) + "\"} " +
             v + "\n";
    }
  }
  t += "# HELP fidentes_vigilancia_ultima_pasada_segundos Momento de la última pasada de la "
       "vigilancia (segundos desde 1970).\n";
  t += "# TYPE fidentes_vigilancia_ultima_pasada_segundos gauge\n";
  t += "fidentes_vigilancia_ultima_pasada_segundos " + std::to_string(SegundosUnix(ahora)) + "\n";
  return t;
}

}  // namespace

std::string LineaDeHallazgo(const THallazgo& h) {
  auto limpio = [](std::string s) {
    for (char& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  };
  return limpio(h.estacion) + "\t" + h.clase + "\t" + h.hora + "\t" + limpio(h.detalle);
}

std::string EscaparEtiqueta(const std::string& v) {
  std::string r;
  for (char c : v) {
    // Backslash, double quote and newline are the characters that would end or break a quoted
    // label value; each becomes a backslash sequence.
    if (c == '\\') r += "\\\\";
    else if (c == '"') r += "\\\"";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

std::string RutaEstadoDeVigilancia(int id) {
  return CarpetaDeVigilancia() + "estacion-" + std::to_string(id) + ".json";
}

bool LeerAjustesVigilancia(TAjustesVigilancia& a, std::string& error) {
  const TIniFile ini(RutaIniDelPrograma());
  // Each setting starts from the value already in `a`, so an unset key keeps the caller's default;
  // the first bad key stops the reading with its message in `error`.
  long long horas = a.horas, porHora = a.segundosPorHora, silencio = a.silencioMaximo,
            espacio = a.espacioMinimoMB, comando = a.segundosComando;
  if (!LeerEntero(ini, "Horas", 1, 24 * 31, horas, error) ||
      !LeerEntero(ini, "SegundosPorHora", 0, 3600, porHora, error) ||
      !LeerEntero(ini, "SilencioMaximo", 1, 3600, silencio, error) ||
      !LeerEntero(ini, "EspacioMinimoMB", 0, 1LL << 40, espacio, error) ||
      !LeerEntero(ini, "SegundosComando", 1, 3600, comando, error))
    return false;
  a.horas = static_cast<int>(horas);
  a.segundosPorHora = static_cast<int>(porHora);
  a.silencioMaximo = static_cast<int>(silencio);
  a.espacioMinimoMB = espacio;
  a.segundosComando = static_cast<int>(comando);
  a.servidorCorreo = Trim(ini.ReadString("VIGILANCIA", "ServidorCorreo", ""));
  a.usuario = Trim(ini.ReadString("VIGILANCIA", "Usuario", ""));
  // The password and the recipients are kept untrimmed; the recipients are split by
  // SepararDirecciones wherever they are used.
  a.contrasena = ini.ReadString("VIGILANCIA", "Contrasena", "");
  a.de = Trim(ini.ReadString("VIGILANCIA", "De", ""));
  a.para = ini.ReadString("VIGILANCIA", "Para", "");
  a.comando = Trim(ini.ReadString("VIGILANCIA", "Comando", ""));
  a.metricas = Trim(ini.ReadString("VIGILANCIA", "Metricas", ""));
  // The account is checked only when a server is set, and the user and password are not part of
  // that check.
  if (!a.servidorCorreo.empty()) {
    fid::update::TCuentaCorreo c;
    c.servidor = a.servidorCorreo;
    c.de = a.de;
    c.para = fid::update::SepararDirecciones(a.para);
    if (std::string p = fid::update::ProblemaDeCuenta(c); !p.empty()) {
      error = p + " (sección [VIGILANCIA] de " + ini.Ruta() + ")";
      return false;
    }
  }
  if (!a.comando.empty() && QProcess::splitCommand(Q(a.comando)).isEmpty()) {
    error = "El Comando de la sección [VIGILANCIA] de " + ini.Ruta() + " no nombra un programa.";
    return false;
  }
  return true;
}

// A file that cannot be opened gives leida false, zero lengths and a reason in `error`; otherwise
// the whole file is read and its longest run of silent blocks is measured.
TAnalisisGrabacion AnalizarGrabacion(const std::string& ruta) {
  TAnalisisGrabacion r;
  fid::audio::TDecodificador d;
  // The level needs no resampling: the file's own rate, one channel.
  d.ConFrecuenciaPropia(true);
  if (d.Abrir(ruta, true, false) != fid::audio::TError::Ninguno) {
    r.error = d.Problema().empty() ? "no es una grabación que se pueda decodificar" : d.Problema();
    return r;
  }
  // Blocks are a tenth of a second at the file's own rate: 4410 samples at 44100 Hz; below 5 Hz
  // the minimum of 1 applies.
  const int64_t bloque = std::max<int64_t>(1, std::llround(d.Frecuencia() * kBloque));
  std::vector<int16_t> b(static_cast<size_t>(bloque));
  // Below -50 dBFS as an RMS over the block: mean square under this of full scale squared.
  const double umbral = std::pow(10.0, kSilencioDb / 10) * 32768.0 * 32768.0;
  int64_t leidos = 0, racha = 0, rachaDesde = 0, mejor = 0, mejorDesde = 0;
  for (;;) {
    const int64_t n = d.Leer(b.data(), bloque);
    // A read of 0 or an error ends the file as it stands, and what was read before still counts; a
    // short last block is measured over the n samples read.
    if (n <= 0) break;
    double e = 0;
    for (int64_t i = 0; i < n; ++i) e += double(b[i]) * b[i];
    if (e / n < umbral) {
      // A run's start is noted at its first silent block and the best run is updated while it
      // grows, so a run lasting to the end of the file counts; at 48000 Hz, 30 silent blocks in a
      // row give mejor = 144000 samples, 3 s.
      if (racha == 0) rachaDesde = leidos;
      racha += n;
      if (racha > mejor) {
        mejor = racha;
        mejorDesde = rachaDesde;
      }
    } else {
      racha = 0;
    }
    leidos += n;
  }
  r.leida = true;
  // Samples divided by the rate give seconds: 172800000 samples at 48000 Hz are 3600 s.
  r.segundos = static_cast<double>(leidos) / d.Frecuencia();
  r.silencio = static_cast<double>(mejor) / d.Frecuencia();
  r.silencioDesde = static_cast<double>(mejorDesde) / d.Frecuencia();
  return r;
}

// Returns 1 when any station has an active alarm after the pass, else 0; findings go to `salida`,
// and problems of the pass itself go to `errores`.
int PasadaDeVigilancia(const std::vector<TEstacionVigilada>& vigiladas,
                       const TAjustesVigilancia& a, TDateTime ahora, std::ostream& salida,
                       std::ostream& errores) {
  // A name's line breaks would split the journal's lines and the mail's headers.
  std::vector<TEstacionVigilada> estaciones = vigiladas;
  for (auto& e : estaciones)
    for (char& c : e.nombre)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  const long long ahoraMs = MsEnteros(ahora);
  const long long horaActual = HoraDe(ahoraMs);
  // The current hour is judged only from two minutes past: at 10:01 there is no finding about the
  // 10:00 recording yet.
  const bool actualJuzgable = ahoraMs - horaActual * kMsPorHora >= kGraciaMs;
  // Finished hours whose recording had time to close, the last `horas` of them.
  const long long ultimaTerminada = HoraDe(ahoraMs - kGraciaMs) - 1;
  // With Horas = 24 at 10:05 the window starts at 10:00 of the day before, 24 finished hours; the
  // start does not move with the grace, so at 10:01 only 23 are judged.
  const long long primeraTerminada = horaActual - a.horas;

  std::vector<TPlan> planes(estaciones.size());
  for (size_t i = 0; i < estaciones.size(); ++i) {
    TPlan& p = planes[i];
    p.estacion = &estaciones[i];
    p.estado = LeerJson(RutaEstadoDeVigilancia(estaciones[i].id));
    p.primeraHora = primeraTerminada;
    p.horaActual = horaActual;
    // The listing reaches up to now, so the current hour's files are seen as well, though only
    // finished hours are decoded.
    Explorar(p, primeraTerminada * kMsPorHora, ahoraMs);
  }

  // Every finished recording not decoded before, of every station, shared by the workers.
  struct TTarea {
    size_t plan;
    TArchivoVisto archivo;
    TAnalisisGrabacion analisis;
    bool guardado = false;
  };
  std::vector<TTarea> tareas;
  for (size_t i = 0; i < planes.size(); ++i) {
    const QJsonObject guardadas = planes[i].estado.value("grabaciones").toObject();
    for (const auto& [h, v] : planes[i].porHora) {
      if (h < primeraTerminada || h > ultimaTerminada) continue;
      for (const auto& f : v) {
        TTarea t{i, f, {}, false};
        // A task whose analysis was kept is not decoded again; its saved result is used as it is.
        t.guardado = AnalisisGuardado(guardadas, f, t.analisis);
        tareas.push_back(std::move(t));
      }
    }
  }
  {
    std::atomic<size_t> siguiente{0};
    auto trabajo = [&](const std::atomic<bool>& detener) {
      // Each worker takes the next index from the shared atomic counter, so a task is decoded by
      // at most one thread; a worker also stops when told to.
      for (size_t k; !detener && (k = siguiente++) < tareas.size();)
        if (!tareas[k].guardado) tareas[k].analisis = AnalizarGrabacion(tareas[k].archivo.ruta);
    };
    std::vector<std::unique_ptr<TTrabajador>> trabajadores;
    // There is at least one worker even when hilos is zero or negative; all are waited for before
    // any result is read, and they are destroyed when the block ends.
    for (int i = 0; i < std::max(1, a.hilos); ++i)
      trabajadores.push_back(std::make_unique<TTrabajador>(trabajo));
    for (auto& t : trabajadores) t->Esperar();
  }
  std::map<std::pair<size_t, std::string>, const TTarea*> analisis;
  // Pointers into `tareas` stay valid because the vector does not change after this point; every
  // file of a finished hour has its task here for analisis.at below.
  for (const auto& t : tareas) analisis[{t.plan, t.archivo.ruta}] = &t;

  std::vector<TAviso> avisos;
  bool alguna = false;
  for (size_t i = 0; i < planes.size(); ++i) {
    TPlan& p = planes[i];
    const TEstacionVigilada& e = *p.estacion;
    QJsonObject estado = p.estado;
    // Built anew on each pass from the finished hours' files only, so analyses of files that left
    // the window are dropped when the state is written.
    QJsonObject grabaciones;
    if (p.carpetaLeida) {
      // The current hour's recording, compared with what the last pass saw.
      const std::string horaTexto = TextoHora(horaActual);
      const auto actual = p.porHora.find(horaActual);
      QJsonObject visto = estado.value("actual").toObject();
      // The "actual" entry keeps the latest file's path and size and the moment a pass first saw
      // that size; when the current hour is not judged it is kept unchanged.
      if (actualJuzgable) {
        p.evaluadas.insert(std::string(kClaseGrabando));
        if (actual == p.porHora.end()) {
          p.hallazgos.push_back(Hallazgo(p, kClaseGrabando, horaTexto,
                                         "No está la grabación de las " + HoraEnPunto(horaActual) +
                                             " de " + e.nombre + "."));
        } else {
          const TArchivoVisto& f = actual->second.back();
          const bool igual = S(visto.value("ruta")) == f.ruta &&
                             visto.value("tamano").toDouble(-2) == static_cast<double>(f.tamano);
          // The same path and size as on the last pass means no growth since `desde`; more than
          // half a minute of that is a finding, with the minutes rounded.
          if (igual) {
            const double desde = visto.value("desde").toDouble();
            // TDateTime counts days, so the difference times 1440 is minutes: 0.005 days give 7.2
            // min.
            const double minutos = (ahora - desde) * 1440;
            if (minutos > 0.5)
              p.hallazgos.push_back(Hallazgo(
                  p, kClaseGrabando, horaTexto,
                  "La grabación de las " + HoraEnPunto(horaActual) +
                      " de " + e.nombre + " no crece desde hace " + Entero(minutos) + " min."));
          } else {
            // Any change of path or size restarts the clock at this pass.
            visto = QJsonObject{{"ruta", Q(f.ruta)}, {"tamano", static_cast<double>(f.tamano)},
                                {"desde", ahora}};
          }
        }
      }
      estado["actual"] = visto;
      // The newest recording's age: since it began, or since a pass last saw it grow.
      long long inicioMs = -1;
      std::string rutaNueva;
      for (const auto& [h, v] : p.porHora)
        for (const auto& f : v)
          if (f.inicioMs >= inicioMs) {
            inicioMs = f.inicioMs;
            rutaNueva = f.ruta;
          }
      if (inicioMs >= 0) {
        double ultimo = MomentoDeMs(inicioMs);
        // When the newest file is the tracked one, the last time a pass saw it grow counts
        // instead, if later; the age is then in seconds, never negative.
        if (S(visto.value("ruta")) == rutaNueva) ultimo = std::max(ultimo, visto.value("desde").toDouble());
        p.edad = std::max(0.0, (ahora - ultimo) * 86400);
      }

      // Every finished hour.
      for (long long h = primeraTerminada; h <= ultimaTerminada; ++h) {
        const std::string ht = TextoHora(h);
        // All four keys of each finished hour are marked judged, so an earlier incident of that
        // hour that is not found again is sent as cleared.
        for (const char* c : {kClaseFalta, kClaseIlegible, kClaseCorta, kClaseSilencio})
          p.evaluadas.insert(std::string(c) + "|" + ht);
        const auto v = p.porHora.find(h);
        // With no file at all the hour is missing, counted in faltantes, and gets no other check.
        if (v == p.porHora.end()) {
          ++p.faltantes;
          p.hallazgos.push_back(Hallazgo(p, kClaseFalta, ht,
                                         "Falta la grabación de " + LasHoras(h) + " de " + e.nombre + "."));
          continue;
        }
        double segundos = 0, silencio = 0, silencioEn = 0;
        std::string ilegible;
        bool algunaLeida = false;
        for (const auto& f : v->second) {
          const TTarea* t = analisis.at({i, f.ruta});
          grabaciones[Q(f.ruta)] = AnalisisAJson(f, t->analisis);
          if (!t->analisis.leida) {
            // Only the first unreadable file of the hour is named in the finding.
            if (ilegible.empty()) ilegible = ExtraeNombre(f.ruta) + ": " + t->analisis.error;
            continue;
          }
          algunaLeida = true;
          segundos += t->analisis.segundos;
          // Silence is taken per file, so a silent stretch split over two files of the hour counts
          // as two shorter runs; its clock time is the file's start plus the offset turned into
          // days.
          if (t->analisis.silencio > silencio) {
            silencio = t->analisis.silencio;
            silencioEn = MomentoDeMs(f.inicioMs) + t->analisis.silencioDesde / 86400;
          }
        }
        // An hour whose files were all unreadable counts as missing for the metric, though its
        // only finding is the unreadable one, and its length is not checked.
        if (!algunaLeida) ++p.faltantes;
        p.silencioMaximo = std::max(p.silencioMaximo, silencio);
        if (!ilegible.empty())
          p.hallazgos.push_back(Hallazgo(p, kClaseIlegible, ht,
                                         "No se puede leer la grabación de " + LasHoras(h) + " de " +
                                             e.nombre + ", " + ilegible + "."));
        // Lengths are summed over the hour's readable files; SegundosPorHora = 0 turns the check
        // off, since no sum is below it.
        if (algunaLeida && segundos < a.segundosPorHora)
          p.hallazgos.push_back(Hallazgo(p, kClaseCorta, ht,
                                         "La grabación de " + LasHoras(h) + " de " + e.nombre +
                                             " dura " + Entero(std::floor(segundos)) +
                                             " s; debe durar al menos " +
                                             std::to_string(a.segundosPorHora) + " s."));
        // Strictly more than SilencioMaximo: with 60, a run of exactly 60 s raises nothing.
        if (silencio > a.silencioMaximo)
          p.hallazgos.push_back(Hallazgo(
              p, kClaseSilencio, ht,
              "La grabación de " + LasHoras(h) + " de " + e.nombre + " tiene " + Entero(silencio) +
                  " s de silencio seguidos desde las " + Formato("%02d:%02d:%02d", Partes(silencioEn).h, Partes(silencioEn).n, Partes(silencioEn).s) +
                  " (más de " + std::to_string(a.silencioMaximo) + " s bajo -50 dBFS)."));
      }
    }
    // Room in the output folder, at the nearest folder of its path that exists.
    if (!Trim(e.rutaGuardar).empty()) {
      p.evaluadas.insert(std::string(kClaseEspacio) + "|");
      std::filesystem::path c(e.rutaGuardar);
      std::error_code ec;
      // Climbs to the nearest existing folder, so an output folder not yet created is judged by
      // the disk of its parent; the loop stops at an empty path or the root.
      while (!c.empty() && !std::filesystem::exists(c, ec) && c.has_parent_path() && c.parent_path() != c)
        c = c.parent_path();
      const std::filesystem::space_info s = std::filesystem::space(c, ec);
      if (ec) {
        p.hallazgos.push_back(Hallazgo(p, kClaseEspacio, "",
                                       "No se puede saber el espacio libre de la carpeta de salida " +
                                           e.rutaGuardar + " de " + e.nombre +
                                           MotivoDelSistema(ec.value()) + "."));
      } else if (static_cast<long long>(s.available / (1024 * 1024)) < a.espacioMinimoMB) {
        p.hallazgos.push_back(Hallazgo(
            p, kClaseEspacio, "",
            "La carpeta de salida " + e.rutaGuardar + " de " + e.nombre + " tiene " +
                std::to_string(s.available / (1024 * 1024)) + " MB libres; se necesitan al menos " +
                std::to_string(a.espacioMinimoMB) + " MB."));
      }
    }

    // The incidents: new ones are sent, those judged again and gone are sent as cleared, those
    // whose hour left the window go quietly, those not judged this pass stay as they were.
    const QJsonObject antes = estado.value("incidentes").toObject();
    QJsonObject despues;
    const TPartes pa = Partes(ahora);
    const std::string ahoraTexto = Formato("%02d/%02d/%04d %02d:%02d", pa.d, pa.m, pa.a, pa.h, pa.n);
    std::set<std::string> nuevas;
    for (const auto& h : p.hallazgos) {
      const std::string clave = h.Clave();
      // Two findings with one key count once, and the first one's text is kept.
      if (!nuevas.insert(clave).second) continue;
      QJsonObject inc;
      // An incident already open keeps its first detail and start and only updates "ultimo", so no
      // second alarm is sent while it lasts.
      if (antes.contains(Q(clave))) {
        inc = antes.value(Q(clave)).toObject();
      } else {
        inc = QJsonObject{{"clase", Q(h.clase)}, {"hora", Q(h.hora)}, {"detalle", Q(h.detalle)},
                          {"desde", Q(ahoraTexto)}};
        // Only a key absent from the saved incidents produces an alarm notice.
        avisos.push_back(TAviso{false, h, ahoraTexto});
      }
      inc["ultimo"] = Q(h.detalle);
      despues[Q(clave)] = inc;
      p.activas.push_back(LineaDeHallazgo(h));
    }
    for (auto it = antes.begin(); it != antes.end(); ++it) {
      const std::string clave = it.key().toStdString();
      if (nuevas.count(clave)) continue;
      const QJsonObject inc = it.value().toObject();
      THallazgo h{e.nombre, S(inc.value("clase")), S(inc.value("hora")), S(inc.value("detalle"))};
      // An incident of class kClaseGrabando is cleared whenever the current hour was judged
      // without it, whatever hour it named.
      const bool juzgada = p.evaluadas.count(clave) ||
                           (h.clase == kClaseGrabando && p.evaluadas.count(kClaseGrabando));
      if (juzgada) {
        avisos.push_back(TAviso{true, h, S(inc.value("desde"))});
      } else if (h.clase == kClaseGrabando || h.hora.empty() || h.hora >= TextoHora(primeraTerminada)) {
        despues[it.key()] = inc;
        h.detalle = S(inc.value("ultimo"));
        if (h.detalle.empty()) h.detalle = S(inc.value("detalle"));
        p.activas.push_back(LineaDeHallazgo(h));
      }
    }
    estado["nombre"] = Q(e.nombre);
    estado["pasada"] = Q(ahoraTexto);
    estado["incidentes"] = despues;
    // Decoded results of recordings still watched; the others are forgotten.
    estado["grabaciones"] = grabaciones;
    // Written even when the folder could not be read, so the pass time and the kept incidents are
    // current; a failed write is only reported.
    EscribirJson(RutaEstadoDeVigilancia(e.id), estado, errores);
    for (const auto& l : p.activas) salida << l << "\n";
    alguna = alguna || !p.activas.empty();
  }
  // The notices of all stations follow all the active lines.
  for (const auto& av : avisos)
    salida << (av.resuelta ? "Resuelta: " : "Alarma: ") << av.hallazgo.detalle << "\n";
  // Flushed before any command starts, so these lines come before whatever the commands write to
  // the shared standard error.
  salida.flush();
  errores.flush();
  if (!a.comando.empty())
    for (const auto& av : avisos) EjecutarComando(a, av, errores);
  EnviarCorreos(a, avisos, errores);
  // The metrics file is written as a whole on each pass.
  if (!a.metricas.empty()) {
    CrearCarpetas(ExtraeCarpeta(a.metricas));
    const int err = fid::common::EscribirArchivoNuevo(a.metricas, Metricas(planes, ahora),
                                                      fid::common::TReemplazo::kSi);
    if (err != 0)
      errores << "No se pudo escribir el archivo de métricas " << a.metricas << MotivoDelSistema(err)
              << ".\n";
  }
  return alguna ? 1 : 0;
}

TEstadoVigilancia LeerEstadoDeVigilancia(int idEstacion) {
  TEstadoVigilancia r;
  const QJsonObject o = LeerJson(RutaEstadoDeVigilancia(idEstacion));
  // A missing state file, or one without a pass time, leaves the result as constructed; an empty
  // incident list is all clear with the last pass time, otherwise each incident's latest detail
  // makes one line of the text.
  if (o.isEmpty() || !o.contains("pasada")) return r;
  const QJsonObject inc = o.value("incidentes").toObject();
  if (inc.isEmpty()) {
    r.situacion = TSituacionVigilancia::Bien;
    r.texto = "Vigilancia del grabador: sin alarmas (" + S(o.value("pasada")) + ")";
    return r;
  }
  r.situacion = TSituacionVigilancia::Alarma;
  for (auto it = inc.begin(); it != inc.end(); ++it) {
    const QJsonObject i = it.value().toObject();
    std::string d = S(i.value("ultimo"));
    if (d.empty()) d = S(i.value("detalle"));
    r.texto += (r.texto.empty() ? "" : "\n") + d;
  }
  return r;
}

}  // namespace fid::app
