/*
 * Requests and checks RFC 3161 time stamps. Pedir hashes the bytes with SHA-256, builds a DER
 * request carrying a random 64-bit nonce and a certificate request, posts it over HTTP under a
 * size cap, and passes the reply to Comprobar. Comprobar parses the reply and requires a granted
 * status. It matches the stamped digest with the bytes, using the token's own algorithm, and
 * checks the nonce when one was sent. It then verifies the token's signature against the system's
 * or the given authorities. Every failure becomes a TResultadoSello with a Spanish reason through
 * Invalido.
 */
#include "firma/Sellos.h"

#include <openssl/bn.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "Openssl.h"
#include "common/NvoTexto.h"
#include "diag/NvoDebugUtils.h"
#include "update/NvoHttp.h"

namespace fid::firma {

namespace {

// The same cap applies while receiving in Pedir and when Comprobar checks a kept reply.
constexpr size_t kMaximoRespuesta = 1 << 20;  // a reply with its certificates is a few KiB
// 8 random bytes, so the nonce is a non-negative integer of at most 64 bits.
constexpr int kLargoNonce = 8;

using TBignum = TPropio<BIGNUM, BN_free>;

// sk_X509_free frees only the stack: the certificates from PKCS7_get0_signers still belong to the
// token.
void LiberarPilaX509(STACK_OF(X509) * pila) { sk_X509_free(pila); }
using TPilaX509 = TPropio<STACK_OF(X509), LiberarPilaX509>;

// Returns an empty string on failure, which every caller treats as an error.
std::string Resumen(const std::string& datos, const EVP_MD* md) {
  unsigned char r[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(datos.data(), datos.size(), r, &n, md, nullptr) != 1) return "";
  return std::string(reinterpret_cast<const char*>(r), n);
}

std::string Texto(BIO* bio) {
  char* datos = nullptr;
  const long n = BIO_get_mem_data(bio, &datos);
  return n > 0 ? std::string(datos, static_cast<size_t>(n)) : "";
}

std::string NombreX509(const X509_NAME* nombre) {
  TBio bio(BIO_new(BIO_s_mem()));
  // "O=Empresa, CN=Sellos", UTF-8 kept as it is.
  if (!bio || X509_NAME_print_ex(bio.get(), nombre, 0,
                                 XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) < 0)
    return "";
  return Texto(bio.get());
}

// The TSA's name: the token's tsa field, else the subject of the certificate that signed it.
std::string Autoridad(TS_TST_INFO* tst, PKCS7* token) {
  // A directory name is printed like a certificate subject, and other name kinds go through
  // GENERAL_NAME_print. If printing fails, the signer's subject is used instead.
  if (GENERAL_NAME* nombre = TS_TST_INFO_get_tsa(tst)) {
    if (nombre->type == GEN_DIRNAME) return NombreX509(nombre->d.directoryName);
    TBio bio(BIO_new(BIO_s_mem()));
    if (bio && GENERAL_NAME_print(bio.get(), nombre) == 1) return Texto(bio.get());
  }
  // Finding the signer needs certificates in the token, which PeticionDer requests. The errors
  // queued when none is found are cleared on the next line.
  TPilaX509 firmantes(PKCS7_get0_signers(token, nullptr, 0));
  ErroresOpenssl();
  if (firmantes && sk_X509_num(firmantes.get()) > 0)
    return NombreX509(X509_get_subject_name(sk_X509_value(firmantes.get(), 0)));
  return "";
}

std::string Hora(const TS_TST_INFO* tst) {
  std::tm t{};
  const ASN1_GENERALIZEDTIME* hora = TS_TST_INFO_get_time(tst);
  // ASN1_TIME_to_tm gives the token's time in UTC; no zone is added to the text.
  if (hora == nullptr || ASN1_TIME_to_tm(hora, &t) != 1) return "";
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &t);
  return texto;
}

// "rechazada (el algoritmo de resumen no se admite): Message digest algorithm is not supported."
std::string DescribirEstado(TS_STATUS_INFO* info) {
  static const char* const kEstados[] = {"concedida", "concedida con cambios", "rechazada",
                                         "en espera", "aviso de revocación",
                                         "notificación de revocación"};
  const long estado = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
  // The status value indexes kEstados directly; any value outside 0 to 5 is printed as "estado N".
  std::string texto = estado >= 0 && estado <= 5 ? kEstados[estado]
                                                 : "estado " + std::to_string(estado);
  static const std::pair<int, const char*> kFallos[] = {
      {TS_INFO_BAD_ALG, "el algoritmo de resumen no se admite"},
      {TS_INFO_BAD_REQUEST, "la petición no se admite"},
      {TS_INFO_BAD_DATA_FORMAT, "los datos están mal formados"},
      {TS_INFO_TIME_NOT_AVAILABLE, "la hora no está disponible"},
      {TS_INFO_UNACCEPTED_POLICY, "la política pedida no se acepta"},
      {TS_INFO_UNACCEPTED_EXTENSION, "la extensión pedida no se acepta"},
      {TS_INFO_ADD_INFO_NOT_AVAILABLE, "la información adicional no está disponible"},
      {TS_INFO_SYSTEM_FAILURE, "falla de la autoridad"}};
  std::string fallos;
  // Failure bits are listed in kFallos order and joined by commas.
  if (const ASN1_BIT_STRING* bits = TS_STATUS_INFO_get0_failure_info(info))
    for (const auto& [bit, nombre] : kFallos)
      if (ASN1_BIT_STRING_get_bit(bits, bit)) fallos += (fallos.empty() ? "" : ", ") + std::string(nombre);
  if (!fallos.empty()) texto += " (" + fallos + ")";
  // The authority's free-text lines are joined with spaces and appended after a colon.
  if (const STACK_OF(ASN1_UTF8STRING)* textos = TS_STATUS_INFO_get0_text(info)) {
    std::string dicho;
    for (int i = 0; i < sk_ASN1_UTF8STRING_num(textos); ++i) {
      const ASN1_UTF8STRING* s = sk_ASN1_UTF8STRING_value(textos, i);
      dicho += (dicho.empty() ? "" : " ") +
               std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<size_t>(ASN1_STRING_length(s)));
    }
    if (!dicho.empty()) texto += ": " + dicho;
  }
  return texto;
}

TResultadoSello Invalido(std::string motivo) {
  ErroresOpenssl();  // nothing left queued for the next caller
  TResultadoSello r;
  r.motivo = std::move(motivo);
  return r;
}

// The reply checked against the bytes, the nonce asked for (none for a kept reply) and the
// trusted authorities.
TResultadoSello Comprobar(const std::string& respuesta, const std::string& datos,
                          const ASN1_INTEGER* nonce, const std::string& archivoCA) {
  if (respuesta.empty()) return Invalido("la respuesta está vacía");
  if (respuesta.size() > kMaximoRespuesta) return Invalido("la respuesta es demasiado grande");
  const auto* p = reinterpret_cast<const unsigned char*>(respuesta.data());
  const unsigned char* const fin = p + respuesta.size();
  TTsResp resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(respuesta.size())));
  if (!resp)
    return Invalido("no es una respuesta de sellado de tiempo (RFC 3161) legible: " +
                    ErroresOpenssl());
  // d2i_TS_RESP moves p past what it parsed, so any bytes left before fin are extra data.
  if (p != fin) return Invalido("la respuesta tiene datos de más tras el sello");
  TS_STATUS_INFO* info = TS_RESP_get_status_info(resp.get());
  const long estado = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
  // Only the two granted statuses continue; any other status is described in full for the reason.
  if (estado != TS_STATUS_GRANTED && estado != TS_STATUS_GRANTED_WITH_MODS)
    return Invalido("la autoridad de sellado rechazó la petición: " + DescribirEstado(info));
  PKCS7* token = TS_RESP_get_token(resp.get());
  TS_TST_INFO* tst = TS_RESP_get_tst_info(resp.get());
  if (token == nullptr || tst == nullptr) return Invalido("la respuesta no trae el sello");

  TS_MSG_IMPRINT* huella = TS_TST_INFO_get_msg_imprint(tst);
  const ASN1_OBJECT* algoritmo = nullptr;
  X509_ALGOR_get0(&algoritmo, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(huella));
  // The digest algorithm comes from the token rather than being fixed to SHA-256, so kept replies
  // that use another digest can still be compared.
  const EVP_MD* md = algoritmo != nullptr ? EVP_get_digestbyobj(algoritmo) : nullptr;
  if (md == nullptr) return Invalido("el sello usa un algoritmo de resumen desconocido");
  const ASN1_OCTET_STRING* sellado = TS_MSG_IMPRINT_get_msg(huella);
  const std::string propio = Resumen(datos, md);
  // Both the length and the bytes must match.
  if (propio.empty() || sellado == nullptr ||
      static_cast<size_t>(ASN1_STRING_length(sellado)) != propio.size() ||
      std::memcmp(propio.data(), ASN1_STRING_get0_data(sellado), propio.size()) != 0)
    return Invalido("el sello es de otro documento");
  if (nonce != nullptr) {
    const ASN1_INTEGER* suyo = TS_TST_INFO_get_nonce(tst);
    if (suyo == nullptr || ASN1_INTEGER_cmp(suyo, nonce) != 0)
      return Invalido("el nonce de la respuesta no es el pedido");
  }

  TX509Store almacen(X509_STORE_new());
  if (!almacen) return Invalido("no se pudo preparar la verificación: " + ErroresOpenssl());
  // An empty archivoCA means the system's default trust paths.
  if (archivoCA.empty()) {
    if (X509_STORE_set_default_paths(almacen.get()) != 1)
      return Invalido("no se pueden leer las autoridades de confianza del sistema: " +
                      ErroresOpenssl());
  } else {
    std::string pem, motivo;
    // The file is read first only to get a readable cause such as "no existe";
    // X509_STORE_load_file then parses it.
    if (!LeerEntero(archivoCA, pem, motivo))
      return Invalido("no se pueden leer las autoridades de confianza " + archivoCA + " (" +
                      motivo + ")");
    if (X509_STORE_load_file(almacen.get(), archivoCA.c_str()) != 1)
      return Invalido("las autoridades de confianza " + archivoCA +
                      " no son certificados PEM: " + ErroresOpenssl());
  }
  TTsVerifyCtx ctx(TS_VERIFY_CTX_new());
  if (!ctx) return Invalido("no se pudo preparar la verificación: " + ErroresOpenssl());
  // The signature, its signer's chain up to a trusted authority, the signer's timeStamping
  // extended key usage and the signer named in the token: OpenSSL's checks.
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_SIGNATURE | TS_VFY_VERSION);
  TS_VERIFY_CTX_set_store(ctx.get(), almacen.release());  // the context owns it (3.0)
  if (TS_RESP_verify_token(ctx.get(), token) != 1)
    return Invalido("la firma del sello no se verifica con las autoridades de confianza: " +
                    ErroresOpenssl());

  TResultadoSello r;
  r.sello.hora = Hora(tst);
  // A token with no readable time is rejected even though its signature checked out.
  if (r.sello.hora.empty()) return Invalido("el sello no trae una hora legible");
  r.valido = true;
  r.sello.respuesta = respuesta;
  r.sello.autoridad = Autoridad(tst, token);
  ErroresOpenssl();
  return r;
}

// Builds a version 1 request: a SHA-256 imprint of resumen, the nonce, and a certificate request.
// Each setter copies its argument, so the three owners free their own objects. Any failure gives
// an empty string.
std::string PeticionDer(const std::string& resumen, const ASN1_INTEGER* nonce) {
  TTsReq req(TS_REQ_new());
  TTsMsgImprint huella(TS_MSG_IMPRINT_new());
  TX509Algor algoritmo(X509_ALGOR_new());
  if (!req || !huella || !algoritmo) return "";
  X509_ALGOR_set_md(algoritmo.get(), EVP_sha256());
  std::string copia = resumen;  // TS_MSG_IMPRINT_set_msg copies from a non-const pointer
  if (TS_REQ_set_version(req.get(), 1) != 1 ||
      TS_MSG_IMPRINT_set_algo(huella.get(), algoritmo.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(huella.get(), reinterpret_cast<unsigned char*>(copia.data()),
                             static_cast<int>(copia.size())) != 1 ||
      TS_REQ_set_msg_imprint(req.get(), huella.get()) != 1 ||
      TS_REQ_set_nonce(req.get(), nonce) != 1 || TS_REQ_set_cert_req(req.get(), 1) != 1)
    return "";
  unsigned char* der = nullptr;
  const int n = i2d_TS_REQ(req.get(), &der);
  if (n <= 0) return "";
  std::string texto(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return texto;
}

TResultadoSello Pedir(const std::string& datos, const TOpcionesSello& opciones) {
  const std::string url = Trim(opciones.url);
  if (url.empty()) return Invalido("no hay dirección de la autoridad de sellado");
  unsigned char azar[kLargoNonce];
  if (RAND_bytes(azar, sizeof azar) != 1)
    return Invalido("no se pudo generar el nonce: " + ErroresOpenssl());
  // The random bytes are read as an unsigned big-endian number and stored as the request's ASN.1
  // nonce.
  TBignum numero(BN_bin2bn(azar, sizeof azar, nullptr));
  TAsn1Integer nonce(numero ? BN_to_ASN1_INTEGER(numero.get(), nullptr) : nullptr);
  const std::string resumen = Resumen(datos, EVP_sha256());
  const std::string peticion = nonce && !resumen.empty() ? PeticionDer(resumen, nonce.get()) : "";
  if (peticion.empty()) return Invalido("no se pudo preparar la petición: " + ErroresOpenssl());

  TPeticionHttp http;
  http.url = url;
  http.cuerpo = peticion;
  http.tipoContenido = "application/timestamp-query";
  http.opciones.archivoCA = opciones.archivoCATls;
  http.opciones.segundosTotales = opciones.segundos;
  // The no-data timeout is capped at the total timeout, so opciones.segundos bounds both.
  http.opciones.segundosSinDatos = std::min(http.opciones.segundosSinDatos, opciones.segundos);
  std::string respuesta;
  bool demasiada = false;
  http.alRecibir = [&](const char* d, size_t n) {
    // Returning false stops the transfer once the reply would pass the cap; demasiada records that
    // this was the reason.
    if (respuesta.size() + n > kMaximoRespuesta) return !(demasiada = true);
    respuesta.append(d, n);
    return true;
  };
  const std::string error = PeticionHttp(http);
  // Checked before the error text, because stopping the transfer also makes PeticionHttp return an
  // error.
  if (demasiada) return Invalido("la autoridad de sellado " + url + " envió una respuesta demasiado grande");
  if (error == kErrorTransferenciaDetenida) return Invalido("la petición del sello se canceló");
  const std::string claseHttp = "CURLE_HTTP_RETURNED_ERROR: ";
  // HTTP status failures are recognised by this prefix of the error text, and only the part after
  // it is shown.
  if (StartsText(claseHttp, error))
    return Invalido("la autoridad de sellado " + url +
                    " respondió con un error: " + error.substr(claseHttp.size()));
  if (!error.empty()) return Invalido("la autoridad de sellado " + url + " no responde: " + error);
  // The nonce is passed on, so the reply must echo the one just sent.
  return Comprobar(respuesta, datos, nonce.get(), opciones.archivoCA);
}

}  // namespace

TResultadoSello PedirSello(const std::string& datos, const TOpcionesSello& opciones) {
  TResultadoSello r = Pedir(datos, opciones);
  // Only failed requests are logged. PedirSelloDeArchivo returns read failures before reaching
  // here, so those are not logged.
  if (!r.valido) EscribirLog("Sello de tiempo de " + opciones.url + ": " + r.motivo);
  return r;
}

TResultadoSello PedirSelloDeArchivo(const std::string& archivo, const TOpcionesSello& opciones) {
  std::string datos, motivo;
  if (!LeerEntero(archivo, datos, motivo))
    return Invalido("no se puede leer " + archivo + ": " + motivo);
  return PedirSello(datos, opciones);
}

TResultadoSello VerificarSello(const std::string& datos, const std::string& respuesta,
                               const std::string& archivoCA) {
  // A kept reply has no request to compare with, so the nonce check is skipped.
  return Comprobar(respuesta, datos, nullptr, archivoCA);
}

TResultadoSello VerificarSelloDeArchivo(const std::string& archivo, const std::string& archivoCA,
                                        const std::string& archivoSello) {
  // With no stamp path given, it defaults to the file name plus kExtensionSello.
  const std::string rutaSello = archivoSello.empty() ? archivo + kExtensionSello : archivoSello;
  std::string datos, respuesta, motivo;
  if (!LeerEntero(archivo, datos, motivo))
    return Invalido("no se puede leer " + archivo + ": " + motivo);
  if (!LeerEntero(rutaSello, respuesta, motivo))
    return Invalido("no se puede leer el sello " + rutaSello + ": " + motivo);
  return VerificarSello(datos, respuesta, archivoCA);
}

}  // namespace fid::firma
