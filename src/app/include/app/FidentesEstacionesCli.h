#pragma once
// "fidentes estaciones": lists, adds, edits and deletes broadcasters of Config.db without a
// display, through the same record operations (validation, folders, messages) as the editor.
#include <iosfwd>
#include <string>
#include <vector>

extern const char kUsoEstaciones[];
// args[0] is "estaciones". 0 done, 1 the record was refused (reasons on `errores`), 2 wrong use.
int EstacionesDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                   std::ostream& errores);
