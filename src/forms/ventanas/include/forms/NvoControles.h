#pragma once
// Helpers over a window's controls: the read-only pass of a window opened for viewing, and the
// hints that grid cells take from a companion "_HINT" column.
#include <string>

class QWidget;
class QTableView;
class QModelIndex;

// Every text box of the window becomes read-only (or editable again) and every push button
// disabled (or enabled).
void PonerSoloLectura(QWidget* ventana, bool soloLectura);

// The hint of a cell: the trimmed value of the column named in the map ("campo=campoHint",
// entries split at "," and ";") or else of the field + "_HINT"; empty when there is none.
std::string HintDeCelda(const QTableView* vista, const QModelIndex& celda,
                        const std::string& mapa = "");
// From a grid's mouse-move: shows the hovered cell's hint beside the pointer for 2.5 s.
void MostrarHintDeCelda(QTableView* vista, int x, int y, const std::string& mapa = "");
