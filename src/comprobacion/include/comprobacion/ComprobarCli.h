#pragma once
// "fidentes comprobar PRUEBA.m4a REFERENCIA [--inicio SEGUNDOS]": checks one file and prints
// state, offset, score and the spot's stretch heard (first and last second) tab-separated.
#include <iosfwd>
#include <string>
#include <vector>

extern const char kUsoComprobar[];

// args[0] is "comprobar". Exit status: 0 verified, 1 otherwise, 2 wrong arguments.
// `minimoAlAire`: the percent of the spot that must be heard ([COMPROBACION] MinimoAlAire).
int ComprobarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                  std::ostream& errores, int minimoAlAire = 90);
