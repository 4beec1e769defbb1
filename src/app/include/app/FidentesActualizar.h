#pragma once
// "fidentes actualizar": the close-time update check without a display, for station computers
// and cron.
#include <iosfwd>
#include <string>
#include <vector>

extern const char kUsoActualizar[];

// args[0] is "actualizar". --lista prints the pending files; without it they are installed and
// the error report goes to standard error. 0: everything pending installed (or nothing
// pending, or no service address set); 1: a file failed; 2: wrong use.
int ActualizarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                   std::ostream& errores);
