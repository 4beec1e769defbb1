#pragma once
// Filling memory tables from queries: their fields defined after a query's, rows copied.
#include <string>

#include "db/ConexionSQL.h"

// The field a memory table keeps for a statement's column: wide texts as texts of 255.
TFieldDef CampoDeTabla(const TFieldDef& columna);
void DefineCampos(TDataSet* qry, TMemTable* tabla, const std::string& excluidos, bool limpiar);
void CopiaRegistro(TDataSet* qry, TDataSet* tabla, const std::string& excluido = "");
void LlenaTabla(TMemTable* tabla, TZConnection* conexion, const std::string& sql,
                const std::string& textoProgreso, bool mostrarProgreso, bool limpiarDefiniciones,
                bool definirCampos);
