#pragma once
// Connections ("sqlite-3" over the SQLite library, "mysql-5" over the MariaDB client library)
// and queries over them.
#include <mariadb/mysql.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "db/NvoDataSet.h"

// An error reported by a database server or library; the message is the server's own.
class EZSQLException : public std::runtime_error {
 public:
  EZSQLException(const std::string& mensaje, int codigo = 0)
      : std::runtime_error(mensaje), codigo_(codigo) {}
  int Codigo() const { return codigo_; }

 private:
  int codigo_;
};

class TZConnection : public QObject {
  Q_OBJECT
 public:
  explicit TZConnection(QObject* owner = nullptr) : QObject(owner) {}
  ~TZConnection() override;

  std::string Protocol = "mysql-5";
  std::string HostName;
  int Port = 3306;
  std::string Database;
  std::string User;
  std::string Password;
  // Seconds to wait for a MySQL server to accept and greet; 0 = the client library's default.
  int ConnectTimeout = 0;
  // Seconds a MySQL read or write may wait for the server; 0 = no limit.
  int ReadTimeout = 0;

  std::string Name() const { return objectName().toStdString(); }
  bool EsMySQL() const;
  void Connect();
  void Disconnect();
  bool Connected() const { return mysql_ != nullptr || sqlite_ != nullptr; }
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return enTransaccion_; }

  struct TResultado {
    std::vector<TFieldDef> defs;
    std::vector<std::vector<TValor>> filas;
    std::vector<TRegistro> registros;  // the rows instead, when asked for packed
    long long afectadas = -1;
  };
  // Runs a statement (SQLite: every statement of the text) and returns the rows of the last,
  // packed as they arrive when asked (a large result then never sits in memory loose).
  TResultado Ejecutar(const std::string& sql, bool empaquetadas = false);
  // Runs one statement and hands its rows to `porFila` as they arrive, keeping none: a long
  // walk over rows that are not needed afterwards.
  using TPorFila = std::function<void(const std::vector<TValor>&)>;
  // `alDefinir` gets the columns once, before the first row (also when there is none).
  using TAlDefinir = std::function<void(const std::vector<TFieldDef>&)>;
  void Recorrer(const std::string& sql, const TPorFila& porFila,
                const TAlDefinir& alDefinir = nullptr);
  // A literal of the connection's dialect for a value of a field type.
  std::string Literal(const TValor& v, TFieldType tipo) const;
  std::string Identificador(const std::string& nombre) const;
  long long UltimoIdInsertado();

 private:
  TResultado EjecutarMySQL(const std::string& sql, const TPorFila* porFila = nullptr,
                           bool empaquetadas = false, const TAlDefinir* alDefinir = nullptr);
  TResultado EjecutarSQLite(const std::string& sql);
  [[noreturn]] void ErrorMySQL();

  MYSQL* mysql_ = nullptr;
  sqlite3* sqlite_ = nullptr;
  bool enTransaccion_ = false;
};

class TZQuery : public TDataSet {
  Q_OBJECT
 public:
  explicit TZQuery(QObject* owner = nullptr) : TDataSet(owner) {}

  TZConnection* Connection() const { return conexion_; }
  void SetConnection(TZConnection* c);
  std::string SQL;
  long long RowsAffected() const { return afectadas_; }

  // Runs a statement that returns no rows.
  virtual void ExecSQL();
  // Runs the SQL again, keeping the current record where possible.
  void Refresh();

 protected:
  void DoOpen() override;
  // The dataset's open step; queries that record failures override it.
  virtual void InternalOpen();
  void DoPost(std::vector<TValor>& fila, const std::vector<TValor>* original, bool nueva) override;
  void DoDelete(const std::vector<TValor>& fila) override;

 private:
  std::string TablaDeEscritura() const;
  std::string CondicionDeFila(const std::vector<TValor>& fila) const;
  TZConnection* ConexionAbierta();

  TZConnection* conexion_ = nullptr;
  long long afectadas_ = -1;
};
