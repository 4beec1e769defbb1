#pragma once
// Program identity, folders, main-thread dispatch and the wait cursor.
#include <functional>
#include <string>
#include <vector>

// Identity compiled in from the project version; product name upper-cased.
std::string NombreDelProducto();
std::string VersionMayor();
std::string VersionMenor();
std::string VersionRelease();
std::string VersionBuild();
std::string VersionDelPrograma();
// Splits a FileVersion text into its four parts ("<info not available>" when it cannot).
void PartesDeVersion(const std::string& version, std::string& mayor, std::string& menor,
                     std::string& release, std::string& build);

// The program folder, with a trailing "/": where the INI, Config.db, LOGS/ and DEBUG/ live and
// where the bundled mp4box is looked for. The executable's folder, or the folder named by the
// environment variable FIDENTES_CARPETA (each test runs with its own). Worked out once, at the
// first call: main() makes it before anything else.
inline constexpr char kVariableCarpetaDelPrograma[] = "FIDENTES_CARPETA";
std::string CarpetaDelPrograma();
// Full path of the running executable (read once) and its file name without extension.
std::string RutaDelEjecutable();
std::string NombreDelEjecutable();
std::string RutaDelProducto(bool conVersionMayor);  // NORVO/FIDENTES[1]
std::string RutaConfVisual();                       // NORVO/FIDENTES/CONFVISUAL
// Temp, else TMPDIR, else the system's temporary folder, + product + major version + "/";
// created private to the user (0700). When that folder exists but is not the user's own
// private folder, a new one with a unique name beside it serves for the rest of the run.
// Throws std::filesystem::filesystem_error when no folder can be made.
std::string CarpetaTemporal();
// Creates a folder and its parents; true when it exists afterwards.
bool CrearCarpetas(const std::string& ruta);
bool ExisteArchivo(const std::string& ruta);
bool ExisteCarpeta(const std::string& ruta);
std::string IncluyeSeparador(const std::string& ruta);
std::string ExtraeCarpeta(const std::string& ruta);  // with its trailing "/"
std::string ExtraeNombre(const std::string& ruta);
std::string ExtraeExtension(const std::string& ruta);  // with its leading "."
std::string CambiaExtension(const std::string& ruta, const std::string& ext);

bool EsHiloPrincipal();
// Numeric identity of the calling thread (the kernel's thread id).
long IdDelHilo();
// Runs the call on the main thread and returns once it has run there.
void EjecutarEnHiloPrincipal(const std::function<void()>& metodo);
// Lets the main thread's event loop turn during long work on it (repaints, "Cancelar"); does
// nothing on another thread or without an application.
void Ceder();

// Nested hourglass cursor; left alone while the shared progress window exists.
void InicioEspera();
void FinEspera();
class TEspera {  // InicioEspera for a scope
 public:
  TEspera() { InicioEspera(); }
  ~TEspera() { FinEspera(); }
  TEspera(const TEspera&) = delete;
  TEspera& operator=(const TEspera&) = delete;
};

// Masked input box through the dialog interface.
bool PedirContrasena(const std::string& titulo, const std::string& prompt, std::string& valor);

// Recursive folder walk: extension list like ".m4a;.mp3" (empty = every file); excluded
// folders compared without regard to case. Stops when the application is closing.
void RecorrerArchivos(const std::string& carpeta, const std::string& extensiones, bool recursivo,
                      const std::function<void(const std::string&)>& alArchivo,
                      const std::vector<std::string>& excluidas = {},
                      const std::function<void(const std::string&)>& alCarpeta = {});
