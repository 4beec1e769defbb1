#pragma once
// Where a recording's sound ends: the player's cue point.
#include <atomic>
#include <string>

namespace fid::audio {

// Seconds before the end at which the file's last sample of at least `nivel` lies; 0 for a file
// that cannot be opened. False when asked to stop before it finished.
bool BuscarCue(const std::string& archivo, int nivel, double& resultado,
               const std::atomic<bool>* detener = nullptr);

}  // namespace fid::audio
