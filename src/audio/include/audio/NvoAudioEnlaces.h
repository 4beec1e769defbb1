#pragma once
// What the player sends to its progress display and to its level meters. The display
// (TNvoAudioProgress) and the meter (TNvoLevel) implement these; when they are QObjects the
// player also learns of their destruction and drops the link.
#include <string>

#include "common/NvoLists.h"

namespace fid::audio {
class TReproductor;
}

class INvoAudioProgress {
 public:
  virtual ~INvoAudioProgress() = default;
  virtual void SetDuration(double segundos) = 0;
  virtual void SetPosition(double segundos) = 0;
  virtual void SetTitle(const std::string& texto) = 0;
  virtual void SetPerformer(const std::string& texto) = 0;
  virtual void SetAuthor(const std::string& texto) = 0;
  virtual void SetCode(const std::string& texto) = 0;
  virtual void SetCue(double segundosAntesDelFinal) = 0;
  virtual void SetIntro(double segundos) = 0;
  virtual void SetFadeTimeMS(int ms) = 0;
  virtual void SetLeftLevel(int nivel) = 0;
  virtual void SetRightLevel(int nivel) = 0;
  virtual TIntegerList& WaveSamples() = 0;
  virtual void SetWaveSamples(const TIntegerList& muestras) = 0;  // copies the list
  // Must call player->SetAudioProgress(this) / old->SetAudioProgress(nullptr) when it changes.
  virtual void SetPlayer(fid::audio::TReproductor* player) = 0;
  virtual bool ShowAudioLevel() const = 0;
};

class INvoLevel {
 public:
  virtual ~INvoLevel() = default;
  virtual void SetLevel(int nivel) = 0;
  virtual int MinValue() const = 0;
};
