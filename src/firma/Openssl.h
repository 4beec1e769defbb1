#pragma once
// What the library's files share: owners of OpenSSL objects, its error queue as text, and whole
// files read with their causes.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "firma/Claves.h"

namespace fid::firma {

template <typename T, void (*Liberar)(T*)>
struct TLiberador {
  void operator()(T* p) const { Liberar(p); }
};
template <typename T, void (*Liberar)(T*)>
using TPropio = std::unique_ptr<T, TLiberador<T, Liberar>>;

using TBio = TPropio<BIO, BIO_free_all>;
using TEvp = TPropio<EVP_PKEY, EVP_PKEY_free>;
using TEvpMdCtx = TPropio<EVP_MD_CTX, EVP_MD_CTX_free>;
using TTsReq = TPropio<TS_REQ, TS_REQ_free>;
using TTsResp = TPropio<TS_RESP, TS_RESP_free>;
using TTsMsgImprint = TPropio<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TTsVerifyCtx = TPropio<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using TX509Store = TPropio<X509_STORE, X509_STORE_free>;
using TX509Algor = TPropio<X509_ALGOR, X509_ALGOR_free>;
using TAsn1Integer = TPropio<ASN1_INTEGER, ASN1_INTEGER_free>;

// OpenSSL's reasons queued on this thread, oldest first, "; "-joined (then the queue is
// empty); `porOmision` when it holds none.
std::string ErroresOpenssl(const std::string& porOmision = "error desconocido de OpenSSL");

// A key of this library from an owned OpenSSL key.
TClave DeEvp(EVP_PKEY* clave, bool privada);

// A whole file's bytes; false with the Spanish cause ("no existe", "sin permiso ...").
bool LeerEntero(const std::string& ruta, std::string& datos, std::string& motivo);

}  // namespace fid::firma
