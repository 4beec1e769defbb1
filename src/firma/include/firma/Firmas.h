#pragma once
// Ed25519 signatures of a file's exact bytes: the raw 64 bytes that `X.sig` holds, so that
// `openssl pkeyutl -verify -pubin -inkey firma.pub -rawin -in X -sigfile X.sig` accepts them.
#include <string>

#include "firma/Claves.h"

namespace fid::firma {

inline constexpr size_t kLargoFirma = 64;
inline constexpr const char* kExtensionFirma = ".sig";

// The signature of these bytes with a private key (EFirma when the key is not private).
std::string Firmar(const std::string& datos, const TClave& privada);
// The signature of the file's bytes, read whole (EFirma with the cause when it cannot be read).
std::string FirmarArchivo(const std::string& archivo, const TClave& privada);

struct TVerificacion {
  bool valida = false;
  std::string motivo;  // why not, in Spanish; empty when valid
};

// Whether `firma` is the signature of these bytes by the public key. Any bytes may come as
// the signature: a wrong length or garbage is "not valid" with its cause.
TVerificacion VerificarFirma(const std::string& datos, const std::string& firma,
                             const TClave& publica);
// The same for a file and its signature file (`archivo` + ".sig" when `archivoFirma` is empty);
// a file that cannot be read is "not valid" with its cause.
TVerificacion VerificarFirmaDeArchivo(const std::string& archivo, const TClave& publica,
                                      const std::string& archivoFirma = "");

}  // namespace fid::firma
