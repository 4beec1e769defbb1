// The signing keys and signatures, checked against the openssl command line both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "TestSupport.h"
#include "firma/Claves.h"
#include "firma/Firmas.h"

namespace fs = std::filesystem;
using namespace fid::firma;

namespace {

// Returns only the permission bits; 07777 masks off the file-type bits. It returns 0 if stat
// fails, and none of the expected modes is 0.
unsigned Modo(const std::string& ruta) {
  struct stat st {};
  return stat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// If rc is given, the caller judges the exit status. Otherwise a non-zero status is recorded as a
// test failure, but the output is still returned. stderr is merged in so openssl's message shows.
std::string Openssl(const std::string& args, int* rc = nullptr) {
  std::string salida;
  const int r = Ejecutar("openssl " + args + " 2>&1", &salida);
  if (rc != nullptr)
    *rc = r;
  else if (r != 0)
    ADD_FAILURE() << "openssl " << args << ": " << salida;
  return salida;
}

// Runs f and returns the text of the EFirma it throws, or '(sin error)' if it throws nothing.
// Exceptions of other types propagate out.
std::string Mensaje(const std::function<void()>& f) {
  try {
    f();
  } catch (const EFirma& e) {
    return e.what();
  }
  return "(sin error)";
}

}  // namespace

// A new pair in a folder that did not exist: the modes, the fingerprint as openssl computes
// it, and signatures openssl accepts until one byte of the file changes.
TEST(Claves, ParCreadoYComprobadoConOpenssl) {
  TCarpetaTemporal t;
  const std::string carpeta = t / "config/fidentes";
  const std::string privada = carpeta + "/firma.key", publica = carpeta + "/firma.pub";
  // Neither t/config nor t/config/fidentes exists yet, so CrearClave has to create the missing
  // parents. false means an existing pair is not replaced.
  const std::string huella = CrearClave(carpeta, false);
  EXPECT_EQ(Modo(carpeta), 0700u);
  EXPECT_EQ(Modo(privada), 0600u);
  EXPECT_EQ(Modo(publica), 0644u);
  EXPECT_EQ(Contenido(carpeta), (std::vector<std::string>{"firma.key", "firma.pub"}));

  // openssl hashes the DER public key with SHA-256 and base64-encodes it on one line. The trailing
  // '=' padding is trimmed, since the fingerprint is unpadded base64 after 'SHA256:'.
  std::string b64 = Openssl("pkey -pubin -in " + Citar(publica) +
                            " -outform DER | openssl dgst -sha256 -binary | openssl base64 -A");
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  EXPECT_EQ(huella, "SHA256:" + b64);
  const TClave clave = CargarClavePrivada(privada);
  EXPECT_EQ(Huella(clave), huella);
  EXPECT_EQ(Huella(CargarClavePublica(publica)), huella);
  EXPECT_EQ(ClavePublicaPem(clave), LeerArchivo(publica));
  EXPECT_FALSE(clave.Publica().Privada());

  const std::string csv = t / "constancia.csv";
  EscribirArchivo(csv, "Estacion,Fecha\r\nXEW,2024-05-01\r\n");
  const std::string firma = FirmarArchivo(csv, clave);
  ASSERT_EQ(firma.size(), kLargoFirma);
  EscribirArchivo(csv + ".sig", firma);
  // -rawin makes pkeyutl work on the file bytes themselves with no separate digest step, as
  // Ed25519 signing does. It reads the raw signature from the .sig file.
  const std::string verificar = "pkeyutl -verify -pubin -inkey " + Citar(publica) + " -rawin -in " +
                                Citar(csv) + " -sigfile " + Citar(csv + ".sig");
  EXPECT_NE(Openssl(verificar).find("Signature Verified Successfully"), std::string::npos);
  EXPECT_TRUE(VerificarFirmaDeArchivo(csv, CargarClavePublica(publica)).valida);

  // Same length, one character different: the day 01 becomes 02.
  EscribirArchivo(csv, "Estacion,Fecha\r\nXEW,2024-05-02\r\n");
  int rc = 0;
  const std::string salida = Openssl(verificar, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(salida.find("Signature Verified Successfully"), std::string::npos) << salida;
  // Passing the private TClave verifies the same way as passing its public key.
  const TVerificacion v = VerificarFirmaDeArchivo(csv, clave);
  EXPECT_FALSE(v.valida);
  EXPECT_NE(v.motivo.find("la firma no corresponde al contenido del archivo"), std::string::npos)
      << v.motivo;

  // The other way: a key and a signature made by openssl.
  const std::string suya = t / "suya.key";
  Openssl("genpkey -algorithm ed25519 -out " + Citar(suya));
  // The mode is set to 0600 because CargarClavePrivada rejects a private key that other users can
  // read, as ClavesRechazadasConSuMotivo shows.
  chmod(suya.c_str(), 0600);
  Openssl("pkeyutl -sign -inkey " + Citar(suya) + " -rawin -in " + Citar(csv) + " -out " +
          Citar(csv + ".sig"));
  EXPECT_TRUE(VerificarFirmaDeArchivo(csv, CargarClavePrivada(suya).Publica()).valida);
  // The pair made by CrearClave is a different key, so openssl's signature fails under it.
  EXPECT_FALSE(VerificarFirmaDeArchivo(csv, clave).valida);
}

// An existing pair is never overwritten unless asked; when asked, it is kept with the time.
TEST(Claves, ElParAnteriorSeConserva) {
  TCarpetaTemporal t;
  const std::string carpeta = t / "fid";
  const std::string primera = CrearClave(carpeta, false);
  const std::string privada = LeerArchivo(carpeta + "/firma.key");
  const std::string publica = LeerArchivo(carpeta + "/firma.pub");
  // A second CrearClave without replacement throws and leaves both files as they were.
  EXPECT_EQ(Mensaje([&] { CrearClave(carpeta, false); }),
            "Ya existe una clave de firma en " + carpeta +
                "; no se reemplaza sin pedirlo expresamente");
  EXPECT_EQ(LeerArchivo(carpeta + "/firma.key"), privada);
  EXPECT_EQ(Contenido(carpeta).size(), 2u);

  const std::string segunda = CrearClave(carpeta, true);
  EXPECT_NE(segunda, primera);
  const std::vector<std::string> nombres = Contenido(carpeta);
  // Indexes 1 and 3 assume Contenido returns the names sorted: firma.key, firma.key.<stamp>,
  // firma.pub, firma.pub.<stamp>.
  ASSERT_EQ(nombres.size(), 4u);
  std::smatch m;
  // The suffix of the kept copy is eight digits, an underscore and six digits. The public copy
  // must carry the same suffix, so the old pair stays matched.
  ASSERT_TRUE(std::regex_match(nombres[1], m, std::regex(R"(firma\.key\.(\d{8}_\d{6}))")))
      << nombres[1];
  EXPECT_EQ(nombres[3], "firma.pub." + m[1].str());
  EXPECT_EQ(LeerArchivo(carpeta + "/" + nombres[1]), privada);
  EXPECT_EQ(LeerArchivo(carpeta + "/" + nombres[3]), publica);
  // The kept private key still has mode 0600.
  EXPECT_EQ(Modo(carpeta + "/" + nombres[1]), 0600u);
  EXPECT_EQ(Huella(CargarClavePrivada(carpeta + "/firma.key")), segunda);
}

TEST(Claves, ClavesRechazadasConSuMotivo) {
  TCarpetaTemporal t;
  CrearClave(t / "par", false);
  const std::string buena = LeerArchivo(t / "par/firma.key");
  const std::string r = t / "clave.pem";
  const std::string q = Citar(r);
  // Each case starts with no file at r, lets preparar write it, then applies modo. A modo of 0
  // means no chmod, so the file keeps whatever mode it was written with.
  const struct {
    const char* caso;
    std::function<void()> preparar;
    unsigned modo;
    std::string mensaje;  // the whole text, or its beginning when it ends with ": "
  } casos[] = {
      {"falta", [] {}, 0, "No existe la clave privada " + r},
      {"legible", [&] { EscribirArchivo(r, buena); }, 0644,
       "La clave privada " + r + " es legible por otros usuarios; corríjalo con: chmod 600 " + r},
      {"no PEM", [&] { EscribirArchivo(r, "hola\n"); }, 0600,
       "La clave privada " + r + " no es una clave privada PEM: "},
      {"pública", [&] { EscribirArchivo(r, LeerArchivo(t / "par/firma.pub")); }, 0600,
       "La clave privada " + r + " es una clave pública, no la privada"},
      {"RSA", [&] { Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q); },
       0600, "La clave privada " + r + " no es Ed25519 sino RSA"},
      {"cifrada",
       [&] { Openssl("genpkey -algorithm ed25519 -aes-256-cbc -pass pass:x -out " + q); }, 0600,
       "La clave privada " + r + " está protegida con contraseña; el programa firma sin pedirla"},
  };
  for (const auto& c : casos) {
    fs::remove(r);
    c.preparar();
    if (c.modo != 0) chmod(r.c_str(), c.modo);
    const std::string m = Mensaje([&] { CargarClavePrivada(r); });
    // A message ending in ': ' is a prefix that the key parser's own cause follows. Only the
    // prefix and a non-empty tail are required.
    if (c.mensaje.ends_with(": "))
      EXPECT_TRUE(m.starts_with(c.mensaje) && m.size() > c.mensaje.size()) << c.caso << ": " << m;
    else
      EXPECT_EQ(m, c.mensaje) << c.caso;
  }
  // The reverse mistake: a private key file given where a public key is expected.
  EXPECT_EQ(Mensaje([&] { CargarClavePublica(t / "par/firma.key"); }),
            "La clave pública " + t / "par/firma.key" + " es una clave privada, no la pública");
}

// Whatever bytes come as a signature, the answer is "not valid" with its cause.
TEST(Firmas, FirmasQueNoSonValidas) {
  TCarpetaTemporal t;
  CrearClave(t / "a", false);
  CrearClave(t / "b", false);
  const TClave a = CargarClavePrivada(t / "a/firma.key");
  const TClave otra = CargarClavePrivada(t / "b/firma.key");
  const std::string datos = "Estacion,Fecha\r\n";
  const std::string noCorresponde = "la firma no corresponde al contenido del archivo";
  // Lengths 0, 10 and 65 are rejected by size alone. 64 bytes of 0xff, and a valid signature made
  // under another key, have the right size and fail the signature check itself.
  const struct {
    std::string firma;
    std::string motivo;
  } casos[] = {
      {"", "la firma mide 0 bytes; una firma Ed25519 mide 64"},
      {std::string(10, 'x'), "la firma mide 10 bytes; una firma Ed25519 mide 64"},
      {Firmar(datos, a) + "x", "la firma mide 65 bytes; una firma Ed25519 mide 64"},
      {std::string(64, '\xff'), noCorresponde},
      {Firmar(datos, otra), noCorresponde},
  };
  for (const auto& c : casos) {
    const TVerificacion v = VerificarFirma(datos, c.firma, a.Publica());
    EXPECT_FALSE(v.valida) << c.motivo;
    // starts_with allows the motive to carry more text after the stated cause.
    EXPECT_TRUE(v.motivo.starts_with(c.motivo)) << v.motivo;
  }
  EXPECT_TRUE(VerificarFirma(datos, Firmar(datos, a), a.Publica()).valida);
  // A missing file is reported through motivo rather than as an exception.
  const TVerificacion sinArchivo = VerificarFirmaDeArchivo(t / "nada.csv", a);
  EXPECT_EQ(sinArchivo.motivo, "no se puede leer " + t / "nada.csv" + ": no existe");
}
