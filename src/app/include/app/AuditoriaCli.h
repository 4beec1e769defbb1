#pragma once
// `fidentes auditar`: the audit of each day's air against the play report, on the terminal and,
// with --salida, one CSV per station and day.
#include <iosfwd>
#include <string>
#include <vector>

namespace fid::app {

extern const char kUsoAuditar[];

// 0 when every reported spot aired whole and nothing aired unreported, 1 otherwise (or when the
// air or the report could not be read), 2 for wrong arguments.
int AuditarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                std::ostream& errores);

}  // namespace fid::app
