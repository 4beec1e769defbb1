#pragma once
// "fidentes firma crear|mostrar" and "fidentes sellar": the station group's key and the stamps
// a signed certificate still lacks.
#include <iosfwd>
#include <string>
#include <vector>

namespace fid::app {

extern const char kUsoFirma[];
extern const char kUsoSellar[];

// args[0] is "firma". 0 done; 1 the key could not be made or read; 2 wrong use.
int FirmaDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                              std::ostream& errores);
// args[0] is "sellar". 0 every pending stamp written (or none pending); 1 one could not be had;
// 2 wrong use, no key or no stamping authority configured.
int SellarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                               std::ostream& errores);
// After `generar --todas`: the stamps missing in the folders written into, when a key and an
// authority are configured; their lines to `salida`. The run's exit status does not change.
void SellarCarpetasEscritas(const std::vector<std::string>& carpetas, std::ostream& salida);

}  // namespace fid::app
