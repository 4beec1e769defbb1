#pragma once
// The SQL object definitions the program carries (tables, views, routines, indexes...): their
// lines, and the helpers that start, fill and close a table's definition.
#include <cstdint>
#include <string>

#include "common/NvoTexto.h"
#include "db/NvoFormatoErrores.h"

// Kinds of object (TDBObjectDefinition::Tipo).
enum : uint8_t {
  otTabla = 0,
  otFuncion = 1,
  otProcedimiento = 2,
  otVista = 3,
  otInstruccion = 4,
  otTrigger = 5,
  otIndice = 6,
};

// Standard columns chosen when a table definition is started.
enum : int {
  ceID = 1,
  ceLlavePrimaria = 2,
  ceTS = 4,
  ceBorrado = 8,
  ceExtra = 16,
};

// Index kinds of AgregarColumnaConIndice.
enum : int { tiNormal = 0, tiUnico = 1, tiFullText = 2, tiEspacial = 3 };

// One SQL object definition: its lines and what the reviser needs to know about it.
struct TDBObjectDefinition {
  TStringList Lineas;
  uint8_t Tipo = otTabla;
  std::string Nombre;
  std::string Delimitador = "|";
  std::string Tabla;  // for an index: the table it belongs to

  std::string Texto() const { return JoinLines(Lineas, "\r\n"); }
  void Add(const std::string& linea) { Lineas.push_back(linea); }
};

void LimpiarDefinicion(TDBObjectDefinition& d);
// "CREATE [TEMPORARY] TABLE name (" (temporary only outside debug mode) and the standard lines.
void IniciarTabla(TDBObjectDefinition& d, const std::string& tabla, int estandar, bool temporal);
void AgregarColumnasEstandar(TDBObjectDefinition& d, int estandar);
// The column line and its index line; returns the index of the last added line.
int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columna,
                            const std::string& definicion, int tipoIndice);
// Name and definition in one text, split at the first blank; -1 when there is none.
int AgregarColumnaConIndice(TDBObjectDefinition& d, const std::string& columnaYDefinicion,
                            int tipoIndice);
// Closes the definition: commas, ")", COLLATE and ENGINE lines.
void TerminarTabla(TDBObjectDefinition& d);

// Raises EDatabaseError when a UNION is neither UNION ALL nor UNION DISTINCT.
void VerificarUnion(const TDBObjectDefinition& d);
