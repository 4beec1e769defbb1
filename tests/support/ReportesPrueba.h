#pragma once
// Report tables as the automation writes them, for tests and benchmarks on the test server.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/NvoFechas.h"

class TZConnection;

struct TFilaReporte {
  TDateTime fecha;
  double segundos;  // aired length; FechaFin = Fecha + segundos (NULL when negative)
  int tipoAudio = 2;
  std::string clave;
  std::string titulo = "Titulo";
  std::string interprete = "Interprete";
  std::optional<std::string> fuente = "PAUTA";  // nullopt: NULL
  int tipo = 1;
  double duracion = 0;  // nominal length, used when FechaFin is NULL
  std::optional<std::string> archivo = std::nullopt;  // the aired file; nullopt: NULL
};

// A connection to the test server as the report account (no default database); puerto 0:
// the test server's own port.
TZConnection* ConexionPrueba(int puerto = 0);
// The test server as a broadcaster's CabinaIP writes it: "127.0.0.1:PORT".
std::string CabinaPrueba(int puerto = 0);
// Port of the second test server, which stores names in lower case as Windows servers do
// (FID_TEST_MYSQL_LC_PORT); 0 when none was started.
int PuertoMinusculas();

// A port of 127.0.0.1 on which nothing listens (connections to it are refused).
int PuertoCerrado();

// A server that accepts connections on 127.0.0.1 and never says a word.
class TServidorMudo {
 public:
  TServidorMudo();
  ~TServidorMudo();
  int Puerto() const { return puerto_; }
  int Aceptadas() const { return aceptadas_; }

 private:
  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<bool> fin_{false};
  std::atomic<int> aceptadas_{0};
  std::thread hilo_;
};
// A MariaDB server of the test's own, on a free port of 127.0.0.1 with the report account, for
// tests that freeze it (SIGSTOP); resumed, stopped and removed at the end of the scope. Throws
// when it cannot start.
class TServidorPropio {
 public:
  TServidorPropio();
  ~TServidorPropio();
  TServidorPropio(const TServidorPropio&) = delete;
  TServidorPropio& operator=(const TServidorPropio&) = delete;
  int Puerto() const { return puerto_; }
  void Congelar();
  void Reanudar();

 private:
  std::string datos_;
  int pid_ = -1;
  int puerto_ = 0;
};

// Drops and creates REPORTES_ONDARIS_yyyy.Rmm with the automation's columns.
void CrearTablaReportes(TZConnection* c, int anio, int mes);
void DropBDReportes(TZConnection* c, int anio);
// Inserts the rows into the table of each row's month, in batches.
void InsertarReportes(TZConnection* c, const std::vector<TFilaReporte>& filas);
