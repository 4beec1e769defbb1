#pragma once
// Brings one existing or missing table of a MySQL server in line with its definition; the
// reviser's part for tables, not part of the library's interface.
#include "db/NvoDefinicionesSQL.h"
#include "db/ConexionSQL.h"

namespace nvo_sql {

// `existentes`: the database's tables as SHOW TABLES lists them. `nivel`: the progress bar
// to advance line by line, or -1.
void RevisarTabla(TZConnection* c, TDBObjectDefinition& d, bool borrarColumnasExtra, int nivel,
                  const TStringList& existentes);

}  // namespace nvo_sql
