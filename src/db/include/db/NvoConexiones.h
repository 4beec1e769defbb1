#pragma once
// Connections: the shared one, server addresses as users write them, and making a MySQL
// connection without freezing the windows.
#include <string>

#include "db/ConexionSQL.h"

// The process-wide shared connection of the windows (the program's Config.db).
TZConnection* DefaultConnection();
void SetDefaultConnection(TZConnection* conexion);

// Where a MySQL server listens, from an address as the user writes it: "host", "host:port",
// "[IPv6]:port" or a bare IPv6 address; 3306 when no port is given. "localhost" and an empty
// host mean this computer over TCP (127.0.0.1), as the Windows client does.
struct TDireccionServidor {
  std::string host;
  int puerto = 3306;
  bool valida = true;  // false: a port that is not a number from 1 to 65535, or a lone "["
};
TDireccionServidor DireccionServidor(const std::string& direccion);
// The connection's server as DireccionServidor reads it back ("host" or "host:port").
std::string DireccionDe(const TZConnection* conexion);

// A connected "mysql-5" connection owned by the caller, or nullptr after 11 failed attempts.
// `direccion` takes the forms of DireccionServidor. With segundos > 0 all the attempts
// together last at most about that long (a refused connection is retried at once; a server
// that does not answer uses up the time). While it waits, the main thread keeps painting.
// With segundosLectura > 0, a server that stops answering in the middle of a statement fails
// it after that long.
TZConnection* NuevaConeccion(const std::string& direccion, const std::string& baseDeDatos,
                             const std::string& usuario, const std::string& contrasena,
                             int segundos = 0, int segundosLectura = 0);
// Points the connection at that server, database and account ("mysql-5") and (re)connects it
// when anything changed or it is closed. False with the reason added to `errores`.
bool ConectarMySQL(TZConnection* conexion, const std::string& host, const std::string& baseDeDatos,
                   std::string& errores, const std::string& contrasena, const std::string& usuario);
