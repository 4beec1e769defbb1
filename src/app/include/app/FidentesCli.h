#pragma once
// The command line: "listar" (and later "generar") run the window's own commands without
// a display; messages go to standard error.
#include <iosfwd>
#include <string>
#include <vector>

// Returns the exit status: 0 done, 1 connection or server errors, 2 wrong use.
int EjecutarLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                            std::ostream& errores);
bool EsLineaDeComandos(const std::vector<std::string>& args);
// A command that paints (the certificate's PDF needs fonts, so a Gui application); the others
// run on a core application, without any display or platform plugin.
bool LineaDeComandosPinta(const std::vector<std::string>& args);
