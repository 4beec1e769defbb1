#pragma once
// SQL text helpers: quoting and escaping texts, and dates as the servers read them.
#include <string>

#include "common/NvoFechas.h"
#include "db/ConexionSQL.h"

std::string EscapaSQL(const std::string& texto, bool paraLike);
std::string CadenaSQL(const std::string& texto, int maximo = 0);
// A text as a quoted literal of the connection's dialect: single quotes doubled, and on MySQL
// backslashes doubled too, so every character reaches the server as typed ("%" and "_" keep
// their LIKE meaning). Without a connection, the SQLite form.
std::string LiteralTexto(const TZConnection* conexion, const std::string& texto);
std::string FechaHoraSQL(TDateTime fecha);
std::string FechaSQL(TDateTime fecha);
