// Certificates signed with the station group's key and stamped by a time-stamping authority of
// the test's own, each checked with the openssl command line as an advertiser would, and by
// `verificar`; without a key, the certificate of before to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "TestSupport.h"
#include "TsaPrueba.h"
#include "app/ConstanciaCsv.h"
#include "app/FidentesCli.h"
#include "app/FidentesConstancia.h"
#include "app/FirmaDeConstancia.h"
#include "app/VerificarConstancia.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;
using fid::app::CargarFirmante;
using fid::app::TFirmaHecha;
using fid::app::TFirmante;

namespace {

struct TCli {
  int estado;
  std::string salida, errores;
};

TCli Cli(const std::vector<std::string>& args) {
  std::ostringstream salida, errores;
  TCli r;
  r.estado = EjecutarLineaDeComandos(args, salida, errores);
  r.salida = salida.str();
  r.errores = errores.str();
  return r;
}

std::string OpensslSalida(const std::string& args, int* rc = nullptr) {
  std::string salida;
  const int r = Ejecutar("openssl " + args + " 2>&1", &salida);
  if (rc) *rc = r;
  return salida;
}

// One proof, as a batch leaves it.
TConstancia Lote(const TCarpetaTemporal& t) {
  TConstancia c;
  c.estacion = "Radio 98.5 FM";
  c.desde = c.hasta = EncodeDate(2024, 3, 15);
  c.generada = EncodeDateTime(2026, 12, 16, 9, 30, 5);
  TFilaConstancia f;
  f.fecha = EncodeDateTime(2024, 3, 15, 10, 0, 0);
  f.descripcion = "Refrescos";
  f.archivo = "Radio 98.5 FM_20240315_100000.m4a";
  EscribirArchivo(t / f.archivo, "un fidente");
  f.sha256 = fid::app::Sha256DeArchivo(t / f.archivo);
  f.resultado = "OK";
  c.filas.push_back(f);
  return c;
}

}  // namespace

class FirmaDeConstancia : public ConAutoridadDeSellado {
 protected:
  void SetUp() override {
    const TCli r = Cli({"firma", "crear"});
    ASSERT_EQ(r.estado, 0) << r.errores;
    huella_ = r.salida.substr(r.salida.find("Huella: ") + 8);
    huella_.pop_back();
    clave_ = fid::app::CarpetaDeLaClave() + "/firma.key";
    publica_ = fid::app::CarpetaDeLaClave() + "/firma.pub";
    Ini().WriteString("FIRMA", "CertificadosSello", certificados_->CA());
    Autoridad(tsa_->Url("/bien"));
  }
  void TearDown() override {
    fs::remove(RutaIniDelPrograma());
    for (const auto& e : fs::directory_iterator(fid::app::CarpetaDeLaClave()))
      if (e.path().filename().string().rfind("firma.", 0) == 0) fs::remove(e.path());
  }
  static TIniFile Ini() { return TIniFile(RutaIniDelPrograma()); }
  static void Autoridad(const std::string& url) { Ini().WriteString("FIRMA", "ServidorSello", url); }

  // The certificate of Lote(t), signed (and stamped) as the batch writes it.
  std::string Escribir(const TCarpetaTemporal& t, TFirmaHecha& firma,
                       std::vector<std::string>& archivos) {
    TFirmante firmante;
    std::string error;
    EXPECT_TRUE(CargarFirmante(firmante, error)) << error;
    EXPECT_TRUE(EscribirConstancia(Lote(t), t.Ruta(), archivos, error, [](int, int) {},
                                   &firmante, &firma))
        << error;
    return archivos.empty() ? "" : archivos[0];
  }
  std::string PkeyutlVerify(const std::string& csv, int* rc) {
    return OpensslSalida("pkeyutl -verify -pubin -inkey " + Citar(publica_) + " -rawin -in " +
                             Citar(csv) + " -sigfile " + Citar(csv + ".sig"),
                         rc);
  }

  std::string huella_, clave_, publica_;
};

// Signed and stamped: openssl alone accepts both, `verificar` reports both (with the station's
// settings, and with only the published key and the authority's CA), the PDF names the key
// and the stamp.
TEST_F(FirmaDeConstancia, FirmadaYSelladaSeCompruebaConOpenssl) {
  TCarpetaTemporal t;
  TFirmaHecha firma;
  std::vector<std::string> archivos;
  const std::string csv = Escribir(t, firma, archivos);
  ASSERT_EQ(archivos, (std::vector<std::string>{csv, csv.substr(0, csv.size() - 4) + ".pdf",
                                                csv + ".sig", csv + ".tsr"}));
  EXPECT_EQ(fs::file_size(csv + ".sig"), 64u);
  const std::vector<std::string> lineas = firma.Lineas();
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[0], "Firmada con la clave " + huella_);
  EXPECT_TRUE(lineas[1].starts_with("Sello de tiempo: 20") && lineas[1].ends_with(" TSA)"))
      << lineas[1];

  int rc = -1;
  EXPECT_NE(PkeyutlVerify(csv, &rc).find("Signature Verified Successfully"), std::string::npos);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(OpensslSalida("ts -verify -data " + Citar(csv) + " -in " + Citar(csv + ".tsr") +
                          " -CAfile " + Citar(certificados_->CA()))
                .find("Verification: OK"),
            std::string::npos);
  std::string pdf;
  Ejecutar("pdftotext -layout " + Citar(archivos[1]) + " -", &pdf);
  EXPECT_NE(pdf.find("Firmada con la clave " + huella_), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("openssl pkeyutl -verify"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Sello de tiempo:"), std::string::npos) << pdf;

  TCli v = Cli({"verificar", csv});
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
  EXPECT_NE(v.salida.find("Firma: válida (clave " + huella_ + ")\n"), std::string::npos)
      << v.salida;
  EXPECT_NE(v.salida.find("Sello de tiempo: válido, 20"), std::string::npos) << v.salida;

  // The advertiser's check: the published key and the authority's CA, nothing of the
  // station's settings.
  TCarpetaTemporal anunciante;
  fs::copy_file(publica_, anunciante / "firma.pub");
  TearDown();
  v = Cli({"verificar", csv});
  EXPECT_EQ(v.estado, 1) << v.salida;  // the test's CA is in no system store
  EXPECT_NE(v.salida.find("Sello de tiempo: NO VÁLIDO: la firma del sello no se verifica"),
            std::string::npos);
  EXPECT_NE(v.salida.find("Firma: sin comprobar: no hay clave pública; indíquela con "
                          "--clave-publica RUTA\n"),
            std::string::npos)
      << v.salida;
  v = Cli({"verificar", csv, "--ca-sello", certificados_->CA(), "--clave-publica",
           anunciante / "firma.pub", "--exigir-firma"});
  EXPECT_EQ(v.estado, 0) << v.salida;
  EXPECT_NE(v.salida.find("Firma: válida (clave " + huella_ + ")\n"), std::string::npos)
      << v.salida;
  EXPECT_NE(v.salida.find("Sello de tiempo: válido, 20"), std::string::npos) << v.salida;
}

// The byte changed, checked with the key that signed it: openssl and `verificar` refuse.
TEST_F(FirmaDeConstancia, UnByteCambiadoNoPasa) {
  TCarpetaTemporal t;
  TFirmaHecha firma;
  std::vector<std::string> archivos;
  const std::string csv = Escribir(t, firma, archivos);
  std::string bytes = LeerArchivo(csv);
  bytes[bytes.find("Refrescos") + 8] = 'z';
  EscribirArchivo(csv, bytes);
  int rc = 0;
  EXPECT_EQ(PkeyutlVerify(csv, &rc).find("Signature Verified Successfully"), std::string::npos);
  EXPECT_NE(rc, 0);
  const TCli v = Cli({"verificar", csv});
  EXPECT_EQ(v.estado, 1);
  EXPECT_NE(v.salida.find("Firma: NO VÁLIDA: la firma no corresponde"), std::string::npos)
      << v.salida;
}

// Without a key: no .sig, the CSV's bytes of before, `verificar` says what it always said.
TEST_F(FirmaDeConstancia, SinClaveNadaCambia) {
  TearDown();
  TCarpetaTemporal t;
  TFirmaHecha firma;
  std::vector<std::string> archivos;
  const std::string csv = Escribir(t, firma, archivos);
  EXPECT_EQ(archivos.size(), 2u);
  EXPECT_TRUE(firma.Lineas().empty());
  EXPECT_EQ(LeerArchivo(csv), fid::app::CsvDeConstancia(Lote(t)));
  const TCli v = Cli({"verificar", csv});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.salida, "OK\tRadio 98.5 FM_20240315_100000.m4a\n");
  EXPECT_EQ(Cli({"verificar", csv, "--exigir-firma"}).estado, 1);
}

// A key others can read is refused before anything is signed, with the chmod that mends it.
TEST_F(FirmaDeConstancia, ClaveLegiblePorOtrosRechazada) {
  ASSERT_EQ(chmod(clave_.c_str(), 0644), 0);
  TFirmante firmante;
  std::string error;
  EXPECT_FALSE(CargarFirmante(firmante, error));
  EXPECT_NE(error.find("chmod 600 " + clave_), std::string::npos) << error;
}

// An authority that is down, or a reply that fails a check: the certificate stands, signed,
// without .tsr, and says why; `fidentes sellar` adds the stamp once the authority answers.
TEST_F(FirmaDeConstancia, SinSelloHastaSellar) {
  TCertificadosTsa otra;  // its own CA: the stamps of /bien are not under it
  TTsaPrueba caida(*certificados_);
  const std::string urlCaida = caida.Url("/bien");
  caida.Detener();
  const struct {
    std::string url;
    std::string motivo;
  } casos[] = {
      {urlCaida, "no responde"},
      {tsa_->Url("/otro"), "el sello es de otro documento"},
      {tsa_->Url("/nonce"), "el nonce de la respuesta no es el pedido"},
      {tsa_->Url("/noconfiable"), "no se verifica con las autoridades de confianza"},
      {tsa_->Url("/rechazo"), "la autoridad de sellado rechazó la petición"},
  };
  for (const auto& caso : casos) {
    Autoridad(caso.url);
    TCarpetaTemporal t;
    TFirmaHecha firma;
    std::vector<std::string> archivos;
    const std::string csv = Escribir(t, firma, archivos);
    EXPECT_EQ(archivos.size(), 3u) << caso.url;
    EXPECT_FALSE(fs::exists(csv + ".tsr"));
    const std::vector<std::string> lineas = firma.Lineas();
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_TRUE(lineas[1].starts_with("Sin sello de tiempo: ")) << lineas[1];
    EXPECT_NE(lineas[1].find(caso.motivo), std::string::npos) << lineas[1];
    EXPECT_TRUE(lineas[1].ends_with(". Se pedirá de nuevo con 'fidentes sellar'.")) << lineas[1];
    if (caso.url != urlCaida) continue;

    Autoridad(tsa_->Url("/bien"));
    TCli s = Cli({"sellar", t.Ruta()});
    EXPECT_EQ(s.estado, 0) << s.salida << s.errores;
    EXPECT_TRUE(s.salida.starts_with("Sellada: " + csv + ", 20")) << s.salida;
    EXPECT_NE(OpensslSalida("ts -verify -data " + Citar(csv) + " -in " + Citar(csv + ".tsr") +
                            " -CAfile " + Citar(certificados_->CA()))
                  .find("Verification: OK"),
              std::string::npos);
    s = Cli({"sellar", csv});  // nothing left to stamp
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.salida, "No hay constancias firmadas sin sello de tiempo en " + csv + "\n");
  }
}

// Signatures and stamps that are not what they should be, each with its cause, never a crash.
TEST_F(FirmaDeConstancia, VerificarFirmasYSellosMalos) {
  TCarpetaTemporal otraClave;
  Ejecutar("openssl genpkey -algorithm ed25519 -out " + Citar(otraClave / "k") +
           " && openssl pkey -in " + Citar(otraClave / "k") + " -pubout -out " +
           Citar(otraClave / "k.pub"));
  const struct {
    const char* nombre;
    std::vector<std::string> opciones;
    std::function<void(const std::string& csv)> danar;
    std::string linea;
  } casos[] = {
      {"otra clave", {"--clave-publica", otraClave / "k.pub"}, [](const std::string&) {},
       "Firma: NO VÁLIDA: la firma no corresponde"},
      {"firma de 10 bytes", {}, [](const std::string& csv) { EscribirArchivo(csv + ".sig", "0123456789"); },
       "Firma: NO VÁLIDA: la firma mide 10 bytes"},
      {"sello de bytes al azar", {}, [](const std::string& csv) {
         EscribirArchivo(csv + ".tsr", std::string("\x30\x82\x7f\x01 basura \x02\x01", 14));
       },
       "Sello de tiempo: NO VÁLIDO: "},
  };
  for (const auto& caso : casos) {
    TCarpetaTemporal t;
    TFirmaHecha firma;
    std::vector<std::string> archivos;
    const std::string csv = Escribir(t, firma, archivos);
    caso.danar(csv);
    std::vector<std::string> args{"verificar", csv};
    args.insert(args.end(), caso.opciones.begin(), caso.opciones.end());
    const TCli v = Cli(args);
    EXPECT_EQ(v.estado, 1) << caso.nombre << "\n" << v.salida;
    EXPECT_NE(v.salida.find(caso.linea), std::string::npos) << caso.nombre << "\n" << v.salida;
  }
}
