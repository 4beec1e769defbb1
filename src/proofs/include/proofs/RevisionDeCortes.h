#pragma once
// The checks around a cut: why a stretch gave no proof, told from its sources or the proof's
// folder, in the words that follow the proof's name in the error list.
#include <string>

// Seconds with one decimal point whatever the locale, never rounded up: 39.98 of 40 must not
// read "40.0".
std::string SegundosConUnDecimal(double segundos);

// The reason a proof falls short, to follow its name.
std::string MotivoCorto(double tiene, long long pedidos);

// Why the cut of [inicio, fin) seconds out of `origen` gave no proof, when the source tells;
// empty when it does not.
std::string MotivoDelOrigen(const std::string& origen, long long inicio, long long fin);

// Why a proof just written at `ruta` is not kept: unreadable, damaged, or its audio, read from
// its packets, short of the `pedidos` seconds by more than a frame (the start may move half a
// frame to the nearest frame boundary); empty when it is whole.
std::string MotivoDelFidente(const std::string& ruta, long long pedidos);

// Why a crossing stretch cut in-process gave no proof: A stopping short of B's start (at
// `hastaB` seconds) or damaged (the join would refuse it), else B short of `finEnB` or damaged;
// empty when neither tells.
std::string MotivoDeLaUnion(const std::string& a, double hastaB, const std::string& b,
                            long long inicio, long long fin, long long finEnB);

// Why nothing could be written into the proof's folder, when the folder tells: full, or not
// writable; empty otherwise.
std::string MotivoDeEscritura(const std::string& carpeta);

// Whether two paths name one file.
bool MismoArchivo(const std::string& a, const std::string& b);
// Whether two regular files hold the same bytes; false when either cannot be read.
bool MismoContenido(const std::string& a, const std::string& b);
