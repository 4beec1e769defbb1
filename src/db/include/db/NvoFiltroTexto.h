#pragma once
// Filters written as text, as a developer types them in the dataset viewer:
//   Nombre = 'Radio' and (ID > 3 or Ciudad like 'Mon%') and not Notas is null
// Comparisons = <> != < > <= >= between a field and a literal ('text' or a number), LIKE with
// % and _ (without regard to case), IS [NOT] NULL, joined by AND, OR, NOT and parentheses.
#include <functional>
#include <string>

#include "db/NvoDataSet.h"

// The row test for the data set's fields; raises EDatabaseError for a text it cannot read or
// a field the data set does not have. An empty text accepts every row.
std::function<bool(TDataSet&)> CompilaFiltro(TDataSet& ds, const std::string& texto);
// Sets the text as the data set's filter (its filter switch stays as it is).
void PonerFiltroTexto(TDataSet& ds, const std::string& texto);
