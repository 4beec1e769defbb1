#pragma once
// Umbrella of the schema reviser: object definitions, the server's databases and tables, the
// reviser itself and its diagnostic files.
#include "db/NvoDBUtils.h"
#include "db/NvoDefinicionesSQL.h"
#include "db/NvoDiagnosticoBD.h"
#include "db/NvoRevisionObjetos.h"
#include "db/NvoServidorBD.h"
