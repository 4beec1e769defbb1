#pragma once
// Program identity (name, version) and where the program runs from.
#include <string>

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
