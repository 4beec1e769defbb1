#pragma once
// RFC 3161 time stamps: a stamping authority (TSA) signs the SHA-256 of a file with its time.
// The reply (DER TimeStampResp) is kept beside the file as `X.tsr`, so that
// `openssl ts -verify -data X -in X.tsr -CAfile ca.pem` accepts it.
#include <string>

namespace fid::firma {

inline constexpr const char* kExtensionSello = ".tsr";
inline constexpr long kSegundosSello = 30;

struct TOpcionesSello {
  std::string url;          // the TSA, http:// or https://
  std::string archivoCA;    // PEM of the authorities trusted to sign stamps; empty: the system's
  std::string archivoCATls; // PEM of the authorities for the HTTPS connection; empty: the system's
  long segundos = kSegundosSello;  // the whole request gives up after this long
};

struct TSello {
  std::string respuesta;  // the DER TimeStampResp, to write as X.tsr
  std::string hora;       // the stamp's time, UTC, "AAAA-MM-DD HH:MM:SS"
  std::string autoridad;  // the TSA's name (token's tsa field, else its signer's subject)
};

struct TResultadoSello {
  bool valido = false;
  std::string motivo;  // why not, in Spanish; empty when valid
  TSello sello;        // filled when valid
};

// Asks the TSA for a stamp of these bytes (SHA-256 imprint, a fresh 64-bit nonce, its
// certificate requested) and accepts the reply only when it is granted, for these bytes and
// this nonce, and signed by a timeStamping certificate under the trusted authorities. Runs
// the transfer as PeticionHttp does (on the main thread its loop keeps turning).
TResultadoSello PedirSello(const std::string& datos, const TOpcionesSello& opciones);
// The same for a file's bytes; a file that cannot be read is refused with its cause.
TResultadoSello PedirSelloDeArchivo(const std::string& archivo, const TOpcionesSello& opciones);

// Whether a kept reply is a granted stamp of these bytes signed under the authorities in
// `archivoCA` (empty: the system's). Any bytes may come as the reply: garbage or a cut file is
// "not valid" with its cause.
TResultadoSello VerificarSello(const std::string& datos, const std::string& respuesta,
                               const std::string& archivoCA);
// The same for a data file and its reply file (`archivo` + ".tsr" when `archivoSello` is empty).
TResultadoSello VerificarSelloDeArchivo(const std::string& archivo, const std::string& archivoCA,
                                        const std::string& archivoSello = "");

}  // namespace fid::firma
