#pragma once
// Connection and query helpers every part of the program goes through.
#include <QWidget>
#include <string>
#include <vector>

#include "common/NvoTexto.h"
#include "db/NvoZeos.h"

// A query that records every failing statement in an SQL error file, then re-raises.
class TNVOZQuery : public TZQuery {
  Q_OBJECT
 public:
  explicit TNVOZQuery(QObject* owner = nullptr) : TZQuery(owner) {}
  void ExecSQL() override;

 protected:
  void InternalOpen() override;
};

using TStringList = std::vector<std::string>;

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

// A connected "mysql-5" connection owned by the caller, or nullptr after 11 failed attempts.
// `direccion` takes the forms of DireccionServidor. With segundos > 0 all the attempts
// together last at most about that long (a refused connection is retried at once; a server
// that does not answer uses up the time). While it waits, the main thread keeps painting.
// With segundosLectura > 0, a server that stops answering in the middle of a statement fails
// it after that long.
TZConnection* NuevaConeccion(const std::string& direccion, const std::string& baseDeDatos,
                             const std::string& usuario, const std::string& contrasena,
                             int segundos = 0, int segundosLectura = 0);
// A new query on the connection, not opened; nullptr when it could not be created.
TNVOZQuery* NuevoQry(TZConnection* conexion, QObject* owner = nullptr);
// The same with its SQL set and opened; a server error propagates after being recorded.
TNVOZQuery* NuevoQry(TZConnection* conexion, const std::string& sql, QObject* owner);
// Runs one statement: new key for an INSERT (MySQL and SQLite), affected rows for
// UPDATE/DELETE on MySQL, else -1.
long long EjecutaSQL(TZConnection* conexion, const std::string& sql,
                     const std::string& archivo = "");
// Wires the window's queries (Tag 0 or 1) to the connection and opens its datasets (Tag 0 or 2).
void AssignConnections(TZConnection* conexion, QWidget* ventana);

void DefineCampos(TDataSet* qry, TMemTable* tabla, const std::string& excluidos, bool limpiar);
void CopiaRegistro(TDataSet* qry, TDataSet* tabla, const std::string& excluido = "");
void LlenaTabla(TMemTable* tabla, TZConnection* conexion, const std::string& sql,
                const std::string& textoProgreso, bool mostrarProgreso, bool limpiarDefiniciones,
                bool definirCampos);

std::string EscapaSQL(const std::string& texto, bool paraLike);
std::string CadenaSQL(const std::string& texto, int maximo = 0);
// A text as a quoted literal of the connection's dialect: single quotes doubled, and on MySQL
// backslashes doubled too, so every character reaches the server as typed ("%" and "_" keep
// their LIKE meaning). Without a connection, the SQLite form.
std::string LiteralTexto(const TZConnection* conexion, const std::string& texto);
std::string FechaHoraSQL(TDateTime fecha);
std::string FechaSQL(TDateTime fecha);

std::string FormateaError(const std::string& texto, bool forzar = false);
// Adds a formatted message to an error list unless the list already holds it.
void AgregaError(TStringList& lista, const std::string& mensaje);
int MuestraErrores(const std::string& texto, const std::string& pregunta,
                   const std::string& titulo, bool mostrarCancelar, const std::string& prompt);
int MuestraListaErrores(const TStringList& lista, const std::string& pregunta,
                        const std::string& titulo, bool mostrarCancelar,
                        const std::string& prompt);
void AgregaLinea(const std::string& mensaje, std::string& texto, bool alInicio = false);
void UneLineas(const TStringList& lineas, std::string& texto);
