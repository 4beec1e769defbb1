#pragma once
// The cutting tool run as a process: where the bundled one lies, its default parameter
// templates, how a template becomes the tool's arguments, starting the tool and waiting for it,
// and the private folder a join of two recordings goes to. Knows no recording and no session.
#include <string>
#include <utility>
#include <vector>

// The bundled cutting tool, the INI's default: beside the program in the build tree, in the
// program's private folder (lib/fidentes/) when installed.
std::string Mp4BoxIncluido();

// The INI's default templates ("MP4BOX" CATPARAMS and SPLITPARAMS).
inline constexpr const char* kCatOmision =
    "-cat \"%ARCHIVO_FIN%\" \"%ARCHIVO_INICIO%\" -out \"%ARCHIVO_DESTINO%\"";
inline constexpr const char* kSplitOmision =
    "-splitx %TIEMPOS% \"%ARCHIVO_ORIGEN%\" -out \"%ARCHIVO_DESTINO%\" -tmp \"%RUTA_TEMP%\"";

// A placeholder ("%ARCHIVO_ORIGEN%") and the value it stands for.
using TValoresPlantilla = std::vector<std::pair<std::string, std::string>>;

// A parameter template as the argument list it stands for: blanks separate arguments, double
// quotes group and are dropped. Placeholders are filled afterwards, inside each argument, so no
// file name can add or split arguments.
std::vector<std::string> ArgumentosDePlantilla(const std::string& plantilla);
// The placeholders of one argument filled in one left-to-right pass, so a value that happens to
// contain a placeholder stays as it is.
std::string LlenaArgumento(const std::string& argumento, const TValoresPlantilla& valores);

// What EjecutaMp4Box answers when the user cancelled the batch while the tool ran.
constexpr int kCancelado = -2;

// Starts the tool without a shell and waits for it, letting the window turn every 10 ms.
// Arguments go as the bytes they are: a file name need not be valid UTF-8. Its exit status
// (128 + the signal when one ended it); -1 when it could not be started; kCancelado when the
// user cancelled the batch meanwhile, and the tool was ended.
int EjecutaMp4Box(const std::string& exe, const std::string& plantilla,
                  const TValoresPlantilla& valores);

// "Temp", else TMPDIR, else the system's temporary folder.
std::string RaizTemporal();
// A folder of this run alone, inside the user's private temporary folder, ending in "/"; empty,
// with the reason in `problema`, when it cannot be made.
std::string CarpetaDeUnion(std::string& problema);
// The last joined copy that debug mode keeps, under one fixed name as it always had.
void GuardaUnionDeDepuracion(const std::string& temporal);
