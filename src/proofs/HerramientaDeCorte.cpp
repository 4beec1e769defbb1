/*
 * Runs the mp4box cutting tool and prepares what it needs. It locates the bundled binary, splits a
 * parameter template into arguments and fills their placeholders, then spawns the tool and waits
 * for it with cancellation. It also picks a temporary root, makes a private folder for a join and
 * keeps the last joined file in debug mode. Templates are split before the placeholders are
 * filled, so a file name with blanks stays a single argument.
 */
#include "proofs/HerramientaDeCorte.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/NvoCarpetas.h"
#include "common/NvoProgreso.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/FidenteTemporal.h"

namespace fs = std::filesystem;

std::string Mp4BoxIncluido() { return Ubicacion().herramientas + "mp4box"; }

// Blanks outside double quotes separate arguments, and quotes group text and are dropped. A quote
// sets hay, so an empty pair still gives an argument: -out "" gives "-out" and "".
std::vector<std::string> ArgumentosDePlantilla(const std::string& plantilla) {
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

std::string LlenaArgumento(const std::string& argumento, const TValoresPlantilla& valores) {
  std::string r;
  // At each position the first matching marker in valores wins and the scan jumps past it.
  // Inserted values are never rescanned: "%A%x" with %A% mapped to "%A%" gives "%A%x".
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

int EjecutaMp4Box(const std::string& exe, const std::string& plantilla,
                  const TValoresPlantilla& valores) {
  std::vector<std::string> args{exe};
  for (const auto& a : ArgumentosDePlantilla(plantilla)) args.push_back(LlenaArgumento(a, valores));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // The child's standard streams are bound to /dev/null, so nothing the tool prints reaches this
  // program.
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // -1 only when the process could not be started.
  if (r != 0) return -1;
  FijarProcesoDeCorte(pid);  // a signal that ends the program ends the tool too
  int estado = 0;
  // Polls every 10 ms with WNOHANG, so Ceder runs between polls and a cancel is noticed while the
  // tool works.
  while (true) {
    const pid_t w = waitpid(pid, &estado, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      // Each exit after a successful start clears the registered process with
      // FijarProcesoDeCorte(0).
      FijarProcesoDeCorte(0);
      return -1;
    }
    Ceder();
    if (ProgresoCancelado()) {
      // The tool removes its partial output on SIGTERM; one that ignores it is killed.
      kill(pid, SIGTERM);
      bool terminado = false;
      // Up to 50 polls of 10 ms, about half a second, for SIGTERM to act before SIGKILL.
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
  // An exit by signal gives 128 plus the signal number, for example 137 for SIGKILL. Any other
  // status gives 1.
  return WIFSIGNALED(estado) ? 128 + WTERMSIG(estado) : 1;
}

std::string RaizTemporal() {
  // "Temp" is checked before TMPDIR and empty values are skipped. The fallback passes an
  // error_code, so a failure gives an empty string instead of throwing.
  for (const char* nombre : {"Temp", "TMPDIR"}) {
    const char* v = std::getenv(nombre);
    if (v != nullptr && *v != '\0') return v;
  }
  std::error_code ec;
  return fs::temp_directory_path(ec).string();
}

std::string CarpetaDeUnion(std::string& problema) {
  std::string plantilla;
  try {
    plantilla = CarpetaTemporal() + "UnionXXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder. The returned path ends with a
    // separator.
    if (mkdtemp(plantilla.data()) != nullptr) return plantilla + "/";
    EscribirLog("CortaFidente: mkdtemp " + plantilla + ": " + std::strerror(errno), 0, true);
  } catch (const std::exception& e) {
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
  // problema names RaizTemporal, not the path that failed, which appears only in the log.
  problema = "No se pudo crear una carpeta privada para unirlos en " + RaizTemporal();
  return "";
}

void GuardaUnionDeDepuracion(const std::string& temporal) {
  try {
    std::error_code ec;
    // A rename failure goes to ec and is ignored, and an existing ArchivoTemp.mp4 is replaced.
    fs::rename(temporal, CarpetaTemporal() + "ArchivoTemp.mp4", ec);
  } catch (const std::exception& e) {
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
}
