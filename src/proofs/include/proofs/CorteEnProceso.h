#pragma once
// The cut in this process with the cutting tool's code, for a batch's session: no process per
// proof, and a stretch crossing the hour reads only the two pieces it takes.
#include <string>

class TSesionDeCortes;

enum class TFinDelCorte { Hecho, Fallido, Cancelado };

// Writes the stretch [segA, segB) seconds counted from the start of recording `a` (followed by
// `b` when it differs, placed as the tool's join places it) into `temporal`, in the MP4 flavour
// of `destino`'s extension. The cut runs on a worker that this call owns while this thread lets
// the window turn; the batch's "Cancelar" stops the worker between packets, and the call returns
// Cancelado once it has ended (what it wrote to `temporal` is partial: the caller removes it).
// Fallido with the reason in `problema`.
TFinDelCorte CortaEnProceso(TSesionDeCortes& sesion, const std::string& a, const std::string& b,
                            long long segA, long long segB, const std::string& temporal,
                            const std::string& destino, std::string& problema);
