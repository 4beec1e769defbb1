#pragma once
// Makes a MySQL server match the definitions the program carries: creates missing tables,
// adds and redefines columns, brings indexes, the primary key, foreign keys and the engine in
// line; (re)creates views, statements, indexes, routines and triggers. Tables are never dropped.
#include <string>

#include "db/NvoDefinicionesSQL.h"
#include "db/NvoGuardiaVersion.h"

// `host` takes the forms of DireccionServidor. Alteration errors propagate.
void RevisarObjeto(const std::string& host, const std::string& baseDeDatos,
                   const std::string& usuario, const std::string& contrasena,
                   TDBObjectDefinition& d, bool borrarColumnasExtra, bool saltarVersion,
                   const TNotificacionConflicto& alConflicto = {});

// Whether revisions show their bar in the shared progress window (on at start).
bool MostrarProgresoRevision();
void PonerMostrarProgresoRevision(bool mostrar);
