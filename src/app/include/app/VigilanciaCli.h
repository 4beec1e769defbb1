#pragma once
// `fidentes vigilar`: one pass of the logger watch over a station or all of them.
#include <ostream>
#include <string>
#include <vector>

namespace fid::app {

extern const char kUsoVigilar[];
// 0 all well, 1 some alarm active (or Config.db unreadable), 2 wrong arguments or settings.
int VigilarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                std::ostream& errores);

}  // namespace fid::app
