#pragma once
// "fidentes comprobar PRUEBA.m4a REFERENCIA [--inicio SEGUNDOS]": checks one file and prints
// state, offset and score tab-separated.
#include <iosfwd>
#include <string>
#include <vector>

extern const char kUsoComprobar[];

// args[0] is "comprobar". Exit status: 0 verified, 1 otherwise, 2 wrong arguments.
int ComprobarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                  std::ostream& errores);
