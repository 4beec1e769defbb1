#pragma once
// The cutting session: what the cuts of one batch share, the "MP4BOX" settings, the month
// folders' recordings, their lengths and the recordings kept open for cutting. Above the
// recording lookup and the external tool (whose defaults the settings take), below the cut.
#include <memory>
#include <string>

#include "common/NvoFechas.h"

class TIniFile;
class TGrabacionMp4;

// The "MP4BOX" settings a batch cuts with.
struct TAjustesDeCorte {
  std::string cat, split, exe;
  // The bundled tool with the default templates: the cut runs in this process with the tool's
  // code.
  bool EnProceso() const;
};

// What the cuts of one batch share: the month folders' recordings, their lengths and the
// recordings kept open for cutting. Files that change on disk are read again. One thread at a
// time.
class TSesionDeCortes {
 public:
  TSesionDeCortes();
  ~TSesionDeCortes();
  TSesionDeCortes(const TSesionDeCortes&) = delete;
  TSesionDeCortes& operator=(const TSesionDeCortes&) = delete;

  // The "MP4BOX" settings of `ini`, read at the session's first cut; a missing key is written
  // back with its default (a read-only INI leaves the default in use).
  const TAjustesDeCorte& Ajustes(TIniFile& ini);
  // BuscaGrabacion, on the month folder's listing read once per session.
  std::string Busca(const std::string& raiz, TDateTime momento, TDateTime& inicio, int& archivos);
  // A recording's length in seconds, kept while the file is unchanged; `error` as
  // DuracionArchivo's. With `abriendo`, the recording opened for cutting answers when its header
  // states the length, in the player's samples, as the player would; else the player reads it.
  double Largo(const std::string& ruta, bool abriendo, std::string& error);
  // The recording opened for cutting, kept open while unchanged (the last few used); null with
  // the reason in `error`.
  TGrabacionMp4* Abierta(const std::string& ruta, std::string& error);

  struct TDatos;
  std::unique_ptr<TDatos> datos;
};
