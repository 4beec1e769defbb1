/*
 * Creates and loads Ed25519 signing keys stored as PEM files, and derives their SHA-256
 * fingerprint. CrearClave generates a key and writes both halves to temporary files that already
 * have their final modes. It then moves any existing pair aside under a time mark and places the
 * new files without replacing anything, undoing those moves if a later step fails.
 * CargarClavePrivada rejects files that other users can read or change, oversized files,
 * passphrase-protected keys and non-Ed25519 keys, and reads the text into a buffer that is wiped
 * when destroyed. Public keys from a file or from text pass through PublicaDePem.
 */
#include "firma/Claves.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "Openssl.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "diag/NvoDebugUtils.h"

namespace fs = std::filesystem;
using fid::common::TArchivoNuevo;

namespace fid::firma {

namespace {

// The size is checked against this limit before any buffer is allocated for the file.
constexpr long kMaximoPem = 64 * 1024;  // a PEM key is a few hundred bytes

// Key bytes that are wiped when they go.
class TSecreto {
 public:
  explicit TSecreto(size_t largo) : datos_(largo, '\0') {}
  ~TSecreto() { OPENSSL_cleanse(datos_.data(), datos_.size()); }
  TSecreto(const TSecreto&) = delete;
  TSecreto& operator=(const TSecreto&) = delete;
  std::string& Datos() { return datos_; }

 private:
  std::string datos_;
};

// A passphrase is never asked for: the program signs unattended.
int SinContrasena(char*, int, int, void* pedida) {
  *static_cast<bool*>(pedida) = true;
  // Returning -1 makes OpenSSL fail the read rather than decrypt. The flag lets CargarClavePrivada
  // tell an encrypted key apart from other failures.
  return -1;
}

std::string NombreDeTipo(const EVP_PKEY* clave) {
  const char* nombre = EVP_PKEY_get0_type_name(clave);
  return nombre != nullptr ? nombre : "de un tipo desconocido";
}

// Takes ownership only to free: on the throwing path it frees clave itself. On success the caller
// still owns it and passes it to DeEvp.
void ExigirEd25519(EVP_PKEY* clave, const std::string& que) {
  if (EVP_PKEY_get_id(clave) == EVP_PKEY_ED25519) return;
  const std::string tipo = NombreDeTipo(clave);
  EVP_PKEY_free(clave);
  throw EFirma(que + " no es Ed25519 sino " + tipo);
}

TClave PublicaDePem(const std::string& pem, const std::string& que) {
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw EFirma(que + ": " + ErroresOpenssl());
  EVP_PKEY* clave = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (clave == nullptr) {
    const std::string causa = ErroresOpenssl();
    // A private key given where a public one is expected gets its own message instead of OpenSSL's
    // parse error.
    if (pem.find("PRIVATE KEY-----") != std::string::npos)
      throw EFirma(que + " es una clave privada, no la pública");
    throw EFirma(que + " no es una clave pública PEM: " + causa);
  }
  ExigirEd25519(clave, que);
  return DeEvp(clave, false);
}

// i2d_PUBKEY allocates the DER; the bytes are copied into the string and then freed with
// OPENSSL_free.
std::string Der(const TClave& clave) {
  if (clave.Vacia()) throw EFirma("No hay clave");
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(clave.Evp(), &der);
  if (n <= 0) throw EFirma("No se pudo codificar la clave pública: " + ErroresOpenssl());
  std::string texto(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return texto;
}

// A new file beside its final name, `modo` set before its first byte, written and on the disk;
// it takes its name later (Colocar).
void EscribirTemporal(TArchivoNuevo& archivo, const fs::path& ruta, const char* datos,
                      size_t largo, mode_t modo) {
  if (!archivo.CrearPara(ruta.string())) {
    throw EFirma("No se pudo crear " + ruta.string() + MotivoDelSistema(archivo.Error()));
  }
  // The steps short-circuit in order, so Error() reports the first one that failed.
  if (!archivo.Permisos(modo) || !archivo.Escribir(datos, largo) || !archivo.Cerrar())
    throw EFirma("No se pudo escribir " + ruta.string() + MotivoDelSistema(archivo.Error()));
}

// Renames without ever replacing what `destino` holds; the errno, 0 on success.
int RenombrarSinReemplazar(const std::string& origen, const std::string& destino) {
  // RENAME_NOREPLACE makes the rename fail with EEXIST when destino already exists.
  if (renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // EINVAL or ENOSYS means the flag is not supported here; any other errno is a real failure and
  // is returned.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing name as well.
  if (link(origen.c_str(), destino.c_str()) != 0) return errno;
  unlink(origen.c_str());
  return 0;
}

// Parent folders get default modes and their errors are ignored; only the last folder is created
// with 0700. An EEXIST race with another creator counts as success when a folder is there.
void CrearCarpetaPrivada(const fs::path& carpeta) {
  std::error_code ec;
  if (fs::is_directory(carpeta, ec)) return;
  if (carpeta.has_parent_path()) fs::create_directories(carpeta.parent_path(), ec);
  if (mkdir(carpeta.c_str(), 0700) != 0) {
    const int e = errno;
    if (e == EEXIST && fs::is_directory(carpeta, ec)) return;
    throw EFirma("No se pudo crear la carpeta " + carpeta.string() + MotivoDelSistema(e));
  }
  chmod(carpeta.c_str(), 0700);  // whatever the umask left
}

// Local time to the second. Two replacements within the same second produce the same mark, and the
// second one fails with EEXIST when the old key is moved aside.
std::string MarcaDeHora() {
  const std::time_t ahora = std::time(nullptr);
  std::tm t{};
  localtime_r(&ahora, &t);
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y%m%d_%H%M%S", &t);
  return texto;
}

// lstat, so a dangling symlink at the path counts as present and is not overwritten.
bool Existe(const fs::path& ruta) {
  struct stat st {};
  return lstat(ruta.c_str(), &st) == 0;
}

}  // namespace

std::string CrearClave(const std::string& carpeta, bool reemplazar) {
  const fs::path c(carpeta);
  const fs::path privada = c / kArchivoClavePrivada;
  const fs::path publica = c / kArchivoClavePublica;
  CrearCarpetaPrivada(c);
  // Tested before the key is generated, so a refused call writes nothing.
  const bool habiaPrivada = Existe(privada), habiaPublica = Existe(publica);
  if ((habiaPrivada || habiaPublica) && !reemplazar)
    throw EFirma("Ya existe una clave de firma en " + carpeta +
                 "; no se reemplaza sin pedirlo expresamente");

  EVP_PKEY* nueva = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (nueva == nullptr) throw EFirma("No se pudo crear la clave de firma: " + ErroresOpenssl());
  // From here the TClave owns the EVP_PKEY and frees it on every exit, including throws.
  const TClave clave = DeEvp(nueva, true);

  // The private PEM lives only in OpenSSL's secure memory, wiped when freed.
  TBio pem(BIO_new(BIO_s_secmem()));
  if (!pem || PEM_write_bio_PrivateKey(pem.get(), clave.Evp(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1)
    throw EFirma("No se pudo codificar la clave de firma: " + ErroresOpenssl());
  char* bytes = nullptr;
  // bytes points into the secure-memory BIO and stays valid only while pem lives, which covers
  // both writes below.
  const long largo = BIO_get_mem_data(pem.get(), &bytes);
  const std::string textoPublico = ClavePublicaPem(clave);

  TArchivoNuevo nuevaPrivada, nuevaPublica;
  // The private file gets 0600 and the public one 0644; CargarClavePrivada later rejects any group
  // or other bits on the private file.
  EscribirTemporal(nuevaPrivada, privada, bytes, static_cast<size_t>(largo), 0600);
  EscribirTemporal(nuevaPublica, publica, textoPublico.data(), textoPublico.size(), 0644);

  // From here every failure leaves the folder as it was.
  std::vector<std::pair<std::string, std::string>> guardadas;  // old pair's renames, to undo
  // Puts the old files back in reverse order. Errors are ignored, because it runs only on a path
  // that is already throwing.
  const auto deshacer = [&] {
    for (auto i = guardadas.rbegin(); i != guardadas.rend(); ++i)
      RenombrarSinReemplazar(i->second, i->first);
  };
  const auto fallo = [&](const std::string& que, int e) {
    deshacer();
    throw EFirma("No se pudo " + que + (e == EEXIST ? " (ya existe)" : MotivoDelSistema(e)));
  };
  const std::string marca = MarcaDeHora();
  // The private file is moved aside first; if the public rename then fails, deshacer restores the
  // private one.
  for (const fs::path& vieja : {privada, publica}) {
    if (!Existe(vieja)) continue;
    const std::string guardada = vieja.string() + "." + marca;
    if (const int e = RenombrarSinReemplazar(vieja.string(), guardada))
      fallo("conservar la clave anterior como " + guardada, e);
    guardadas.emplace_back(vieja.string(), guardada);
  }
  // On failure the old pair is restored and nothing new has taken a final name.
  if (!nuevaPrivada.Colocar(privada.string())) fallo("crear " + privada.string(), nuevaPrivada.Error());
  if (!nuevaPublica.Colocar(publica.string())) {
    // deshacer's renames never replace, so the old private key can return to its name only after
    // the new one is taken off it.
    nuevaPrivada.Retirar();
    fallo("crear " + publica.string(), nuevaPublica.Error());
  }
  // Both are confirmed only once both files hold their final names.
  nuevaPrivada.Confirmar();
  nuevaPublica.Confirmar();
  // Run after the renames, so the new names are flushed along with the files.
  fid::common::SincronizarCarpeta(c.string());

  const std::string huella = Huella(clave);
  EscribirLog("Clave de firma creada en " + carpeta + " (" + huella + ")" +
              (habiaPrivada || habiaPublica ? "; la anterior se conserva con la marca " + marca
                                            : ""));
  return huella;
}

// Opens once and runs every check through fstat on that descriptor, so the checks apply to the
// same file that is read.
TClave CargarClavePrivada(const std::string& ruta) {
  const std::string que = "La clave privada " + ruta;
  const int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) throw EFirma("No existe la clave privada " + ruta);
    if (e == EACCES || e == EPERM)
      throw EFirma("No se puede leer la clave privada " + ruta + " (sin permiso para leerla)");
    throw EFirma("No se puede leer la clave privada " + ruta + " (" + std::strerror(e) + ")");
  }
  // Closes the descriptor on every exit, including each throw below.
  struct TCerrar {
    int fd;
    ~TCerrar() { close(fd); }
  } cerrar{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFirma(que + " no es un archivo");
  // 0044 covers group and other read: mode 0640 stops here, while 0600 and 0700 pass.
  if ((st.st_mode & 0044) != 0)
    throw EFirma(que + " es legible por otros usuarios; corríjalo con: chmod 600 " + ruta);
  // 0033 covers group and other write and execute: mode 0620 stops here.
  if ((st.st_mode & 0033) != 0)
    throw EFirma(que + " la pueden modificar otros usuarios; corríjalo con: chmod 600 " + ruta);
  if (st.st_size > kMaximoPem) throw EFirma(que + " no es una clave PEM (es demasiado grande)");

  TSecreto texto(static_cast<size_t>(st.st_size));
  size_t leido = 0;
  // Reads until the fstat size is reached or the file ends early, and retries on EINTR; only the
  // leido bytes are parsed.
  while (leido < texto.Datos().size()) {
    const ssize_t n = read(fd, texto.Datos().data() + leido, texto.Datos().size() - leido);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      throw EFirma("No se puede leer la clave privada " + ruta + " (" + std::strerror(e) + ")");
    }
    leido += static_cast<size_t>(n);
  }
  TBio bio(BIO_new_mem_buf(texto.Datos().data(), static_cast<int>(leido)));
  if (!bio) throw EFirma(que + ": " + ErroresOpenssl());
  bool conContrasena = false;
  EVP_PKEY* clave = PEM_read_bio_PrivateKey(bio.get(), nullptr, SinContrasena, &conContrasena);
  if (clave == nullptr) {
    const std::string causa = ErroresOpenssl();
    // The passphrase case is checked first, because OpenSSL's own cause would only say that
    // decryption failed.
    if (conContrasena)
      throw EFirma(que + " está protegida con contraseña; el programa firma sin pedirla");
    if (texto.Datos().find("-----BEGIN PUBLIC KEY-----") != std::string::npos)
      throw EFirma(que + " es una clave pública, no la privada");
    throw EFirma(que + " no es una clave privada PEM: " + causa);
  }
  ExigirEd25519(clave, que);
  return DeEvp(clave, true);
}

// Unlike the private key, the public file gets no permission or size checks.
TClave CargarClavePublica(const std::string& ruta) {
  std::string pem, motivo;
  if (!LeerEntero(ruta, pem, motivo))
    throw EFirma("No se puede leer la clave pública " + ruta + " (" + motivo + ")");
  return PublicaDePem(pem, "La clave pública " + ruta);
}

TClave ClavePublicaDePem(const std::string& pem) { return PublicaDePem(pem, "La clave pública"); }

// The SHA-256 of the DER SubjectPublicKeyInfo, in base64 without padding. The 32-byte digest
// encodes to 44 characters with one "=", so the result is "SHA256:" plus 43 characters.
std::string Huella(const TClave& clave) {
  const std::string der = Der(clave);
  unsigned char resumen[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(der.data(), der.size(), resumen, &n, EVP_sha256(), nullptr) != 1)
    throw EFirma("No se pudo calcular la huella: " + ErroresOpenssl());
  // Room for the largest digest in base64 plus the NUL that EVP_EncodeBlock writes.
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int largo = EVP_EncodeBlock(base64, resumen, static_cast<int>(n));
  std::string texto(reinterpret_cast<const char*>(base64), static_cast<size_t>(largo));
  while (!texto.empty() && texto.back() == '=') texto.pop_back();
  return "SHA256:" + texto;
}

// Given a private TClave, PEM_write_bio_PUBKEY writes only its public half.
std::string ClavePublicaPem(const TClave& clave) {
  if (clave.Vacia()) throw EFirma("No hay clave");
  TBio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), clave.Evp()) != 1)
    throw EFirma("No se pudo codificar la clave pública: " + ErroresOpenssl());
  char* datos = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &datos);
  return std::string(datos, static_cast<size_t>(n));
}

}  // namespace fid::firma
