#pragma once
// The program-version guard of the revised databases (table VersionesProgramas): a database
// that a newer program already touched is not revised by an older one.
#include <functional>
#include <string>

#include "db/ConexionSQL.h"

// Told (with 0) when the user chose to close the program over a newer database.
using TNotificacionConflicto = std::function<void(int)>;

// The version recorded in the database before this call ("-1": none). An empty database means
// the connection's own. One host and database are remembered; asking again reads nothing.
std::string VersionDeBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos);
// True when the caller should revise the database's objects.
bool RevisarVersionBD(TZConnection* conexion, const std::string& baseDeDatos, bool saltar,
                      const TNotificacionConflicto& alConflicto = {});
void OlvidarVersionBD();

// The version the guard compares and records: the program's own unless one was set (tools and
// tests acting as another version of the program); empty returns to the program's own.
std::string VersionParaBD();
void PonerVersionParaBD(const std::string& version);

// The guard's way to close the program. By default the application's event loop ends with
// status 1; the command line installs its own way out. Installing one (or none) also clears a
// request made before.
void PedirCierreDelPrograma();
bool CierrePedido();
void FijarCierreDelPrograma(std::function<void()> cerrar);
