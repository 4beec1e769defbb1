/*
 * Holds the helpers the firma files share. It turns OpenSSL's per-thread error queue into one
 * message and wraps an owned EVP_PKEY in a TClave. It also derives a public-only TClave and reads
 * a whole file, giving a Spanish cause when that fails.
 */
#include "Openssl.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fid::firma {

std::string ErroresOpenssl(const std::string& porOmision) {
  std::string texto;
  const char* datos = nullptr;
  int banderas = 0;
  // Drains the queue completely, so later calls start with no stale reasons.
  while (const unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &datos, &banderas)) {
    const char* razon = ERR_reason_error_string(e);
    // A code with no reason string becomes "error N", where N is its reason number.
    std::string uno = razon != nullptr ? razon : "error " + std::to_string(ERR_GET_REASON(e));
    if (datos != nullptr && *datos != '\0' && (banderas & ERR_TXT_STRING) != 0)
      uno += std::string(" (") + datos + ")";
    // The check matches substrings, so a reason already contained in earlier text is skipped too.
    if (texto.find(uno) != std::string::npos) continue;  // the same reason queued twice
    texto += (texto.empty() ? "" : "; ") + uno;
  }
  return texto.empty() ? porOmision : texto;
}

// The TClave takes ownership: EVP_PKEY_free runs when its last copy goes, so the caller must not
// free clave afterwards.
TClave DeEvp(EVP_PKEY* clave, bool privada) {
  TClave c;
  c.clave_.reset(clave, EVP_PKEY_free);
  c.privada_ = privada;
  return c;
}

TClave TClave::Publica() const {
  // Empty and already-public keys come back as the same shared key.
  if (!clave_ || !privada_) return *this;
  // Through the DER of its public half: what is left holds nothing private.
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(clave_.get(), &der);
  if (n <= 0) throw EFirma("No se pudo obtener la clave pública: " + ErroresOpenssl());
  const unsigned char* p = der;
  // Rebuilt from the public DER alone, so the new EVP_PKEY never held the private half.
  EVP_PKEY* publica = d2i_PUBKEY(nullptr, &p, n);
  OPENSSL_free(der);
  if (publica == nullptr) throw EFirma("No se pudo obtener la clave pública: " + ErroresOpenssl());
  return DeEvp(publica, false);
}

bool LeerEntero(const std::string& ruta, std::string& datos, std::string& motivo) {
  datos.clear();
  const int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  int e = 0;
  // The descriptor is closed on every path that opened it; read failures other than EINTR end the
  // loop with their errno.
  if (fd >= 0) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      e = errno;
    } else if (S_ISDIR(st.st_mode)) {
      // Directories are rejected up front through fstat and reported as "es una carpeta".
      e = EISDIR;
    } else {
      char buf[65536];
      for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
          datos.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          e = errno;
          break;
        }
      }
    }
    close(fd);
  } else {
    e = errno;
  }
  switch (e) {
    case 0:
      return true;
    case ENOENT:
    case ENOTDIR:
      motivo = "no existe";
      break;
    case EACCES:
    case EPERM:
      motivo = "sin permiso para leerlo";
      break;
    case EISDIR:
      motivo = "es una carpeta";
      break;
    default:
      motivo = std::strerror(e);
  }
  // Cleared on every failure, so partial content read before an error is never returned.
  datos.clear();
  return false;
}

}  // namespace fid::firma
