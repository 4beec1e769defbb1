#pragma once
// The check of a certificate: the proofs it lists as written, each with the SHA-256 its
// file has now against the one the certificate wrote.
#include <string>
#include <vector>

namespace fid::app {

// SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
std::string Sha256DeArchivo(const std::string& ruta);

struct TVerificacionFidente {
  std::string archivo;
  std::string estado;  // "OK", "modificado" or "falta"
};

// Checks every proof that the certificate says was written, in the certificate's folder.
// False with `error` when the file is not a certificate, or not a whole one: its totals
// must be there and agree with its rows. Reads both forms, with the audio check's columns
// (then "Fidentes verificados" must agree too) and without them.
// A client's certificate (its first column "Estación") lists each proof as
// "fidentes/<station>/<name>" under its folder, every folder on the way a real one.
// A proof is a regular file of that folder itself: a name with a folder in it, a link (even
// to a file of the folder), a FIFO, a folder or anything but a regular file is "falta".
// Two rows naming one proof are refused too ("La fila N repite el fidente de la fila M.", N and
// M the lines the rows start on, the header's being 1), with `filaRepetida` set when given.
// Each proof is read once, after the whole certificate was read and found consistent; memory
// grows with the rows written, not with the file's text.
bool VerificarConstancia(const std::string& rutaCsv, std::vector<TVerificacionFidente>& r,
                         std::string& error, bool* filaRepetida = nullptr);

}  // namespace fid::app
