#pragma once
// Error texts as the program shows them: one "- " item per message, continuation lines
// indented, each ended with a period; lists of them without repeats.
#include <string>
#include <vector>

using TStringList = std::vector<std::string>;

std::string FormateaError(const std::string& texto, bool forzar = false);
// Adds a formatted message to an error list unless the list already holds it.
void AgregaError(TStringList& lista, const std::string& mensaje);
void AgregaLinea(const std::string& mensaje, std::string& texto, bool alInicio = false);
void UneLineas(const TStringList& lineas, std::string& texto);
