// The certificate of a batch: the CSV read back, the PDF read back with pdftotext, and the
// check of the proofs it names; a certificate that cannot be written whole leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "TestSupport.h"
#include "app/ConstanciaCsv.h"
#include "app/FidentesCli.h"
#include "app/FidentesConstancia.h"
#include "app/VerificarConstancia.h"
#include "common/NvoArchivos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

using fid::app::CsvDeConstancia;
using fid::app::Sha256DeArchivo;
using fid::app::TVerificacionFidente;
using fid::app::VerificarConstancia;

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

const char kBase[] = "Constancia_Radio 98.5 FM_20261216_093005";

// The batch of `Lote` with `n` more rows, the failing one among them every third; each
// written row has its own proof, as a batch writes them.
TConstancia LoteDe(const TCarpetaTemporal& t, int n) {
  TConstancia c = Lote(t);
  for (int i = 0; i < n; ++i) {
    TFilaConstancia f = c.filas[i % 3];
    if (!f.archivo.empty()) {
      f.archivo = "Radio 98.5 FM_20240316_" + std::to_string(100000 + i) + ".m4a";
      EscribirArchivo(t / f.archivo, "fidente " + std::to_string(i));
      f.sha256 = Sha256DeArchivo(t / f.archivo);
    }
    c.filas.push_back(f);
  }
  return c;
}

// The audio check as the batch leaves it in the rows: each state with its figures, and what
// the CSV must show for them (the correction's cell only when the clock was corrected).
struct TFilaComprobada {
  const char* estado;
  double desfase;
  int coincidencia;
  double correccion;
  const char *desfaseCsv, *coincidenciaCsv, *correccionCsv;
};
const TFilaComprobada kComprobadas[] = {
    {"Verificado", 37.41249, 87, 37.4126, "37.412", "87", "37.413"},
    {"Verificado", -0.0004, 95, 0, "0.000", "95", "0.000"},  // never "-0.000"
    {"Verificado", -1.2346, 64, -1.2346, "-1.235", "64", "-1.235"},
    {"No encontrado", 12.5, 12, 37.4, "", "12", "37.400"},  // an offset only when found
    {"Silencio", 0, 0, 37.4, "", "0", "37.400"},
    {"Sin referencia", 3, 0, 37.4, "", "0", "37.400"},
    {"", 0, 0, 0, "", "", "0.000"},  // a row the check did not reach
};
const char kLineaReloj[] =
    "El reloj del grabador difiere en 37.4 s del de la automatización (3 de 5 anuncios "
    "verificados).";

// The rows of `LoteDe` (two proofs, one failure, in turn), one per case of kComprobadas.
TConstancia LoteComprobado(const TCarpetaTemporal& t, bool corregido, const std::string& reloj) {
  const TConstancia base = LoteDe(t, static_cast<int>(std::size(kComprobadas)) - 3);
  TConstancia c = base;
  c.filas.clear();
  c.comprobada = true;
  c.relojCorregido = corregido;
  c.lineaReloj = reloj;
  for (size_t i = 0; i < std::size(kComprobadas); ++i) {
    TFilaConstancia f = base.filas[i];
    f.clave = "K" + std::to_string(i);
    f.comprobacion = kComprobadas[i].estado;
    f.desfase = kComprobadas[i].desfase;
    f.coincidencia = kComprobadas[i].coincidencia;
    f.correccion = corregido ? kComprobadas[i].correccion : 0;
    c.filas.push_back(f);
  }
  return c;
}

// RFC 4180 records of a CSV file, after its byte-order mark.
std::vector<std::vector<std::string>> Registros(const std::string& csv) {
  std::vector<std::vector<std::string>> r(1);
  std::string campo;
  bool comillas = false;
  for (size_t i = csv.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < csv.size(); ++i) {
    const char ch = csv[i];
    if (comillas && ch == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
      campo += ch;
      ++i;
    } else if (ch == '"') {
      comillas = !comillas;
    } else if (!comillas && ch == ',') {
      r.back().push_back(campo);
      campo.clear();
    } else if (!comillas && csv.compare(i, 2, "\r\n") == 0) {
      if (!campo.empty() || !r.back().empty()) r.back().push_back(campo);
      campo.clear();
      r.emplace_back();
      ++i;
    } else {
      campo += ch;
    }
  }
  if (r.back().empty()) r.pop_back();
  return r;
}

const std::vector<std::string> kCabeceraSinComprobacion = {"Fecha y hora",
                                                           "Clave",
                                                           "Descripción",
                                                           "Título",
                                                           "Duración al aire (s)",
                                                           "Archivo",
                                                           "Duración del fidente (s)",
                                                           "SHA-256",
                                                           "Resultado"};

std::string Pdftotext(const std::string& pdf, int pagina = 0) {
  std::string texto;
  const std::string paginas =
      pagina > 0 ? " -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) : "";
  EXPECT_EQ(Ejecutar("pdftotext -layout" + paginas + " " + Citar(pdf) + " -", &texto), 0) << pdf;
  return texto;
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

// A disk that fills up while either file is written, and a folder that takes no files: no
// certificate is reported, its reason is told, and the folder is left as it was (no file cut
// short under the certificate's name, no temporary).
TEST(Constancia, SinEspacioOSinPermisoNoQuedaNada) {
  TCarpetaTemporal t;
  const TConstancia c = LoteDe(t, 600);
  // The sizes the two files take, to fill a disk at the CSV or at the PDF.
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error)) << error;
  const auto csv = fs::file_size(archivos[0]), pdf = fs::file_size(archivos[1]);
  ASSERT_GT(csv, 64u * 1024);
  const int kbHastaElPdf = static_cast<int>((csv + 4095) / 4096 * 4 + 16);
  ASSERT_GT(pdf, 32u * 1024);

  struct TCaso {
    const char* nombre;
    int kb;
    bool soloLectura;
    std::string archivo, motivo;
  } casos[] = {
      {"lleno en el CSV", 64, false, ".csv", " (no hay espacio en el disco)"},
      {"lleno en el PDF", kbHastaElPdf, false, ".pdf", " (no hay espacio en el disco)"},
      {"solo lectura", 64, true, ".csv", " (sin permiso para escribir en la carpeta)"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TDiscoPequeno disco(caso.kb * 1024LL);
    if (!disco.Montado()) GTEST_SKIP() << "Sin disco propio para la prueba: " << disco.Motivo();
    if (caso.soloLectura) disco.SoloLectura();
    int avances = 0;
    EXPECT_FALSE(
        EscribirConstancia(c, disco.Ruta(), archivos, error, [&](int, int) { ++avances; }));
    EXPECT_EQ(error, "No se pudo escribir el archivo " + disco.Ruta() + kBase + caso.archivo +
                         caso.motivo + ". La constancia no se escribió.");
    EXPECT_TRUE(archivos.empty());
    EXPECT_EQ(Contenido(disco.Ruta()), std::vector<std::string>{});
  }
}

// Reasons told without a disk of their own: a name longer than the file system takes, a folder
// that does not exist; and the plain Spanish of the shared reasons.
TEST(Constancia, MotivosDeLasFallas) {
  TCarpetaTemporal t;
  TConstancia c = Lote(t);
  const auto antes = Contenido(t.Ruta());
  c.estacion = std::string(260, 'R');
  std::vector<std::string> archivos;
  std::string error;
  EXPECT_FALSE(EscribirConstancia(c, t.Ruta(), archivos, error));
  EXPECT_EQ(error, "No se pudo escribir el archivo " + t.Ruta() +
                       NombreDeConstancia(c.estacion, c.generada) +
                       ".csv (el nombre del archivo es demasiado largo). La constancia no se "
                       "escribió.");
  EXPECT_TRUE(archivos.empty());
  EXPECT_EQ(Contenido(t.Ruta()), antes);

  c = Lote(t);
  EXPECT_FALSE(EscribirConstancia(c, t / "no existe", archivos, error));
  EXPECT_EQ(error, "No se pudo escribir el archivo " + (t / "no existe/") + kBase +
                       ".csv (la carpeta no existe). La constancia no se escribió.");

  const std::pair<int, const char*> motivos[] = {
      {0, ""},
      {ENOSPC, " (no hay espacio en el disco)"},
      {EACCES, " (sin permiso para escribir en la carpeta)"},
      {EPERM, " (sin permiso para escribir en la carpeta)"},
      {EROFS, " (sin permiso para escribir en la carpeta)"},
      {ENAMETOOLONG, " (el nombre del archivo es demasiado largo)"},
      {ENOENT, " (la carpeta no existe)"},
  };
  for (const auto& [e, texto] : motivos) EXPECT_EQ(MotivoDelSistema(e), texto) << e;
  EXPECT_EQ(MotivoDelSistema(EXDEV).rfind(" (error del sistema " + std::to_string(EXDEV) + ": ", 0),
            0u);
}

// Certificates of the same station and second: each gets a name of its own ("_2", "_3", ...),
// none replaces another, not even one file of a pair left alone, and the paths given are the
// ones written.
TEST(Constancia, NombresQueYaExistenLlevanSufijo) {
  TCarpetaTemporal t;
  const TConstancia c = Lote(t);
  std::vector<std::string> primera, segunda, tercera;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), primera, error)) << error;
  const std::string csv = LeerArchivo(primera[0]), pdf = LeerArchivo(primera[1]);
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), segunda, error)) << error;
  const std::string base = t / kBase;
  EXPECT_EQ(primera, (std::vector<std::string>{base + ".csv", base + ".pdf"}));
  EXPECT_EQ(segunda, (std::vector<std::string>{base + "_2.csv", base + "_2.pdf"}));
  EXPECT_EQ(LeerArchivo(primera[0]), csv);
  EXPECT_EQ(LeerArchivo(primera[1]), pdf);

  // Only the PDF of "_3" is there: the pair goes to "_4", and that PDF stays as it was.
  EscribirArchivo(base + "_3.pdf", "otro");
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), tercera, error)) << error;
  EXPECT_EQ(tercera, (std::vector<std::string>{base + "_4.csv", base + "_4.pdf"}));
  EXPECT_EQ(LeerArchivo(base + "_3.pdf"), "otro");
  EXPECT_FALSE(fs::exists(base + "_3.csv"));
  for (const auto& a : {segunda[0], tercera[0]}) {
    std::vector<TVerificacionFidente> v;
    EXPECT_TRUE(VerificarConstancia(a, v, error)) << error;
    EXPECT_EQ(LeerArchivo(a), csv);
  }
  // Nothing else: the proofs, four pairs less one CSV, no temporary.
  EXPECT_EQ(Contenido(t.Ruta()).size(), 2u + 7u);
}

namespace {

// Every cut of `c`'s CSV at the end of a line refused, and each change of its totals.
void VerificarFormaCortadaOCambiada(
    const TCarpetaTemporal& t, const TConstancia& c, int cortesEsperados,
    const std::vector<std::pair<const char*, const char*>>& cambiosPropios) {
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error)) << error;
  const std::string entera = LeerArchivo(archivos[0]);
  std::vector<TVerificacionFidente> v;
  ASSERT_TRUE(VerificarConstancia(archivos[0], v, error)) << error;
  EXPECT_EQ(v.size(), 4u);

  // Every end of a record after the header line, outside quotes (a row's own line breaks are
  // inside them).
  const std::string cortada = t / "cortada.csv";
  const size_t cabecera = entera.find("\r\n") + 2;
  bool comillas = false;
  int cortes = 0;
  for (size_t i = 0; i + 1 < entera.size(); ++i) {
    if (entera[i] == '"') comillas = !comillas;
    if (comillas || i + 2 <= cabecera || entera.compare(i, 2, "\r\n") != 0) continue;
    const size_t largo = i + 2;
    if (largo == entera.size()) break;
    EscribirArchivo(cortada, entera.substr(0, largo));
    ++cortes;
    SCOPED_TRACE(entera.substr(0, largo));
    EXPECT_FALSE(VerificarConstancia(cortada, v, error));
    EXPECT_EQ(error.rfind("El archivo " + cortada + " está incompleto: ", 0), 0u) << error;
    EXPECT_TRUE(v.empty());
  }
  EXPECT_EQ(cortes, cortesEsperados);
  EscribirArchivo(cortada, entera.substr(0, cabecera));
  EXPECT_FALSE(VerificarConstancia(cortada, v, error));
  EXPECT_EQ(error, "El archivo " + cortada + " está incompleto: le faltan los totales.");

  std::vector<std::pair<const char*, const char*>> cambios = {
      {"Filas con error,2\r\n", "Filas con error,1\r\n"},
      {"Fidentes generados,4\r\n", "Fidentes generados,5\r\n"},
      {"Fidentes por descripción\r\n", "Fidentes por descripción\r\nOtra,1\r\n"}};
  cambios.insert(cambios.end(), cambiosPropios.begin(), cambiosPropios.end());
  for (const auto& [de, a] : cambios) {
    ASSERT_NE(entera.find(de), std::string::npos) << de;
    EscribirArchivo(cortada, ReplaceAll(entera, de, a));
    EXPECT_FALSE(VerificarConstancia(cortada, v, error)) << a;
    const std::string motivo = std::string(a).empty() ? "le faltan los totales."
                                                      : "sus totales no coinciden con sus filas.";
    EXPECT_EQ(error, "El archivo " + cortada + " está incompleto: " + motivo);
  }
}

}  // namespace

// A certificate cut short at the end of any of its lines (a disk that filled up under an older
// version, a copy interrupted) is refused; so are totals that do not agree with the rows. Both
// forms: without the audio check's columns (certificates stored before) and with them.
TEST(Constancia, VerificarRechazaUnaConstanciaIncompleta) {
  const struct {
    const char* nombre;
    bool comprobada;
    int cortes;
    std::vector<std::pair<const char*, const char*>> cambios;
  } formas[] = {
      // after each of the six rows, the blank line and eleven lines of totals
      {"sin comprobación", false, 18, {}},
      // and the check's lines: "Comprobación de audio", the clock's, "Fidentes verificados"
      {"con comprobación",
       true,
       21,
       {{"Fidentes verificados,2\r\n", "Fidentes verificados,1\r\n"},
        {",No encontrado,", ",Verificado,"},
        {"Fidentes verificados,2\r\n", ""}}},
  };
  for (const auto& forma : formas) {
    SCOPED_TRACE(forma.nombre);
    TCarpetaTemporal t;
    TConstancia c = LoteDe(t, 3);
    if (forma.comprobada) {
      c.comprobada = c.relojCorregido = true;
      c.lineaReloj = kLineaReloj;
      for (size_t i = 0; i < c.filas.size(); ++i) {
        c.filas[i].comprobacion = i % 3 == 0 ? "Verificado" : "No encontrado";
        c.filas[i].desfase = 37.4 + 0.01 * static_cast<double>(i);
        c.filas[i].coincidencia = 80;
      }
    }
    VerificarFormaCortadaOCambiada(t, c, forma.cortes, forma.cambios);
  }
}

// The PDF laid out page by page: the column headers on every page of the table, a row taller
// than a page continued on the next ones with all of its text, the totals at the end, "Página
// N de M" on each page, and the progress told up to the end.
TEST(Constancia, PdfPaginaAPaginaConEncabezadosYFilasLargas) {
  TCarpetaTemporal t;
  TConstancia c = LoteDe(t, 200);
  for (size_t i = 0; i < c.filas.size(); ++i) c.filas[i].clave = "K" + std::to_string(1000 + i);
  std::string larga;
  for (int i = 1; i <= 150; ++i)
    larga += (i > 1 ? "\r\n" : "") + std::string("Renglón ") + std::to_string(100 + i);
  c.filas[120].resultado = larga;
  c.filas[120].archivo.clear();
  std::vector<std::pair<int, int>> avance;
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error, [&](int hecho, int total) {
    avance.emplace_back(hecho, total);
  })) << error;
  ASSERT_FALSE(avance.empty());
  EXPECT_EQ(avance.back(), std::make_pair(2 * 203, 2 * 203));
  for (size_t i = 1; i < avance.size(); ++i) EXPECT_LE(avance[i - 1].first, avance[i].first);

  std::string info;
  ASSERT_EQ(Ejecutar("pdfinfo " + Citar(archivos[1]) + " | sed -n 's/^Pages: *//p'", &info), 0);
  const int paginas = std::stoi(info);
  EXPECT_GT(paginas, 8);
  std::string todo;
  size_t siguienteClave = 0;
  for (int p = 1; p <= paginas; ++p) {
    const std::string texto = Pdftotext(archivos[1], p);
    EXPECT_NE(texto.find("Página " + std::to_string(p) + " de " + std::to_string(paginas)),
              std::string::npos)
        << texto;
    if (texto.find("K1") != std::string::npos) {  // a page of rows
      EXPECT_NE(texto.find("Fecha y hora"), std::string::npos) << p << "\n" << texto;
    }
    todo += texto;
  }
  // Every row once, in order; every line of the tall one, in order.
  for (size_t i = 0; i < c.filas.size(); ++i) {
    const size_t p = todo.find(c.filas[i].clave, siguienteClave);
    ASSERT_NE(p, std::string::npos) << c.filas[i].clave;
    siguienteClave = p;
  }
  size_t desde = 0;
  for (int i = 1; i <= 150; ++i) {
    const size_t p = todo.find("Renglón " + std::to_string(100 + i), desde);
    ASSERT_NE(p, std::string::npos) << i;
    desde = p;
  }
  EXPECT_NE(todo.find("Fidentes generados: 135"), std::string::npos);
  EXPECT_NE(todo.find("Filas con error: 68"), std::string::npos);
  EXPECT_NE(todo.find("Fidentes por descripción"), std::string::npos);
}

// A checked batch's certificate read back: the CSV parsed (the check's four columns after
// "Resultado" with each row's values, the batch's lines about the check and the clock, the
// count verified) and the PDF through pdftotext (the states, an offset, the clock line); and
// the proofs it names still checked. With the clock corrected and without it.
TEST(Constancia, ComprobacionDeAudioEnCsvYPdf) {
  const struct {
    const char* nombre;
    bool corregido;
    std::string reloj, comprobacion;
  } casos[] = {
      {"reloj corregido", true, kLineaReloj, "Sí, con el reloj del grabador corregido"},
      {"sin corregir ni línea del reloj", false, "", "Sí"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TCarpetaTemporal t;
    const TConstancia c = LoteComprobado(t, caso.corregido, caso.reloj);
    std::vector<std::string> archivos;
    std::string error;
    ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error)) << error;
    const std::string csv = LeerArchivo(archivos[0]);
    EXPECT_EQ(csv, CsvDeConstancia(c));
    const auto registros = Registros(csv);
    ASSERT_GT(registros.size(), std::size(kComprobadas) + 1);

    std::vector<std::string> cabecera = kCabeceraSinComprobacion;
    for (const char* col : {"Comprobación", "Desfase (s)", "Coincidencia", "Corrección (s)"})
      cabecera.push_back(col);
    EXPECT_EQ(registros[0], cabecera);
    for (size_t i = 0; i < std::size(kComprobadas); ++i) {
      const TFilaComprobada& k = kComprobadas[i];
      const auto& fila = registros[i + 1];
      SCOPED_TRACE(k.estado);
      ASSERT_EQ(fila.size(), cabecera.size());
      EXPECT_EQ(fila[1], "K" + std::to_string(i));
      EXPECT_EQ(fila[8], c.filas[i].resultado);  // the columns before stay as they were
      const std::vector<std::string> comprobacion(fila.begin() + 9, fila.end());
      EXPECT_EQ(comprobacion, (std::vector<std::string>{k.estado, k.desfaseCsv, k.coincidenciaCsv,
                                                        caso.corregido ? k.correccionCsv : ""}));
    }
    // The batch's data and totals: a record each.
    auto registro = [&](const std::string& clave) -> std::vector<std::string> {
      for (const auto& r : registros)
        if (!r.empty() && r[0] == clave) return r;
      return {};
    };
    EXPECT_EQ(registro("Comprobación de audio"),
              (std::vector<std::string>{"Comprobación de audio", caso.comprobacion}));
    EXPECT_EQ(registro("Reloj del grabador"),
              (caso.reloj.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"Reloj del grabador", caso.reloj}));
    EXPECT_EQ(registro("Fidentes verificados"),
              (std::vector<std::string>{"Fidentes verificados", "3"}));
    EXPECT_EQ(registro("Fidentes generados"),
              (std::vector<std::string>{"Fidentes generados", "5"}));

    const std::string texto = Pdftotext(archivos[1]);
    for (const std::string& parte :
         {std::string("Comprobación"), std::string("Coincidencia"), std::string("Verificado"),
          std::string("No encontrado"), std::string("Silencio"), std::string("Sin referencia"),
          std::string("37.412"), std::string("-1.235"), std::string("Fidentes verificados: 3")})
      EXPECT_NE(texto.find(parte), std::string::npos) << parte << "\n" << texto;
    const size_t dato = texto.find("Comprobación de audio:");
    ASSERT_NE(dato, std::string::npos) << texto;
    EXPECT_EQ(Trim(texto.substr(dato + 23, texto.find('\n', dato) - dato - 23)), caso.comprobacion);
    if (!caso.reloj.empty())
      EXPECT_NE(texto.find(caso.reloj), std::string::npos) << texto;
    else
      EXPECT_EQ(texto.find("Reloj del grabador"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("37.413") != std::string::npos, caso.corregido) << texto;

    std::vector<TVerificacionFidente> v;
    ASSERT_TRUE(VerificarConstancia(archivos[0], v, error)) << error;
    ASSERT_EQ(v.size(), 5u);
    for (const auto& f : v) EXPECT_EQ(f.estado, "OK") << f.archivo;
  }
}

// A batch that did not check its audio writes exactly the certificate of before: the old
// header, no line about the check, whatever the rows' check fields hold.
TEST(Constancia, SinComprobacionLaConstanciaDeAntes) {
  TCarpetaTemporal t;
  TConstancia con = LoteComprobado(t, true, kLineaReloj);
  con.comprobada = false;
  TConstancia sin = con;
  sin.relojCorregido = false;
  sin.lineaReloj.clear();
  for (auto& f : sin.filas) {
    f.comprobacion.clear();
    f.desfase = f.correccion = 0;
    f.coincidencia = 0;
  }
  const std::string csv = CsvDeConstancia(con);
  EXPECT_EQ(csv, CsvDeConstancia(sin));
  const auto registros = Registros(csv);
  ASSERT_FALSE(registros.empty());
  EXPECT_EQ(registros[0], kCabeceraSinComprobacion);
  for (const char* ajeno : {"Comprobación", "Verificado", "Reloj del grabador", "Fidentes verif"})
    EXPECT_EQ(csv.find(ajeno), std::string::npos) << ajeno;
}

namespace {

TFilaConstancia FilaEscrita(const std::string& archivo, const std::string& sha) {
  TFilaConstancia f;
  f.fecha = EncodeDateTime(2024, 3, 15, 10, 0, 0);
  f.clave = "COCA";
  f.descripcion = "Refrescos";
  f.archivo = archivo;
  f.duracionReal = 41.0;
  f.sha256 = sha;
  f.resultado = "OK";
  return f;
}

}  // namespace

// Only a regular file of the certificate's own folder is a proof. A name that leads out of it,
// a link (even to the proof beside it), a FIFO (which must not hang the check), a folder, a
// name cut short by a NUL byte: "falta", whatever hash the certificate gives them.
TEST(Constancia, VerificarSoloFidentesDeSuCarpeta) {
  TCarpetaTemporal t;
  const std::string carpeta = t / "salida/";
  fs::create_directories(carpeta + "sub");
  EscribirArchivo(t / "fuera.m4a", "ajeno");
  EscribirArchivo(carpeta + "fidente.m4a", "fidente");
  EscribirArchivo(carpeta + "sub/fidente.m4a", "fidente");
  fs::create_symlink(t / "fuera.m4a", carpeta + "enlace fuera.m4a");
  fs::create_symlink("fidente.m4a", carpeta + "enlace dentro.m4a");
  fs::create_directory(carpeta + "carpeta.m4a");
  const std::string fifo = carpeta + "fifo.m4a";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string fuera = Sha256DeArchivo(t / "fuera.m4a");
  const std::string propio = Sha256DeArchivo(carpeta + "fidente.m4a");
  const std::string vacio = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const struct {
    std::string archivo, sha;
    const char* estado;
  } casos[] = {
      {"fidente.m4a", propio, "OK"},
      {"enlace fuera.m4a", fuera, "falta"},
      {"enlace dentro.m4a", propio, "falta"},
      {"carpeta.m4a", vacio, "falta"},
      {"../fuera.m4a", fuera, "falta"},
      {t / "fuera.m4a", fuera, "falta"},
      {"sub/fidente.m4a", propio, "falta"},
      {std::string("fidente.m4a\0.txt", 16), propio, "falta"},
      {"fifo.m4a", vacio, "falta"},
  };
  TConstancia c = Lote(t);
  c.filas.clear();
  for (const auto& caso : casos) c.filas.push_back(FilaEscrita(caso.archivo, caso.sha));
  const std::string csv = carpeta + "Constancia.csv";
  EscribirArchivo(csv, CsvDeConstancia(c));

  std::vector<TVerificacionFidente> v;
  std::string error;
  auto verificacion =
      std::async(std::launch::async, [&] { return VerificarConstancia(csv, v, error); });
  if (verificacion.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "La verificación espera en el FIFO.";
    // A writer that comes and goes gives the waiting reader its end, so the test can end.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(verificacion.get()) << error;
  ASSERT_EQ(v.size(), std::size(casos));
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].archivo, casos[i].archivo);
    EXPECT_EQ(v[i].estado, casos[i].estado) << casos[i].archivo;
  }
}

// Two rows naming one proof (both cut, or one found already cut): not what a batch writes, so
// the certificate is refused before any proof is read, both rows named by the line they start
// on (the header's is 1, the failed row between them takes two), and the command fails.
TEST(Constancia, VerificarRechazaUnFidenteRepetido) {
  for (const char* resultado : {kResultadoOk, kYaExistia}) {
    SCOPED_TRACE(resultado);
    TCarpetaTemporal t;
    TConstancia c = Lote(t);  // two proofs on lines 2 and 3, a failed row on lines 4 and 5
    c.filas.push_back(c.filas[0]);
    c.filas.back().resultado = resultado;
    const std::string csv = t / "Constancia.csv";
    EscribirArchivo(csv, CsvDeConstancia(c));
    const char kMensaje[] = "La fila 6 repite el fidente de la fila 2.";

    std::vector<TVerificacionFidente> v;
    std::string error;
    EXPECT_FALSE(VerificarConstancia(csv, v, error));
    EXPECT_EQ(error, kMensaje);
    EXPECT_TRUE(v.empty());

    std::ostringstream salida, errores;
    EXPECT_EQ(EjecutarLineaDeComandos({"verificar", csv}, salida, errores), 1);
    EXPECT_EQ(salida.str(), "");
    EXPECT_EQ(errores.str(), kMensaje + std::string("\n"));
  }
}
