#pragma once
// Debug switch, daily line log under the program folder and one file per failed SQL statement.
#include <exception>
#include <string>

#include "common/NvoFechas.h"

// indentacion -1: the calling thread's current level. archivo empty: the default daily file.
// Never raises.
void EscribirLog(const std::string& texto, int indentacion = -1, bool conFecha = true,
                 bool soloDebug = false, const std::string& archivo = "", int cambioAntes = 0,
                 int cambioDespues = 0);
void LogEntrada(const std::string& texto, bool soloDebug = true, const std::string& archivo = "");
void LogSalida(const std::string& texto, bool soloDebug = true, const std::string& archivo = "");

// Writes DEBUG/SQLERROR_<yyyymmdd_hhnnss.zzz>.txt; raises std::system_error when it cannot.
// Returns the file written.
std::string GuardarErrorSQL(const std::exception& error, const std::string& sql);
std::string GuardarErrorSQL(const std::string& clase, const std::string& mensaje,
                            const std::string& sql);
// The class name of an exception as users see it in the files ("EZSQLException", ...).
std::string NombreDeClase(const std::exception& error);

bool ModoDebug();
void PonerModoDebug(bool activo);
// Debug mode from an attached debugger or a DEBUG, \DEBUG, /DEBUG or -DEBUG argument.
bool DecidirModoDebug(int argc, char** argv);
bool DepuradorConectado();

// Start and end of the program: decide the switch and write the debug-mode lines.
void IniciarLogDelPrograma(int argc, char** argv);
void TerminarLogDelPrograma();

// LOGS/yyyy/mm/<executable>_yyyymmdd.log under the program folder, for a moment.
std::string ArchivoLogPorDefecto(TDateTime momento);
