#pragma once
// Update engine: reads the update service's catalogue of a program's current files, finds the
// ones newer than what is installed and installs them, keeping every replaced file under
// "Versiones_Anteriores".
#include <functional>
#include <string>
#include <vector>

#include "common/NvoFechas.h"
#include "update/NvoHttp.h"

class TZConnection;

// One catalogue file with its local state.
struct TArchivoActualizacion {
  std::string Programa;
  int Version = 0;  // the program's major version the catalogue was asked for
  std::string Archivo;
  std::string VersionArchivo;  // dotted numbers, may be empty
  std::string Ubicacion;       // download address; the downloaded file while installing
  std::string Destino;         // folder, with placeholders until the entry is checked
  TDateTime FechaActualizacion = -1;
  std::string Extra;  // "%CREAR_SHORTCUT%": a desktop launcher for the file
  std::string VersionLocal;
  TDateTime FechaLocal = -1;
  std::string Errores;  // this entry's installation errors, CR LF between them
};
using TArchivosActualizacion = std::vector<TArchivoActualizacion>;

struct TValorToken {
  std::string Token;
  std::string Valor;
};
using TValoresTokens = std::vector<TValorToken>;

// Called before installing each downloaded file; setting `manejado` counts the file as
// installed without the engine touching it.
using TAntesDeInstalar = std::function<void(TArchivoActualizacion& archivo, bool& manejado)>;

// Where the catalogue is read and how transfers are made.
struct TServicioActualizaciones {
  std::string url;  // base address ending in "/"; empty: no update check at all
  TOpcionesHttp http;
  std::string contrasenaRegistro;  // the installed-files register's account (user "norvo")
};
// INI section "ACTUALIZACIONES": URL (empty by default), ArchivoCA (empty: the system's
// authorities), Contrasena (the register's password, installed value 31ago64).
TServicioActualizaciones LeerServicioActualizaciones();

// The catalogue path for a program, version and file name.
std::string RutaCatalogo(const std::string& programa, int version, const std::string& archivo);
// programa empty: this product; version -1: its major version. An unreachable service, a read
// stopped or cancelled, or an answer that is not the catalogue gives an empty list.
void ConsultarCatalogo(const TServicioActualizaciones& servicio, const std::string& programa,
                       int version, const std::string& archivo, TArchivosActualizacion& salida);
// False when reading the records failed; text that is not JSON or has no "records" array
// gives true and an empty list.
bool ExtraerArchivosDeJSON(const std::string& json, TArchivosActualizacion& salida);
// "yyyy-mm-dd..." to a date, -1 when those characters do not form one.
TDateTime FechaDeCatalogo(const std::string& texto);

// The installed-files register: database "nvoActualizaciones", table "archivos", on the server
// of the MySQL connection a caller hands to the engine (none: no register). It records what
// the engine installed, so that a file not on disk still has an installed version and date.
inline constexpr char kBDRegistroArchivos[] = "nvoActualizaciones";
// Creates the register's database on the connection and has the schema reviser bring its
// table up to date, connecting as user "norvo" with `contrasena` (the setting). Done once per
// server and process; a set-up that failed (no server, no rights) is tried again by the next
// call, and its cause goes to the log. True when the register is ready.
bool AsegurarCatalogo(TZConnection* conexion, const std::string& contrasena);
// Forgets which servers have their register ready (tests that drop it).
void OlvidarCatalogo();

// Resolves the entry's folder ("%EXE_DIR%", then the tokens; empty: the program folder), fills
// the installed version and date and says whether the catalogue's file is newer. A file not on
// disk takes its version and date from the register when a connection is given.
bool NecesitaActualizar(const TServicioActualizaciones& servicio, TZConnection* conexion,
                        TArchivoActualizacion& archivo, const TValoresTokens& tokens);
bool NecesitaActualizar(TArchivoActualizacion& archivo, const TValoresTokens& tokens);
// Copies of the catalogue entries that need installing, checked.
void ObtenerActualizaciones(const TServicioActualizaciones& servicio, TZConnection* conexion,
                            const std::string& programa, int version,
                            TArchivosActualizacion& salida, const TValoresTokens& tokens = {});
void ObtenerActualizaciones(const TServicioActualizaciones& servicio, const std::string& programa,
                            int version, TArchivosActualizacion& salida,
                            const TValoresTokens& tokens = {});
// Installs every pending file; the out list holds every entry attempted, with its Errores.
// With a connection, every file installed is recorded in the register (a failed record is an
// error of its entry: the file is in place, but the register does not know it).
void InstalarActualizaciones(const TServicioActualizaciones& servicio, TZConnection* conexion,
                             const TAntesDeInstalar& antesDeInstalar, const std::string& programa,
                             int version, const TValoresTokens& tokens,
                             TArchivosActualizacion& salida);
void InstalarActualizaciones(const TServicioActualizaciones& servicio,
                             const TAntesDeInstalar& antesDeInstalar, const std::string& programa,
                             int version, const TValoresTokens& tokens,
                             TArchivosActualizacion& salida);
// Puts the new file at the target. An existing target is first moved to
// "Versiones_Anteriores/" beside it under its kept name (a running program keeps running);
// the new copy is written under a temporary name and renamed into place, keeping the old
// file's permissions. On failure the old file is put back. The new file stays where it was.
bool ReemplazarArchivo(const std::string& nuevo, const std::string& destino);
// Where ReemplazarArchivo keeps the file now at `destino`: name_1_5_7_36.ext.old by its
// version, name.ext.old without one.
std::string NombreVersionAnterior(const std::string& destino);

// A program whose files are kept current.
struct TProgramaVersion {
  std::string Programa;  // empty: this product
  int Version = -1;      // -1: its major version
  TAntesDeInstalar AntesDeInstalar;
};
using TProgramasVersiones = std::vector<TProgramaVersion>;
// What the program keeps current when it closes: itself and the maker's common files.
TProgramasVersiones ProgramasDelPrograma();
// Installs the programs' pending files in order; the non-empty Errores joined by CR LF.
// `intentados`, when given, receives every entry attempted.
std::string InstalarProgramas(const TServicioActualizaciones& servicio,
                              const TProgramasVersiones& programas, const TValoresTokens& tokens,
                              TArchivosActualizacion* intentados = nullptr,
                              TZConnection* conexion = nullptr);
// The error report of an installation, through MuestraErrores.
void MostrarErroresDeActualizacion(const std::string& errores);

// One row of the pending files as the updates window and "fidentes actualizar --lista" show
// them: the file name without any folder part, sorted by it.
struct TFilaActualizacion {
  std::string Archivo;
  std::string VersionArchivo;
  TDateTime FechaActualizacion = -1;
  std::string VersionLocal;
  TDateTime FechaLocal = -1;
};
std::vector<TFilaActualizacion> FilasDeActualizaciones(const TArchivosActualizacion& pendientes);
// "dd/mm/yyyy", empty for the no-date value -1.
std::string FechaSinHora(TDateTime fecha);
