#pragma once
// The activity log (table ActivityLog): who did what, from which computer and program version.
#include <string>

#include "db/NvoDefinicionesSQL.h"
#include "db/ConexionSQL.h"

void DefinirActivityLog(TDBObjectDefinition& d, const std::string& tabla);
void AsegurarActivityLog(TZConnection* conexion, const std::string& tabla);
// The new row's key. conexion nullptr: DefaultConnection. objeto nullptr: no object.
long long RegistrarActividad(TZConnection* conexion, const std::string& accion,
                             const std::string* usuario = nullptr, int idObjeto = -1,
                             const std::string* objeto = nullptr);
// Forgets that the activity log was checked (another shared connection).
void OlvidarActivityLog();
