#pragma once
// Files the update engine handles: the version marker of another program file, the user's
// desktop and its launchers, and 7z (and other) archives unpacked without ever writing
// outside their target folder; and the plain Spanish reason of a failed file operation.
#include <string>
#include <vector>

// Why a file operation failed, for the end of a message: " (no hay espacio en el disco)" for
// ENOSPC, " (sin permiso para escribir en la carpeta)" for EACCES, EPERM and EROFS, ...; an
// error without its own text gives the system's. Empty for 0.
std::string MotivoDelSistema(int errnum);

// The four-part version ("1.5.7.36") that a build of this program embeds in its executable
// as "FIDENTES-VERSION:" + version; empty for a file without it or that cannot be read.
std::string VersionDeArchivo(const std::string& archivo);

// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop), with a trailing "/".
std::string CarpetaEscritorio();
// Writes a freedesktop launcher for the file on the desktop, named after the file with
// ".desktop", executable (and marked trusted on GNOME). False, writing nothing, when a
// launcher of that name already exists or the desktop folder does not.
bool CrearAccesoDirecto(const std::string& archivo);

// Full target path (target folder + entry path) of every entry of the archive that is not a
// folder. False, with an empty list, when the archive cannot be read or is not safe to
// unpack: an entry with an absolute path or a ".." component, a link leading outside the
// target folder, or a device, pipe or socket entry. Backslashes in entry paths (archives made
// on Windows) are folder separators.
bool ListarArchivosComprimidos(const std::string& archivo, const std::string& destino,
                               std::vector<std::string>& archivos);
// Lists as above, then extracts the whole archive into the target folder keeping its relative
// paths; never writes through a link. On any failure the list is empty, what it wrote is
// removed and the error box " No fue posible extraer los archivos." is shown.
void DescomprimirArchivo(const std::string& archivo, const std::string& destino,
                         std::vector<std::string>& archivos);

// Why a folder that the program must read cannot be read: " (sin permiso para leer la
// carpeta)" when it exists but may not be listed or entered; empty otherwise.
std::string MotivoCarpetaIlegible(const std::string& carpeta);
// The same for a file: " (sin permiso para leer el archivo)"; empty when it can be read or
// does not exist.
std::string MotivoArchivoIlegible(const std::string& archivo);
