#pragma once
// Paths and folders: the temporary folder, checks, path pieces, the folder walk.
#include <functional>
#include <string>
#include <vector>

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

// Recursive folder walk: extension list like ".m4a;.mp3" (empty = every file); excluded
// folders compared without regard to case. Stops when the application is closing.
void RecorrerArchivos(const std::string& carpeta, const std::string& extensiones, bool recursivo,
                      const std::function<void(const std::string&)>& alArchivo,
                      const std::vector<std::string>& excluidas = {},
                      const std::function<void(const std::string&)>& alCarpeta = {});
