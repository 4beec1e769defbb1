#pragma once
// The waveform a progress display draws behind a recording.
#include <atomic>
#include <string>

#include "audio/ErrorDeAudio.h"
#include "common/NvoLists.h"

namespace fid::audio {

// One positive peak per 1/2000 of the file's decoded length. `detener` lets a caller abandon it
// between blocks. `hilos`: how many stretches of the file are decoded side by side, each from a
// seek to its first block; 0 chooses by the length and the cores. `error`, when given, receives
// the engine's error that cut it short (TError::Ninguno for a stop or a file too short).
bool LeerFormaDeOnda(const std::string& archivo, TIntegerList& lista,
                     const std::atomic<bool>* detener = nullptr, int hilos = 0,
                     TError* error = nullptr);

}  // namespace fid::audio
