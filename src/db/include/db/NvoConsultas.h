#pragma once
// Queries: every statement of the program goes through these, so a failing one always leaves
// its SQL error file.
#include <QObject>
#include <memory>
#include <string>

#include "db/ConexionSQL.h"

// A query that records every failing statement in an SQL error file, then re-raises.
class TNVOZQuery : public TZQuery {
  Q_OBJECT
 public:
  explicit TNVOZQuery(QObject* owner = nullptr) : TZQuery(owner) {}
  void ExecSQL() override;

 protected:
  void InternalOpen() override;
};

// A new query on the connection, not opened; nullptr when it could not be created.
TNVOZQuery* NuevoQry(TZConnection* conexion, QObject* owner = nullptr);
// The same with its SQL set and opened; a server error propagates after being recorded.
TNVOZQuery* NuevoQry(TZConnection* conexion, const std::string& sql, QObject* owner);
// The same, owned by the caller.
std::unique_ptr<TNVOZQuery> AbreQry(TZConnection* conexion, const std::string& sql);
// Runs one statement: new key for an INSERT (MySQL and SQLite), affected rows for
// UPDATE/DELETE on MySQL, else -1.
long long EjecutaSQL(TZConnection* conexion, const std::string& sql,
                     const std::string& archivo = "");
// Wires the queries among the owner's children (Tag 0 or 1) to the connection and opens its
// datasets (Tag 0 or 2). The owner is usually a window, but any object will do.
void AssignConnections(TZConnection* conexion, QObject* ventana);
