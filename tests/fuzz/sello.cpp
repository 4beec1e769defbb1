// A certificate's kept time stamp (.tsr) and signature (.sig) on any bytes: either is "not
// valid" with its cause, never a crash, and never valid for bytes that are not a stamp or a
// signature of this text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzApoyo.h"
#include "firma/Claves.h"
#include "firma/Firmas.h"
#include "firma/Sellos.h"

namespace {
const std::string kDatos = "Fecha y hora,Clave\r\n15/03/2024 10:00:00,COCA\r\n";
// Any Ed25519 public key: no bytes of the fuzzer are its signature.
const char kPublica[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAeT0DG2DWewl+s9wXHaJaJ3pAQNbwuJAxnYdB0B6/4rQ=\n"
    "-----END PUBLIC KEY-----\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string bytes(reinterpret_cast<const char*>(datos), largo);
  static const fid::firma::TClave clave = fid::firma::ClavePublicaDePem(kPublica);
  const fid::firma::TVerificacion firma = fid::firma::VerificarFirma(kDatos, bytes, clave);
  if (firma.valida || firma.motivo.empty()) std::abort();
  // No authority of the system store signs a stamp for this text.
  const fid::firma::TResultadoSello sello = fid::firma::VerificarSello(kDatos, bytes, "");
  if (sello.valido || sello.motivo.empty()) std::abort();
  return 0;
}
