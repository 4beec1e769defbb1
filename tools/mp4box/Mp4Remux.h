#pragma once
// Cutting and joining MP4 files by stream copy: packets are moved, never decoded or re-encoded.
#include <limits>
#include <string>
#include <vector>

// Seconds meaning "up to the end of the source".
constexpr double kHastaElFinal = std::numeric_limits<double>::infinity();

// Writes the stretch [inicio, fin) seconds of `origen` to `salida`, in the MP4 flavour that
// `nombreFormato` names by its extension (.m4a, .mp4, .mov, ...). The start moves to the
// audio frame boundary closest to `inicio` (to the key frame at or before it when the file has
// video); every frame that begins before `fin` is kept. The output presentation starts at 0.
// Returns false with a message in `error`.
bool CortarTramo(const std::string& origen, double inicio, double fin, const std::string& salida,
                 const std::string& nombreFormato, std::string& error);

// Writes `archivos` one after the other to `salida`, each stream gap-free: every file's packets
// follow the previous file's last packet. The files must hold the same kinds of streams with the
// same codecs and parameters.
bool UnirArchivos(const std::vector<std::string>& archivos, const std::string& salida,
                  const std::string& nombreFormato, std::string& error);
