/*
 * Creates, with the openssl command line, the certificates and configuration of a test
 * time-stamping authority, then starts its server. TCertificadosTsa first writes a shared
 * extension file. It then makes two CA and TSA pairs, the second with the file prefix 'otra', and
 * writes ts.cnf with one section per kind of answer. TTsaPrueba passes that configuration to the
 * Python server. The extension file must exist before CrearAutoridad signs the TSA certificates
 * with it.
 */
#include "TsaPrueba.h"

#include <stdexcept>

void Openssl(const std::string& args, const std::string& carpeta) {
  std::string salida;
  // cd runs first so the relative file names in args resolve inside carpeta. stderr is captured
  // along with stdout for the exception text.
  if (Ejecutar("cd " + Citar(carpeta) + " && openssl " + args + " 2>&1", &salida) != 0)
    throw std::runtime_error("openssl " + args + ": " + salida);
}

namespace {

// An authority and the TSA it certifies (timeStamping, critical), named by `prefijo`.
void CrearAutoridad(const std::string& c, const std::string& prefijo, const std::string& nombre) {
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Openssl("req -x509 " + ec + " -keyout " + prefijo + "ca.key -out " + prefijo +
              "ca.pem -days 2 -subj '/CN=" + nombre + " CA'",
          c);
  Openssl("req " + ec + " -keyout " + prefijo + "tsa.key -out " + prefijo +
              "tsa.csr -subj '/O=Fidentes Prueba/CN=" + nombre + " TSA'",
          c);
  Openssl("x509 -req -in " + prefijo + "tsa.csr -CA " + prefijo + "ca.pem -CAkey " + prefijo +
              "ca.key -CAcreateserial -out " + prefijo + "tsa.pem -days 2 -extfile tsa.ext",
          c);
}

std::string Seccion(const std::string& c, const std::string& nombre, const std::string& prefijo,
                    const std::string& resumenes, bool conNombre = true) {
  // Builds one ts.cnf section for openssl ts -reply. resumenes lists the accepted digests, so the
  // sha1-only 'rechazo' section refuses requests made with other digests. conNombre false leaves
  // the TSA name out of the reply.
  return "[ " + nombre + " ]\nserial = " + c + "serie\ncrypto_device = builtin\n" +
         "signer_cert = " + c + prefijo + "tsa.pem\ncerts = " + c + prefijo + "tsa.pem\n" +
         "signer_key = " + c + prefijo + "tsa.key\nsigner_digest = sha256\n" +
         "default_policy = 1.2.3.4.1\nother_policies = 1.2.3.4.2\ndigests = " + resumenes +
         "\naccuracy = secs:1\nordering = yes\ntsa_name = " + (conNombre ? "yes" : "no") +
         "\ness_cert_id_chain = no\n" +
         "ess_cert_id_alg = sha256\n\n";
}

}  // namespace

TCertificadosTsa::TCertificadosTsa() {
  const std::string& c = carpeta_.Ruta();
  EscribirArchivo(c + "tsa.ext",
                  "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=critical,timeStamping\n");
  CrearAutoridad(c, "", "Prueba");
  CrearAutoridad(c, "otra", "Otra");
  EscribirArchivo(c + "ts.cnf", Seccion(c, "bien", "", "sha256, sha512") +
                                    Seccion(c, "noconfiable", "otra", "sha256") +
                                    Seccion(c, "rechazo", "", "sha1") +
                                    Seccion(c, "sinnombre", "", "sha512", false));
}

TTsaPrueba::TTsaPrueba(const TCertificadosTsa& certificados)
    : servidor_(FID_TSA_PRUEBA, {"--config", QString::fromStdString(certificados.Config())},
                "La autoridad de prueba") {}
