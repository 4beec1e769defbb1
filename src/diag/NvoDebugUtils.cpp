/*
 * Keeps one process-wide log state behind a mutex. EscribirLog builds a line from an optional time
 * stamp, the calling thread's indentation and a thread tag, queues it under its target file, and
 * then at once appends every queued line to its file. LogEntrada and LogSalida raise and lower the
 * thread's level, so nested calls indent. A second mutex serialises GuardarErrorSQL, which writes
 * one uniquely named file per failed statement. IniciarLogDelPrograma sets the debug switch before
 * writing its first line, and TerminarLogDelPrograma drops unwritten lines before its last.
 */
#include "diag/NvoDebugUtils.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "common/NvoCarpetas.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace {

// Lines waiting to be appended to one file, oldest first.
struct TLog {
  std::string archivo;
  std::deque<std::string> lineas;
};

// niveles holds one indentation level per thread that has logged. Entries are never removed.
// volcando makes a nested Volcar return at once.
struct TEstadoLog {
  std::mutex candado;  // guards both tables; worker threads log too
  std::vector<TLog> pendientes;
  std::vector<std::pair<std::thread::id, int>> niveles;
  bool volcando = false;
  bool modoDebug = false;
  std::mutex candadoSql;
  std::string ultimoSql;
  int repetidosSql = 0;
};

TEstadoLog& Estado() {
  static TEstadoLog* e = new TEstadoLog;  // outlives static destructors of other units
  return *e;
}

// Linear search by thread id; call with candado held. A thread seen for the first time gets level
// 0 and nuevo true. The reference points into niveles and stays valid only until the next
// emplace_back.
int& NivelDelHilo(TEstadoLog& e, bool& nuevo) {
  const auto id = std::this_thread::get_id();
  for (auto& p : e.niveles)
    if (p.first == id) {
      nuevo = false;
      return p.second;
    }
  nuevo = true;
  e.niveles.emplace_back(id, 0);
  return e.niveles.back().second;
}

// Files whose names SameText treats as equal share one queue, so each distinct target keeps its
// own line order.
TLog& RegistroDe(TEstadoLog& e, const std::string& archivo) {
  for (auto& r : e.pendientes)
    if (SameText(r.archivo, archivo)) return r;
  e.pendientes.push_back({archivo, {}});
  return e.pendientes.back();
}

// Writes every pending line it can; lines of a file that cannot be opened stay pending.
void Volcar(TEstadoLog& e) {
  if (e.volcando) return;
  e.volcando = true;
  for (auto& r : e.pendientes) {
    if (r.lineas.empty()) continue;
    std::FILE* f = std::fopen(r.archivo.c_str(), "ab");
    // A file that cannot be opened keeps its lines, and the next call to Volcar tries them again.
    if (f == nullptr) continue;
    while (!r.lineas.empty()) {
      // Each line is written with a CR LF ending.
      const std::string linea = r.lineas.front() + "\r\n";
      // A failed write stops this file; the failed line stays at the front for the next flush.
      if (std::fwrite(linea.data(), 1, linea.size(), f) != linea.size()) break;
      r.lineas.pop_front();
    }
    std::fclose(f);
  }
  e.volcando = false;
}

}  // namespace

std::string ArchivoLogPorDefecto(TDateTime momento) {
  return CarpetaDeArchivos(TArchivosDe::Estado) + "LOGS/" + FormatDateTime("yyyy/mm", momento) +
         "/" + NombreDelEjecutable() + "_" + FormatDateTime("yyyymmdd", momento) + ".log";
}

void EscribirLog(const std::string& texto, int indentacion, bool conFecha, bool soloDebug,
                 const std::string& archivo, int cambioAntes, int cambioDespues) {
  try {
    TEstadoLog& e = Estado();
    // Checked before taking the lock, so debug-only lines cost almost nothing outside debug mode.
    if (soloDebug && !ModoDebug()) return;
    const TDateTime ahora = Ahora();
    std::lock_guard<std::mutex> g(e.candado);
    bool nuevo = false;
    int& nivel = NivelDelHilo(e, nuevo);
    // On a thread's first line cambioAntes is skipped: a LogSalida as the first call leaves the
    // level at 0 instead of -1.
    if (!nuevo) nivel += cambioAntes;
    const int sangria = indentacion == -1 ? nivel : indentacion;
    std::string destino = archivo;
    if (destino.empty()) {
      destino = ArchivoLogPorDefecto(ahora);
      // The year/month folder of the default file is created on each default-target call, because
      // the path changes with the date.
      CrearCarpetas(ExtraeCarpeta(destino));
    }
    std::string linea;
    if (conFecha) linea = FormatDateTime("yyyy/mm/dd - hh:nn:ss.zzz", ahora) + ": ";
    if (sangria > 0) linea += std::string(3 * sangria, ' ');
    linea += texto;
    // Only lines from threads other than the main one get the thread tag.
    if (!EsHiloPrincipal()) linea += " (ThreadID: " + std::to_string(IdDelHilo()) + ")";
    RegistroDe(e, destino).lineas.push_back(linea);
    // Flushing while the lock is still held keeps lines from different threads in queue order
    // within each file.
    Volcar(e);
    // Applied after the line is queued, so a LogEntrada line sits at the old level and the lines
    // after it sit one deeper. The clamp keeps extra LogSalida calls from driving the level
    // negative.
    nivel += cambioDespues;
    if (nivel < 0) nivel = 0;
  } catch (...) {
    // logging never fails its caller
  }
}

void LogEntrada(const std::string& texto, bool soloDebug, const std::string& archivo) {
  // +1 after the line, paired with LogSalida's -1 before it: "--> A" at level 0, inner lines at 1,
  // "<-- A" at 0 again.
  EscribirLog("--> " + texto, -1, true, soloDebug, archivo, 0, 1);
}

void LogSalida(const std::string& texto, bool soloDebug, const std::string& archivo) {
  EscribirLog("<-- " + texto, -1, true, soloDebug, archivo, -1, 0);
}

// Demangles the dynamic type of the exception. If demangling fails it uses the raw name. Only the
// text after the last "::" is kept, so a class n1::n2::X gives "X".
std::string NombreDeClase(const std::exception& error) {
  const char* crudo = typeid(error).name();
  int estado = 0;
  std::unique_ptr<char, void (*)(void*)> limpio(
      abi::__cxa_demangle(crudo, nullptr, nullptr, &estado), std::free);
  std::string nombre = estado == 0 && limpio ? limpio.get() : crudo;
  const size_t p = nombre.rfind("::");
  return p == std::string::npos ? nombre : nombre.substr(p + 2);
}

std::string GuardarErrorSQL(const std::exception& error, const std::string& sql) {
  return GuardarErrorSQL(NombreDeClase(error), error.what(), sql);
}

std::string GuardarErrorSQL(const std::string& clase, const std::string& mensaje,
                            const std::string& sql) {
  const std::string carpeta = CarpetaDeArchivos(TArchivosDe::Estado) + "DEBUG/";
  CrearCarpetas(carpeta);
  const std::string base = carpeta + "SQLERROR_" + FormatDateTime("yyyymmdd_hhnnss.zzz", Ahora());
  // Two failures within one millisecond get distinct files instead of overwriting.
  std::string ruta = base + ".txt";
  {
    TEstadoLog& e = Estado();
    std::lock_guard<std::mutex> g(e.candadoSql);
    // Counts from 2: base.txt, then base_2.txt, base_3.txt and so on. The lock makes the existence
    // check and the creation one step only among this process's threads.
    for (int n = 2; ExisteArchivo(ruta); ++n) ruta = base + "_" + std::to_string(n) + ".txt";
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    if (!f) throw std::system_error(errno, std::generic_category(), "No se pudo crear " + ruta);
    f << sql << "\r\n\r\n"
      << "ExceptionClass: " << clase << "\r\n"
      << "ExceptionMessage: " << mensaje << "\r\n";
    // Checked again after writing, so a failed write is raised rather than returning a truncated
    // file.
    if (!f) throw std::system_error(errno, std::generic_category(), "No se pudo escribir " + ruta);
  }
  return ruta;
}

bool ModoDebug() { return Estado().modoDebug; }

void PonerModoDebug(bool activo) { Estado().modoDebug = activo; }

// Reads TracerPid from /proc/self/status. Any nonzero pid means a tracer is attached. An
// unreadable file or a missing line gives false.
bool DepuradorConectado() {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.rfind("TracerPid:", 0) == 0) return std::atol(linea.c_str() + 10) != 0;
  return false;
}

bool DecidirModoDebug(int argc, char** argv) {
  if (DepuradorConectado()) return true;
  // argv[0] is skipped. UpperCase makes the match case-insensitive, so "-debug" counts too.
  for (int i = 1; i < argc; ++i) {
    const std::string a = UpperCase(argv[i]);
    if (a == "DEBUG" || a == "\\DEBUG" || a == "/DEBUG" || a == "-DEBUG") return true;
  }
  return false;
}

void IniciarLogDelPrograma(int argc, char** argv) {
  // The switch must be set first, because the LogEntrada below is debug-only.
  PonerModoDebug(DecidirModoDebug(argc, argv));
  LogEntrada("Comienza el programa ...", true);
}

void TerminarLogDelPrograma() {
  TEstadoLog& e = Estado();
  {
    std::lock_guard<std::mutex> g(e.candado);
    // Lines still queued, for example those for files that could not be opened, are dropped, so
    // only the closing line is flushed.
    e.pendientes.clear();
  }
  LogSalida("Termina el programa.", true);
}
