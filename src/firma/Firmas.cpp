/*
 * Signs and verifies byte strings with Ed25519 keys through OpenSSL's one-shot DigestSign and
 * DigestVerify calls. The file variants read the whole file with LeerEntero and pass its bytes on.
 * Signing reports failure by throwing EFirma; verification reports it in the TVerificacion it
 * returns, with a Spanish reason.
 */
#include "firma/Firmas.h"

#include "Openssl.h"

namespace fid::firma {

std::string Firmar(const std::string& datos, const TClave& privada) {
  // A public-only TClave is rejected here rather than failing inside OpenSSL.
  if (privada.Vacia() || !privada.Privada()) throw EFirma("Para firmar hace falta la clave privada");
  TEvpMdCtx ctx(EVP_MD_CTX_new());
  unsigned char firma[kLargoFirma];
  // largo goes in as the buffer size and comes back as the signature length; any length other than
  // kLargoFirma counts as a failure.
  size_t largo = sizeof firma;
  // Ed25519 signs the message itself (no digest of ours): the file's exact bytes.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, privada.Evp()) != 1 ||
      EVP_DigestSign(ctx.get(), firma, &largo,
                     reinterpret_cast<const unsigned char*>(datos.data()), datos.size()) != 1 ||
      largo != kLargoFirma)
    throw EFirma("No se pudo firmar: " + ErroresOpenssl());
  return std::string(reinterpret_cast<const char*>(firma), largo);
}

std::string FirmarArchivo(const std::string& archivo, const TClave& privada) {
  std::string datos, motivo;
  if (!LeerEntero(archivo, datos, motivo))
    throw EFirma("No se puede firmar " + archivo + ": " + motivo);
  return Firmar(datos, privada);
}

TVerificacion VerificarFirma(const std::string& datos, const std::string& firma,
                             const TClave& publica) {
  if (publica.Vacia()) return {false, "no hay clave pública con que verificarla"};
  // The length is checked before OpenSSL, so the reason can give both sizes, for example 63
  // against kLargoFirma.
  if (firma.size() != kLargoFirma)
    return {false, "la firma mide " + std::to_string(firma.size()) +
                       " bytes; una firma Ed25519 mide " + std::to_string(kLargoFirma)};
  TEvpMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, publica.Evp()) != 1)
    return {false, "no se pudo verificar la firma: " + ErroresOpenssl()};
  const int r =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(firma.data()),
                       firma.size(), reinterpret_cast<const unsigned char*>(datos.data()),
                       datos.size());
  ErroresOpenssl();  // a refusal may leave reasons queued; none is more telling than ours
  // Only 1 means a valid signature; 0 and negative results are both reported as a mismatch.
  if (r == 1) return {true, ""};
  return {false, "la firma no corresponde al contenido del archivo con esta clave (el archivo "
                 "cambió después de firmarse o lo firmó otra clave)"};
}

TVerificacion VerificarFirmaDeArchivo(const std::string& archivo, const TClave& publica,
                                      const std::string& archivoFirma) {
  // With no signature path given, it defaults to the file name plus kExtensionFirma.
  const std::string rutaFirma = archivoFirma.empty() ? archivo + kExtensionFirma : archivoFirma;
  std::string datos, firma, motivo;
  if (!LeerEntero(archivo, datos, motivo)) return {false, "no se puede leer " + archivo + ": " + motivo};
  if (!LeerEntero(rutaFirma, firma, motivo))
    return {false, "no se puede leer la firma " + rutaFirma + ": " + motivo};
  return VerificarFirma(datos, firma, publica);
}

}  // namespace fid::firma
