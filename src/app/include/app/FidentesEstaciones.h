#pragma once
// The broadcasters kept in Config.db beside the program: the list, one field of one
// broadcaster, and the last output folder.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TZConnection;

extern const char* const kSqlListaEstaciones;

// The settings folder (NvoCarpetas) + "Config.db". An installed program's first start copies
// the empty template there, so the window opens and broadcasters can be added.
std::string RutaConfigDb();
// Opens Config.db; raises EZSQLException naming the file and the cause when it cannot.
TZConnection* AbrirConfigDb(const std::string& ruta);
std::string LeerCampoEstacion(TZConnection* config, int id, const std::string& columna);
// A broadcaster's folder (RutaAuralog, RutaGuardar) as this computer reaches it: the stored
// text through the INI's [RUTAS], so a Config.db of a Windows installation works here.
std::string LeerCarpetaEstacion(TZConnection* config, int id, const std::string& columna);
// Stores the output folder, unless the stored text already names it through [RUTAS] (the
// Windows folder stays as written).
void GuardarRutaGuardar(TZConnection* config, int id, const std::string& carpeta);
struct TEstacionVigente {
  int id = -1;
  std::string nombre;
};
// A broadcaster's proofs inside the one folder of `generar --todas --salida CARPETA`: its name
// with every "/" as "-" and without blanks at its ends.
std::string CarpetaDeEstacion(const std::string& nombre);
// A name whose folder would be CARPETA itself or the folder above it ("." or "..").
bool CarpetaDeEstacionReservada(const std::string& nombre);
// The folder of each broadcaster, in the order given, none twice in one run (without regard to
// case, since CARPETA may be a Windows share): a folder already taken gets " (2)", " (3)", ...;
// a name whose folder would not stay inside CARPETA is taken as "Estación ID".
std::vector<std::string> CarpetasDeEstaciones(const std::vector<TEstacionVigente>& estaciones);
// A path of a Windows computer: a drive ("X:\", "X:/") or a share ("\\server\share").
bool EsRutaDeWindows(const std::string& ruta);
// A broadcaster's folder (as LeerCarpetaEstacion gives it) that is still a Windows path, so that
// no [RUTAS] line maps it: the message refusing it; empty when it can be used here.
std::string MotivoCarpetaDeWindows(const std::string& carpeta, bool grabaciones);
// The broadcasters not marked deleted (Borrado), by name.
std::vector<TEstacionVigente> EstacionesVigentes(TZConnection* config);
// One share of `--todas` for work split over machines: `--parte K/N` (1 <= K <= N).
struct TParte {
  int k = 1, n = 1;
};
// Reads "K/N" given with --todas (or not); false with the message when it is not that.
bool LeerParte(const std::string& texto, bool todas, TParte& parte, std::string& error);
// Whether the broadcaster of that name falls in the share: the first 8 bytes of the SHA-256 of
// its name (UTF-8, as Config.db holds it), big-endian, mod N, is K - 1. It depends on the name
// alone, so N processes agree on every machine whatever order Config.db lists them in.
bool EnLaParte(const std::string& nombre, const TParte& parte);
// The broadcasters a command is asked for, from the Config.db at `rutaConfig` (empty: the one
// beside the program), left open in `config`: with `todas` every one not deleted that falls in
// `parte`, else the one named (or numbered) `estacion`. -1 when ready, else the exit status
// with the cause in `errores`.
int EstacionesPedidas(const std::string& rutaConfig, bool todas, const std::string& estacion,
                      const TParte& parte, std::unique_ptr<TZConnection>& config,
                      std::vector<TEstacionVigente>& estaciones, std::ostream& errores);
// The ID of the broadcaster whose Nombre is the text, or whose ID the text is; -1 when none.
int BuscarEstacion(TZConnection* config, const std::string& nombreOId, std::string* nombre);
