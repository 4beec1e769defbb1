#pragma once
// What every fuzz target shares: a private folder for the files it makes (the program folder
// too, so logs land there), silent dialogs, and a check that aborts the run when it fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Made on first use under TMPDIR, removed when the process ends normally.
const std::string& CarpetaPrivada();

// For targets that use the program's libraries (FuzzPrograma.cpp): sets the program folder to
// the private one and answers every message box with its default.
void PrepararFuzz();

// Writes `datos` to `ruta` as they are.
void EscribirBytes(const std::string& ruta, const uint8_t* datos, size_t largo);

// Unlike assert, stays on in every build: a broken property is the finding.
#define FUZZ_CHECK(cond, texto)                                                        \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "Propiedad rota: %s (%s:%d)\n", texto, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
