#pragma once
// The command line: "listar" (and later "generar") run the window's own commands without
// a display; messages go to standard error.
#include <iosfwd>
#include <string>
#include <vector>

#include "common/NvoFechas.h"

// Returns the exit status: 0 done, 1 connection or server errors, 2 wrong use.
int EjecutarLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                            std::ostream& errores);
// Anything but nothing (or only the debug switch, which opens the window): a command, an option
// or a word that is neither, refused with the list of commands.
bool EsLineaDeComandos(const std::vector<std::string>& args);
// A command that paints (the certificate's PDF needs fonts, so a Gui application); the others
// run on a core application, without any display or platform plugin.
bool LineaDeComandosPinta(const std::vector<std::string>& args);
// A day of --desde or --hasta: AAAA-MM-DD, "hoy", "ayer" or "-N" (N days before `hoy`, up to
// 36500), so that a scheduled command needs no date arithmetic.
bool LeerDia(const std::string& texto, TDateTime hoy, TDateTime& dia);
