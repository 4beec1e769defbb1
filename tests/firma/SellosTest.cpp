// Time stamps from a real local authority: certificates made with openssl for the test, and
// tsa_prueba.py answering each request with `openssl ts -reply`.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <stdexcept>

#include "TestSupport.h"
#include "TsaPrueba.h"
#include "firma/Sellos.h"

using namespace fid::firma;

namespace {

// Seconds between a stamp's time ("AAAA-MM-DD HH:MM:SS", UTC) and now.
long SegundosDesde(const std::string& hora) {
  std::tm t{};
  if (strptime(hora.c_str(), "%Y-%m-%d %H:%M:%S", &t) == nullptr) return 1000000;
  return std::labs(static_cast<long>(std::time(nullptr) - timegm(&t)));
}

}  // namespace

class Sellos : public ConAutoridadDeSellado {};

// Each answer of the authority, accepted only when granted, for our bytes and nonce, and
// signed under the trusted authority; a granted one is what `openssl ts -verify` accepts.
TEST_F(Sellos, RespuestasDeLaAutoridad) {
  TCarpetaTemporal t;
  const std::string csv = t / "constancia.csv";
  EscribirArchivo(csv, "Estacion,Fecha\r\nXEW,2024-05-01\r\n");
  TTsaPrueba parada(*certificados_);
  parada.Detener();
  const struct {
    std::string url;
    std::string motivo;  // its beginning; empty: granted
  } casos[] = {
      {tsa_->Url("/bien"), ""},
      {tsa_->Url("/otro"), "el sello es de otro documento"},
      {tsa_->Url("/nonce"), "el nonce de la respuesta no es el pedido"},
      {tsa_->Url("/noconfiable"),
       "la firma del sello no se verifica con las autoridades de confianza: "},
      {tsa_->Url("/rechazo"),
       "la autoridad de sellado rechazó la petición: rechazada (el algoritmo de resumen no se "
       "admite): "},
      {tsa_->Url("/ninguna"),
       "la autoridad de sellado " + tsa_->Url("/ninguna") + " respondió con un error: HTTP/1.0 404"},
      {parada.Url("/bien"),
       "la autoridad de sellado " + parada.Url("/bien") + " no responde: CURLE_COULDNT_CONNECT: "},
  };
  for (const auto& c : casos) {
    TOpcionesSello o;
    o.url = c.url;
    o.archivoCA = certificados_->CA();
    const TResultadoSello r = PedirSelloDeArchivo(csv, o);
    EXPECT_EQ(r.valido, c.motivo.empty()) << c.url << ": " << r.motivo;
    EXPECT_TRUE(r.motivo.starts_with(c.motivo)) << c.url << ": " << r.motivo;
    if (!r.valido) continue;
    EXPECT_LT(SegundosDesde(r.sello.hora), 120) << r.sello.hora;
    EXPECT_EQ(r.sello.autoridad, "O=Fidentes Prueba, CN=Prueba TSA");
    EscribirArchivo(csv + ".tsr", r.sello.respuesta);
    std::string salida;
    Ejecutar("openssl ts -verify -data " + Citar(csv) + " -in " + Citar(csv + ".tsr") +
                 " -CAfile " + Citar(certificados_->CA()) + " 2>&1",
             &salida);
    EXPECT_NE(salida.find("Verification: OK"), std::string::npos) << salida;
    const TResultadoSello guardado = VerificarSelloDeArchivo(csv, certificados_->CA());
    EXPECT_TRUE(guardado.valido) << guardado.motivo;
    EXPECT_EQ(guardado.sello.hora, r.sello.hora);
    EXPECT_EQ(guardado.sello.autoridad, r.sello.autoridad);
  }
}

// A kept reply (made here by openssl itself, without the TSA's name: the signer's is taken)
// checked against data and authorities; whatever
// bytes come as the reply, the answer is "not valid" with its cause.
TEST_F(Sellos, SellosGuardados) {
  TCarpetaTemporal t;
  const std::string csv = t / "c.csv";
  EscribirArchivo(csv, "Estacion,Fecha\r\nXEW,2024-05-01\r\n");
  Openssl("ts -query -data c.csv -sha512 -cert -out c.tsq", t.Ruta());
  Openssl("ts -reply -config " + Citar(certificados_->Config()) +
              " -section sinnombre -queryfile c.tsq -out c.csv.tsr",
          t.Ruta());
  const std::string datos = LeerArchivo(csv), sello = LeerArchivo(csv + ".tsr");
  const TResultadoSello bueno = VerificarSello(datos, sello, certificados_->CA());
  EXPECT_TRUE(bueno.valido) << bueno.motivo;
  EXPECT_EQ(bueno.sello.autoridad, "O=Fidentes Prueba, CN=Prueba TSA");

  std::mt19937 azar(7);
  std::string basura(300, '\0');
  for (char& b : basura) b = static_cast<char>(azar());
  const std::string ilegible = "no es una respuesta de sellado de tiempo (RFC 3161) legible: ";
  const std::string sinConfianza =
      "la firma del sello no se verifica con las autoridades de confianza: ";
  const struct {
    const char* caso;
    std::string datos, sello, ca, motivo;
  } casos[] = {
      {"otros datos", datos + " ", sello, certificados_->CA(), "el sello es de otro documento"},
      {"otra autoridad", datos, sello, certificados_->OtraCA(), sinConfianza},
      {"las del sistema", datos, sello, "", sinConfianza},
      {"sin autoridades", datos, sello, t / "nada.pem",
       "no se pueden leer las autoridades de confianza " + t / "nada.pem" + " (no existe)"},
      {"azar", datos, basura, certificados_->CA(), ilegible},
      {"cortado", datos, sello.substr(0, sello.size() / 2), certificados_->CA(), ilegible},
      {"de más", datos, sello + "x", certificados_->CA(),
       "la respuesta tiene datos de más tras el sello"},
      {"vacío", datos, "", certificados_->CA(), "la respuesta está vacía"},
  };
  for (const auto& c : casos) {
    const TResultadoSello r = VerificarSello(c.datos, c.sello, c.ca);
    EXPECT_FALSE(r.valido) << c.caso;
    EXPECT_TRUE(r.motivo.starts_with(c.motivo)) << c.caso << ": " << r.motivo;
    EXPECT_GT(r.motivo.size(), c.motivo.ends_with(": ") ? c.motivo.size() : 0) << c.caso;
  }
  EscribirArchivo(csv + ".tsr", basura);
  const TResultadoSello r = VerificarSelloDeArchivo(csv, certificados_->CA());
  EXPECT_TRUE(r.motivo.starts_with(ilegible)) << r.motivo;
}
