#pragma once
// Makes a MySQL server match the definitions the program carries: creates missing tables,
// adds and redefines columns, brings indexes, the primary key, foreign keys and the engine in
// line; (re)creates views, statements, indexes, routines and triggers. Tables are never dropped.
#include <cstdint>
#include <functional>
#include <string>

#include "db/NvoDBUtils.h"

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

using TNotificacionConflicto = std::function<void(int)>;
// `host` takes the forms of DireccionServidor. Alteration errors propagate.
void RevisarObjeto(const std::string& host, const std::string& baseDeDatos,
                   const std::string& usuario, const std::string& contrasena,
                   TDBObjectDefinition& d, bool borrarColumnasExtra, bool saltarVersion,
                   const TNotificacionConflicto& alConflicto = {});

bool CrearBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos, std::string& errores,
                      const std::string& colacion = "");
bool ConectarMySQL(TZConnection* conexion, const std::string& host, const std::string& baseDeDatos,
                   std::string& errores, const std::string& contrasena, const std::string& usuario);
bool TablaExiste(const std::string& host, const std::string& baseDeDatos,
                 const std::string& usuario, const std::string& tabla,
                 const std::string& contrasena);
bool TablaExisteEnBD(TZConnection* conexion, const std::string& baseDeDatos,
                     const std::string& tabla);
bool BaseDeDatosExiste(TZConnection* conexion, const std::string& baseDeDatos);
bool BaseDeDatosExisteEnServidor(const std::string& host, const std::string& usuario,
                                 const std::string& contrasena, const std::string& baseDeDatos);

// The connection's server as DireccionServidor reads it back ("host" or "host:port").
std::string DireccionDe(const TZConnection* conexion);

// Whether revisions show their bar in the shared progress window (on at start).
bool MostrarProgresoRevision();
void PonerMostrarProgresoRevision(bool mostrar);

// The maker's database account: user "norvo" and a password setting ("31ago64" until set),
// which is also the access code for reverting a database's program version.
std::string UsuarioBD();
std::string ContrasenaBD();
void PonerContrasenaBD(const std::string& contrasena);

// Folder of the reviser's diagnostic files (DEBUG/ under the program folder).
std::string CarpetaDiagnosticoBD();
