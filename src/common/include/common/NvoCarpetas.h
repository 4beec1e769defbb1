#pragma once
// Where the program keeps each kind of file. One decision for the whole program: while the
// program folder is the program's own to write in (the build tree, a copy in the user's home),
// everything stays beside the program; an installed program keeps each user's files in that
// user's XDG folders and never writes into the folders the package manager owns.
#include <string>

enum class TArchivosDe {
  Configuracion,  // the INI and Config.db
  Estado,         // debug logs, SQL error files, debug dumps
};

// What the decision gives for one program folder (with its trailing "/").
struct TUbicacion {
  bool instalado = false;
  std::string prefijo;            // installed: the folder above bin/ (/usr/), else empty
  std::string configuracion;      // with trailing "/"
  std::string estado;             // with trailing "/"
  std::string herramientas;       // where the bundled mp4box is, with trailing "/"
  std::string plantillaConfigDb;  // installed: the empty Config.db to copy, else empty
};

// The decision itself, for any program folder; reads HOME, XDG_CONFIG_HOME, XDG_STATE_HOME.
// Installed means: the program stands in the bin/ folder of an installed tree (the template
// share/fidentes/Config.db beside it), or its folder cannot be written by this user.
TUbicacion UbicacionPara(const std::string& carpetaPrograma);
// The decision for this process's program folder, taken once.
const TUbicacion& Ubicacion();
bool ProgramaInstalado();
// Folder for this kind of file, with trailing "/"; created when missing.
std::string CarpetaDeArchivos(TArchivosDe clase);
// True when the path lies in a folder the package manager owns (installed program only).
bool EnCarpetaDelPaquete(const std::string& ruta);
// Puts the empty template at `destino` when nothing is there and a template exists; true when
// the file exists afterwards.
bool CopiarPlantillaConfigDb(const TUbicacion& u, const std::string& destino);
