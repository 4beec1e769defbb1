/*
 * Helpers for the application tests. CrearConfigDb builds a Config.db by running the program's
 * schema script and inserting one Estaciones row per broadcaster. Fidentes runs the built binary
 * with the given arguments and returns its exit status, standard output and error output.
 */
#pragma once
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

struct TEstacionPrueba {
  std::string nombre, cabinaIP, rutaAuralog, rutaGuardar;
};

// A Config.db made from the program's own schema, with the given broadcasters.
inline void CrearConfigDb(const std::string& ruta, const std::vector<TEstacionPrueba>& estaciones) {
  std::ifstream f(FID_CONFIGDB_SQL);
  std::stringstream s;
  s << f.rdbuf();
  sqlite3* db = nullptr;
  sqlite3_open(ruta.c_str(), &db);
  // sqlite3_exec runs every statement of the script in one call.
  sqlite3_exec(db, s.str().c_str(), nullptr, nullptr, nullptr);
  for (const auto& e : estaciones) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Estaciones (Nombre, CabinaIP, RutaAuralog, RutaGuardar, Borrado)"
                       " VALUES (?, ?, ?, ?, 0)",
                       -1, &st, nullptr);
    const std::string* v[] = {&e.nombre, &e.cabinaIP, &e.rutaAuralog, &e.rutaGuardar};
    // Parameters 1 to 4 follow the column order of the INSERT; Borrado is always 0.
    // SQLITE_TRANSIENT makes SQLite copy each text before the strings go away.
    for (int i = 0; i < 4; ++i) sqlite3_bind_text(st, i + 1, v[i]->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// The program's command line, as a user runs it: exit status, standard output and error.
struct TSalidaCli {
  int estado;
  std::string salida, errores;
};

inline TSalidaCli Fidentes(const std::string& args) {
  TCarpetaTemporal t;
  TSalidaCli r;
  // `args` is added to the shell command as it is, so callers must quote their own arguments.
  // Error output goes to the file "err" in the temporary folder and is read back afterwards.
  r.estado = Ejecutar(CarpetaBin() + "/fidentes " + args + " 2>" + (t / "err"), &r.salida);
  r.errores = LeerArchivo(t / "err");
  return r;
}
