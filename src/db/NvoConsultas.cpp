/*
 * TNVOZQuery wraps TZQuery so that each failing open or statement passes through GuardarErrorSQL
 * with its SQL before the exception goes on. NuevoQry makes queries bound to a connection, its SQL
 * overload also opens them, and AbreQry hands the result out as a unique_ptr. EjecutaSQL runs one
 * statement and reports the inserted ID or the affected row count. AssignConnections points a
 * window's queries at one connection and then opens its datasets.
 */
#include "db/NvoConsultas.h"

#include <exception>
#include <fstream>
#include <memory>

#include "common/NvoTexto.h"
#include "diag/NvoDebugUtils.h"

void TNVOZQuery::InternalOpen() {
  try {
    TZQuery::InternalOpen();
  } catch (const std::exception& e) {
    GuardarErrorSQL(e, SQL);
    // A bare throw keeps the original exception type.
    throw;
  }
}

void TNVOZQuery::ExecSQL() {
  try {
    TZQuery::ExecSQL();
  } catch (const std::exception& e) {
    GuardarErrorSQL(e, SQL);
    throw;
  }
}

TNVOZQuery* NuevoQry(TZConnection* conexion, QObject* owner) {
  int intento = 0;
  // intento runs from 0 to 10, so there are up to 11 tries, each failure is logged, and nullptr
  // comes back when all of them fail.
  while (intento <= 10) {
    try {
      auto* q = new TNVOZQuery(owner);
      q->SetConnection(conexion);
      return q;
    } catch (const std::exception& e) {
      ++intento;
      EscribirLog("NvoDBUtils.NuevoQry: Error al crear TNVOZQuery (" + std::to_string(intento) +
                      ") -> " + NombreDeClase(e) + ": " + e.what(),
                  -1, true, false);
    }
  }
  return nullptr;
}

TNVOZQuery* NuevoQry(TZConnection* conexion, const std::string& sql, QObject* owner) {
  TNVOZQuery* q = NuevoQry(conexion, owner);
  if (q == nullptr) throw EDatabaseError("No fue posible crear la consulta");
  try {
    q->SQL = sql;
    q->Open();
  } catch (...) {
    // With an owner, q is left for the owner to free.
    if (owner == nullptr) delete q;
    throw;
  }
  return q;
}

std::unique_ptr<TNVOZQuery> AbreQry(TZConnection* conexion, const std::string& sql) {
  return std::unique_ptr<TNVOZQuery>(NuevoQry(conexion, sql, nullptr));
}

// When archivo is given, the SQL is written to it first, replacing any earlier content.
long long EjecutaSQL(TZConnection* conexion, const std::string& sql, const std::string& archivo) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(conexion, nullptr));
  if (!q) throw EDatabaseError("No fue posible crear la consulta");
  q->SQL = sql;
  if (!archivo.empty()) {
    std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
    f << sql;
  }
  q->ExecSQL();
  q->SQL.clear();
  // Takes the first six characters after trimming, uppercased, so " insert into" counts as INSERT,
  // while REPLACE returns -1.
  const std::string cabeza = UpperCase(Trim(sql).substr(0, 6));
  if (cabeza == "INSERT") {
    q->SQL =
        conexion->EsMySQL() ? "select last_insert_id() as id" : "select last_insert_rowid() as id";
    q->Open();
    return q->FieldByName("ID").AsLargeInt();
  }
  // On other protocols, such as SQLite, an UPDATE or DELETE returns -1 instead of a count.
  if (UpperCase(conexion->Protocol.substr(0, 5)) != "MYSQL") return -1;
  if (cabeza == "UPDATE" || cabeza == "DELETE") {
    q->SQL = "select ROW_COUNT() as Cuenta";
    q->Open();
    return q->FieldByName("Cuenta").AsLargeInt();
  }
  return -1;
}

void AssignConnections(TZConnection* conexion, QObject* ventana) {
  const std::string nombreVentana = ventana->objectName().toStdString();
  const auto datasets = ventana->findChildren<TDataSet*>();
  for (TDataSet* ds : datasets) {
    auto* q = qobject_cast<TZQuery*>(ds);
    // Only queries tagged 0 or 1 get the connection. The second pass opens datasets tagged 0 or 2
    // and skips queries without a live connection. Failures are logged and never thrown.
    if (q == nullptr || (q->Tag != 0 && q->Tag != 1) || q->Connection() == conexion) continue;
    try {
      q->SetConnection(conexion);
    } catch (const std::exception& e) {
      EscribirLog("TFrmBtnPanelBase.AssignConnections: No se puedo asignar la coneccion al query " +
                      nombreVentana + ":" + q->Name() + "\r\n    " + NombreDeClase(e) + "\r\n    " +
                      e.what(),
                  -1, true, true);
    }
  }
  for (TDataSet* ds : datasets) {
    if (ds->Tag != 0 && ds->Tag != 2) continue;
    auto* q = qobject_cast<TZQuery*>(ds);
    if (q != nullptr && (q->Connection() == nullptr || !q->Connection()->Connected())) continue;
    try {
      ds->Open();
    } catch (const std::exception& e) {
      EscribirLog("TFrmBtnPanelBase.AssignConnections: No se puedo abrir el dataset " +
                      nombreVentana + ":" + ds->Name() + "\r\n    " + NombreDeClase(e) +
                      "\r\n    " + e.what(),
                  -1, true, true);
    }
  }
}
