// The certificate of a batch: the CSV read back, the PDF read back with pdftotext, and the
// check of the proofs it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "app/FidentesConstancia.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

std::string Sha256sum(const std::string& ruta) {
  std::string salida;
  Ejecutar("sha256sum " + Citar(ruta), &salida);
  return salida.substr(0, 64);
}

// Two proofs written and one row that failed, as a batch leaves them.
TConstancia Lote(const TCarpetaTemporal& t) {
  TConstancia c;
  c.estacion = "Radio 98.5 FM";
  c.desde = EncodeDate(2024, 3, 15);
  c.hasta = EncodeDate(2024, 3, 16);
  c.margen = 5;
  c.generada = EncodeDateTime(2026, 12, 16, 9, 30, 5);
  const char* nombres[] = {"Radio 98.5 FM_20240315_100000.m4a",
                           "Radio 98.5 FM_20240315_100200.m4a"};
  EscribirArchivo(t / nombres[0], "primer fidente");
  EscribirArchivo(t / nombres[1], "segundo fidente");
  for (int i = 0; i < 2; ++i) {
    TFilaConstancia f;
    f.fecha = EncodeDateTime(2024, 3, 15, 10, 2 * i, 0);
    f.clave = "COCA";
    f.descripcion = i == 0 ? "Refrescos \"La Güera\", S.A." : "=HYPERLINK(\"x\")";
    f.titulo = "Spot " + std::to_string(i);
    f.tieneDuracion = true;
    f.durAire = 30.2 / 86400.0;
    f.archivo = nombres[i];
    f.duracionReal = 41.0;
    f.sha256 = Sha256DeArchivo(t / nombres[i]);
    f.resultado = "OK";
    c.filas.push_back(f);
  }
  TFilaConstancia falla;
  falla.fecha = EncodeDateTime(2024, 3, 15, 23, 59, 50);
  falla.clave = "PEPSI";
  falla.descripcion = "Bebidas";
  falla.resultado =
      "Ocurrió un error al generar el archivo: x.m4a\r\n  La grabación tiene 9.7 de 20 "
      "segundos pedidos.";
  c.filas.push_back(falla);
  return c;
}

}  // namespace

TEST(Constancia, CsvYPdfLegiblesYFidentesVerificables) {
  TCarpetaTemporal t;
  const TConstancia c = Lote(t);
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error)) << error;
  const std::string base = t / "Constancia_Radio 98.5 FM_20261216_093005";
  EXPECT_EQ(archivos, (std::vector<std::string>{base + ".csv", base + ".pdf"}));
  for (const auto& e : fs::directory_iterator(t.Ruta()))  // no temporary file left behind
    EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();

  // The CSV: a byte-order mark, the header line, one line per row in batch order, the hashes
  // that sha256sum gives, the failing row's text whole, and formulas kept as text.
  const std::string csv = LeerArchivo(base + ".csv");
  ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(csv.substr(3, csv.find("\r\n") - 3),
            "Fecha y hora,Clave,Descripción,Título,Duración al aire (s),Archivo,Duración del "
            "fidente (s),SHA-256,Resultado");
  EXPECT_NE(csv.find("15/03/2024 10:00:00,COCA,\"Refrescos \"\"La Güera\"\", S.A.\",Spot 0,30.20,"
                     "Radio 98.5 FM_20240315_100000.m4a,41.00," +
                     Sha256sum(t / "Radio 98.5 FM_20240315_100000.m4a") + ",OK\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos);
  EXPECT_NE(csv.find("15/03/2024 23:59:50,PEPSI,Bebidas,,,,,,\"Ocurrió un error al generar el "
                     "archivo: x.m4a\r\n  La grabación tiene 9.7 de 20 segundos pedidos.\"\r\n"),
            std::string::npos);
  for (const char* linea :
       {"Estación,Radio 98.5 FM\r\n", "Días,15/03/2024 al 16/03/2024\r\n",
        "Margen (segundos),5\r\n", "Generada,16/12/2026 09:30:05\r\n", "Estado,Completa\r\n",
        "Fidentes generados,2\r\n", "Filas con error,1\r\n", "'=HYPERLINK(\"\"x\"\")\",1\r\n"})
    EXPECT_NE(csv.find(linea), std::string::npos) << linea;
  EXPECT_NE(csv.find("Programa," + NombreDelProducto() + " " + VersionDelPrograma()),
            std::string::npos);

  // The PDF, read back as a person would.
  std::string texto;
  ASSERT_EQ(Ejecutar("pdftotext -layout " + Citar(base + ".pdf") + " -", &texto), 0);
  for (const char* parte : {"Constancia de transmisión", "Radio 98.5 FM", "PEPSI",
                            "Fidentes generados: 2", "Filas con error: 1", "Página 1 de 1"})
    EXPECT_NE(texto.find(parte), std::string::npos) << parte << "\n" << texto;

  // The check: every written proof OK, then one byte changed, then one proof gone.
  std::vector<TVerificacionFidente> v;
  ASSERT_TRUE(VerificarConstancia(base + ".csv", v, error)) << error;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].estado, "OK");
  EXPECT_EQ(v[1].estado, "OK");
  EscribirArchivo(t / "Radio 98.5 FM_20240315_100000.m4a", "primer fidentE");
  fs::remove(t / "Radio 98.5 FM_20240315_100200.m4a");
  ASSERT_TRUE(VerificarConstancia(base + ".csv", v, error));
  EXPECT_EQ(v[0].estado, "modificado");
  EXPECT_EQ(v[1].estado, "falta");
}

TEST(Constancia, MuchasFilasPaginanYUnArchivoAjenoNoEsConstancia) {
  TCarpetaTemporal t;
  TConstancia c = Lote(t);
  c.cancelada = true;
  for (int i = 0; i < 120; ++i) c.filas.push_back(c.filas[i % 3]);
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error)) << error;
  std::string texto;
  ASSERT_EQ(Ejecutar("pdftotext -layout " + Citar(archivos[1]) + " -", &texto), 0);
  EXPECT_NE(texto.find("Página 2 de "), std::string::npos);  // more than one page
  EXPECT_NE(texto.find("Cancelada"), std::string::npos);

  std::vector<TVerificacionFidente> v;
  EscribirArchivo(t / "otro.csv", "a,b\r\n1,2\r\n");
  EXPECT_FALSE(VerificarConstancia(t / "otro.csv", v, error));
  EXPECT_EQ(error, "El archivo " + (t / "otro.csv") + " no es una constancia de fidentes.");
  EXPECT_FALSE(VerificarConstancia(t / "no existe.csv", v, error));

  // A folder that cannot take the files: an error, and nothing half written.
  EXPECT_FALSE(EscribirConstancia(c, t / "no existe", archivos, error));
  EXPECT_NE(error.find("No se pudo escribir el archivo"), std::string::npos) << error;
  EXPECT_TRUE(archivos.empty());
}
