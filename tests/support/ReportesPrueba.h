#pragma once
// Report tables as the automation writes them, for tests and benchmarks on the test server.
#include <string>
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
  std::string fuente = "PAUTA";
  int tipo = 1;
  double duracion = 0;  // nominal length, used when FechaFin is NULL
};

// A connection to the test server as the report account (no default database).
TZConnection* ConexionPrueba();
// Drops and creates REPORTES_ONDARIS_yyyy.Rmm with the automation's columns.
void CrearTablaReportes(TZConnection* c, int anio, int mes);
void DropBDReportes(TZConnection* c, int anio);
// Inserts the rows into the table of each row's month, in batches.
void InsertarReportes(TZConnection* c, const std::vector<TFilaReporte>& filas);
