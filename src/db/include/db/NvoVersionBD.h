#pragma once
// Umbrella of the program-version guard of the revised databases and the activity log.
#include "db/NvoActivityLog.h"
#include "db/NvoGuardiaVersion.h"
#include "db/NvoIdentidadRed.h"
#include "db/NvoRevisaDB.h"
