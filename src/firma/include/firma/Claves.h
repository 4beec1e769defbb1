#pragma once
// The station group's signing key: an Ed25519 pair, the private half in PEM PKCS#8 readable by
// its owner only, the public half in PEM SubjectPublicKeyInfo, and the fingerprint users compare
// ("SHA256:" + unpadded base64 of the SHA-256 of the public key's DER, as ssh prints them).
#include <memory>
#include <stdexcept>
#include <string>

struct evp_pkey_st;

namespace fid::firma {

// A key operation that failed; what() is the Spanish cause for the user.
class EFirma : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pair's names in the settings folder.
inline constexpr const char* kArchivoClavePrivada = "firma.key";
inline constexpr const char* kArchivoClavePublica = "firma.pub";

// An Ed25519 key, with its private half or only the public one. Copies share the key.
class TClave {
 public:
  TClave() = default;
  bool Vacia() const { return !clave_; }
  bool Privada() const { return privada_; }
  // The public half alone.
  TClave Publica() const;
  // For this library's OpenSSL calls.
  evp_pkey_st* Evp() const { return clave_.get(); }

 private:
  friend TClave DeEvp(evp_pkey_st* clave, bool privada);
  std::shared_ptr<evp_pkey_st> clave_;
  bool privada_ = false;
};

// Makes a new pair in `carpeta` (created 0700 when missing): firma.key (0600 from its first
// byte) and firma.pub, each whole or absent. An existing pair is kept: without `reemplazar` it
// refuses (EFirma); with it the old pair is first renamed firma.key.<yyyymmdd_HHnnss> and
// firma.pub.<yyyymmdd_HHnnss>. Returns the new fingerprint.
std::string CrearClave(const std::string& carpeta, bool reemplazar);

// The private key in a PEM file. Refuses (EFirma, naming the file) a missing or unreadable file,
// one that group or others may access (with the chmod that mends it), text that is not a PEM
// key, a key protected by a passphrase, and a key that is not Ed25519.
TClave CargarClavePrivada(const std::string& ruta);
// The public key in a PEM SubjectPublicKeyInfo file (firma.pub); the same refusals but the
// permissions.
TClave CargarClavePublica(const std::string& ruta);
// A public key from its PEM text (as ClavePublicaPem gives it).
TClave ClavePublicaDePem(const std::string& pem);

// "SHA256:<base64 without padding>" of the public half's DER.
std::string Huella(const TClave& clave);
// The public half as PEM SubjectPublicKeyInfo ("-----BEGIN PUBLIC KEY-----...").
std::string ClavePublicaPem(const TClave& clave);

}  // namespace fid::firma
