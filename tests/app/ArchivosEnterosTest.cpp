// Every writer of a file the user keeps, on a disk that fills up while it writes: the file that
// had the name stays exactly as it was, nothing is left under the final name, no temporary is
// left, and the failure says why.
#include <gtest/gtest.h>

#include <QVariant>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ServidorPrueba.h"
#include "TestSupport.h"
#include "app/FidentesConstancia.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoIni.h"
#include "forms/NvoReporteTabla.h"
#include "forms/QryBrowserFrm.h"
#include "update/NvoActualizaciones.h"
#include "update/NvoInternetUtils.h"

namespace fs = std::filesystem;

namespace {

// The files below a folder (not the folders: a writer may leave the folder it made).
std::vector<std::string> Archivos(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(carpeta))
    if (!e.is_directory()) r.push_back(fs::relative(e.path(), carpeta).string());
  std::sort(r.begin(), r.end());
  return r;
}

// Far more than the disk keeps free.
constexpr size_t kGrande = 400 * 1024;
constexpr long long kLibres = 48 * 1024;

struct TEscritor {
  const char* nombre;
  std::string archivo;  // the final name, in the disk's root
  // Writes the final file at `ruta`; what the writer said about its failure ("" when it says
  // it worked). `fuera` is a folder off the disk for the writer's sources.
  std::function<std::string(const std::string& ruta, const TCarpetaTemporal& fuera)> escribir;
  const char* causa;  // a part of the failure's text
};

TConstancia Certificado() {
  TConstancia c;
  c.estacion = "Radio";
  c.generada = EncodeDateTime(2026, 12, 17, 9, 30, 0);
  c.desde = c.hasta = EncodeDateTime(2026, 12, 16, 0, 0, 0);
  for (int i = 0; i < 3000; ++i) {
    TFilaConstancia f;
    f.fecha = c.desde + i / 86400.0;
    f.clave = "CLAVE" + std::to_string(i);
    f.titulo = std::string(80, 't');
    f.archivo = "Radio_" + std::to_string(i) + ".m4a";
    f.sha256 = std::string(64, 'a');
    f.resultado = kResultadoOk;
    c.filas.push_back(f);
  }
  return c;
}

TEST(ArchivosEnteros, DiscoLlenoDejaElAnteriorYNadaMas) {
  TDialogosGuion guion;
  const std::vector<TEscritor> escritores = {
      {"archivo nuevo", "datos.bin",
       [](const std::string& ruta, const TCarpetaTemporal&) {
         const int e = fid::common::EscribirArchivoNuevo(ruta, std::string(kGrande, 'n'),
                                                         fid::common::TReemplazo::kSi);
         return e == 0 ? std::string() : std::string(std::strerror(e));
       },
       "No space"},
      {"configuración", "programa.ini",
       [](const std::string& ruta, const TCarpetaTemporal&) {
         try {
           TIniFile(ruta).WriteString("CONFIG", "Largo", std::string(kGrande, 'i'));
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
         return std::string();
       },
       "No se pudo escribir el archivo"},
      // The certificate never replaces: the old one stays and no new one appears.
      {"constancia", NombreDeConstancia("Radio", EncodeDateTime(2026, 12, 17, 9, 30, 0)) + ".csv",
       [](const std::string& ruta, const TCarpetaTemporal&) {
         std::vector<std::string> archivos;
         std::string error;
         EXPECT_FALSE(EscribirConstancia(Certificado(), fs::path(ruta).parent_path().string(),
                                         archivos, error, [](int, int) {}));
         EXPECT_TRUE(archivos.empty());
         return error;
       },
       "(no hay espacio en el disco)"},
      {"consulta del navegador", "consulta.sql",
       [&guion](const std::string& ruta, const TCarpetaTemporal&) {
         TFrmQryBrowser b;
         b.memQry->setPlainText(QString(kGrande, 'q'));
         guion.archivos = {ruta};
         guion.respuestas = {mrYes};  // replace it
         guion.mostrados.clear();
         b.Guardad1Click();
         EXPECT_EQ(guion.mostrados.size(), 3u);  // chooser, the question, the error
         return guion.Ultimo();
       },
       "(no hay espacio en el disco)"},
      {"libro de Excel", "listado.xls",
       [](const std::string& ruta, const TCarpetaTemporal&) {
         nvo::TTablaReporte t;
         t.Encabezados = {"Texto"};
         for (int i = 0; i < 4000; ++i) t.Filas.push_back({QString(100, QChar('a' + i % 26))});
         return nvo::ExportarXls(t, ruta, fid::common::TReemplazo::kSi);
       },
       "(no hay espacio en el disco)"},
      {"descarga", "bajado.bin",
       [](const std::string& ruta, const TCarpetaTemporal&) {
         TServidorPrueba s(false);
         s.Publicar("grande.bin", std::string(kGrande, 'd'));
         std::string error;
         EXPECT_FALSE(
             DescargarArchivo(s.Base() + "grande.bin", ruta, error, false, {}, s.Opciones()));
         return error;
       },
       "No se pudo escribir"},
      // The update engine keeps the replaced file aside and puts it back when the new one
      // cannot be written.
      {"actualización", "programa.bin",
       [](const std::string& ruta, const TCarpetaTemporal& fuera) {
         EscribirArchivo(fuera / "nuevo.bin", std::string(kGrande, 'u'));
         return ReemplazarArchivo(fuera / "nuevo.bin", ruta) ? std::string()
                                                             : std::string("no reemplazado");
       },
       "no reemplazado"},
      {"herramienta de corte", "union.m4a",
       [](const std::string& ruta, const TCarpetaTemporal& fuera) {
         CrearAudio(fuera / "a.m4a", 20);
         CrearAudio(fuera / "b.m4a", 20);
         std::string salida;
         const int estado =
             Ejecutar(Citar(CarpetaBin() + "mp4box") + " -cat " + Citar(fuera / "b.m4a") + " " +
                          Citar(fuera / "a.m4a") + " -out " + Citar(ruta) + " 2>&1",
                      &salida);
         EXPECT_NE(estado, 0);
         return salida;
       },
       "mp4box: "},
  };
  for (const auto& w : escritores) {
    SCOPED_TRACE(w.nombre);
    TCarpetaTemporal fuera;
    TDiscoPequeno disco(1024 * 1024);
    if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
    const std::string ruta = disco.Ruta() + w.archivo;
    EscribirArchivo(ruta, "anterior");
    disco.Llenar(kLibres);
    const auto antes = Archivos(disco.Ruta());
    const std::string error = w.escribir(ruta, fuera);
    EXPECT_NE(error.find(w.causa), std::string::npos) << error;
    EXPECT_EQ(LeerArchivo(ruta), "anterior");
    EXPECT_EQ(Archivos(disco.Ruta()), antes);
  }
}

}  // namespace
