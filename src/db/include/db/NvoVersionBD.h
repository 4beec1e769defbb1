#pragma once
// The program-version guard of the revised databases (table VersionesProgramas) and the
// activity log (table ActivityLog).
#include <functional>
#include <string>

#include "db/NvoRevisaDB.h"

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

// Activity log.
void DefinirActivityLog(TDBObjectDefinition& d, const std::string& tabla);
void AsegurarActivityLog(TZConnection* conexion, const std::string& tabla);
// The new row's key. conexion nullptr: DefaultConnection. objeto nullptr: no object.
long long RegistrarActividad(TZConnection* conexion, const std::string& accion,
                             const std::string* usuario = nullptr, int idObjeto = -1,
                             const std::string* objeto = nullptr);
// Forgets that the activity log was checked (another shared connection).
void OlvidarActivityLog();

// The first address of the host name ("Error al obtener la IP de la PC" when there is none).
std::string IPDeLaPC();
// The first non-loopback interface's hardware address as 00-1A-2B-3C-4D-5E; empty when none.
std::string MACDeLaPC();
