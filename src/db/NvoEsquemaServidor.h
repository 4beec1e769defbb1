#pragma once
// What a MySQL server says a table is made of (columns, indexes, foreign keys), for the
// reviser; not part of the library's interface.
#include <optional>
#include <string>
#include <vector>

#include "db/ConexionSQL.h"

namespace nvo_sql {

// A column as the server describes it (SHOW FULL COLUMNS).
struct TColumnaServidor {
  std::string Field;  // upper case
  std::string Type;
  bool Null = false;
  std::string Key;
  std::string Default;  // "NULL" when the server reports none
  std::string Comment;
  std::string Extra;  // upper case
};
std::vector<TColumnaServidor> LeerColumnas(TZConnection* c, const std::string& tabla);

// One column of an index (SHOW INDEX): an index of several columns gives several.
struct TIndiceServidor {
  std::string Nombre, Columna;
};
std::vector<TIndiceServidor> LeerIndices(TZConnection* c, const std::string& tabla);
bool TienePrimaria(const std::vector<TIndiceServidor>& indices);

struct TForeignKey {
  std::string Nombre, Columnas, TablaReferencia, ColumnasReferencia, AlActualizar, AlBorrar;
};
// A foreign key clause, from a definition line or from the server's CREATE TABLE text.
TForeignKey LeerLlaveForanea(std::string clausula);
bool LlavesIguales(const TForeignKey& a, const TForeignKey& b);
// The foreign keys and the engine that the server's CREATE TABLE text names.
struct TCreacionServidor {
  std::vector<TForeignKey> Foraneas;
  std::optional<std::string> Motor;  // absent when the text names none
};
TCreacionServidor LeerCreacion(TZConnection* c, const std::string& tabla);

}  // namespace nvo_sql
