// The logger index on a logger folder of real recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/NvoFechas.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/OndarisUtils.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, because the failed stream yields no
// characters.
std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int Cuenta(const std::string& texto, const std::string& buscado) {
  int n = 0;
  // The search restarts one character past each hit, so overlapping occurrences are counted too.
  for (size_t p = texto.find(buscado); p != std::string::npos; p = texto.find(buscado, p + 1)) ++n;
  return n;
}

// Start of the log line written for each recording name that cannot be decoded.
const std::string kSilencioso = ": Silent except: OndarisUtils.DoOnFile -> EConvertError: ";

// A logger folder whose recordings are copies of one short real recording.
class TLogger {
 public:
  // Copies one sample recording to each path under Carpeta(), creating the subfolders first,
  // because copy_file does not create them.
  explicit TLogger(const std::vector<std::string>& archivos) {
    const std::string muestra = t_ / "muestra.m4a";
    CrearAudio(muestra, 1);
    for (const auto& a : archivos) {
      fs::create_directories(fs::path(Carpeta() + a).parent_path());
      fs::copy_file(muestra, Carpeta() + a);
    }
  }
  // Ends in "/" so that relative names can be appended directly.
  std::string Carpeta() const { return t_ / "Auralog/"; }

 private:
  TCarpetaTemporal t_;
};

}  // namespace

TEST(Grabaciones, BuscaLaGrabacionDeLaHora) {
  TLogger logger({
      "2024 03/20240315_130000.m4a",
      "2024 03/20240315_140000.m4a",
      "2024 03/20240315_150000.m4a",
      "2024 03/dia16/20240316_130000.m4a",
      "2024 03/dia16/20240316_142000.m4a",
      "2024 03/uno/dos/20240315_160000.m4a",
      "2024 03/20240331_230000.m4a",
      "2024 03/20240401_000010.m4a",  // misplaced: found only if March were searched for April
      "2024 03/notas.M4A",
      "2024 03/portada.jpg",
      "2024 04/20240401_000000.m4a",
  });
  // Nine of the ten March entries are counted, so notas.M4A counts despite its upper-case
  // extension and portada.jpg does not. April holds one file, and only the April folder is
  // searched for an April time, so the misplaced 00:00:10 file in March is never seen.
  const std::string c = logger.Carpeta();
  struct Caso {
    TDateTime momento;
    std::string carpeta;
    std::string esperado;  // relative to the logger folder; empty = none
    TDateTime inicio;
    int archivos;
  } casos[] = {
      {EncodeDateTime(2024, 3, 15, 14, 59, 59), c, "2024 03/20240315_140000.m4a",
       EncodeDateTime(2024, 3, 15, 14, 0, 0), 9},
      {EncodeDateTime(2024, 3, 15, 15, 0, 0), c, "2024 03/20240315_150000.m4a",
       EncodeDateTime(2024, 3, 15, 15, 0, 0), 9},
      // Made by arithmetic on day counts: a hair under 15:00:00 must still be 15:00:00.
      {EncodeDateTime(2024, 3, 15, 15, 0, 40) - 40.0 / 86400, c, "2024 03/20240315_150000.m4a",
       EncodeDateTime(2024, 3, 15, 15, 0, 0), 9},
      {EncodeDateTime(2024, 3, 16, 14, 10, 0), c, "", 0, 9},
      {EncodeDateTime(2024, 3, 16, 14, 20, 1), c, "2024 03/dia16/20240316_142000.m4a",
       EncodeDateTime(2024, 3, 16, 14, 20, 0), 9},
      {EncodeDateTime(2024, 3, 15, 16, 30, 0), c, "2024 03/uno/dos/20240315_160000.m4a",
       EncodeDateTime(2024, 3, 15, 16, 0, 0), 9},
      {EncodeDateTime(2024, 4, 1, 0, 0, 30), c, "2024 04/20240401_000000.m4a",
       EncodeDateTime(2024, 4, 1, 0, 0, 0), 1},
      // Without the trailing "/" the same folder is meant.
      {EncodeDateTime(2024, 3, 31, 23, 59, 59, 999), c.substr(0, c.size() - 1),
       "2024 03/20240331_230000.m4a", EncodeDateTime(2024, 3, 31, 23, 0, 0), 9},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", caso.momento));
    // The -1 values show that the call writes both outputs whenever the month folder exists.
    TDateTime inicio = -1;
    int archivos = -1;
    EXPECT_EQ(BuscaGrabacion(caso.carpeta, caso.momento, inicio, archivos),
              caso.esperado.empty() ? "" : c + caso.esperado);
    EXPECT_EQ(inicio, caso.inicio);
    EXPECT_EQ(archivos, caso.archivos);
  }

  // No month folder: nothing found, and the caller's start and count stay as they were.
  TDateTime inicio = 7;
  int archivos = 7;
  // May has no folder under the logger, so the search ends before it counts anything.
  EXPECT_EQ(BuscaGrabacion(c, EncodeDateTime(2024, 5, 1, 10, 0, 0), inicio, archivos), "");
  EXPECT_EQ(inicio, 7);
  EXPECT_EQ(archivos, 7);
}

TEST(Grabaciones, LeeElInicioDeLosUltimos19Caracteres) {
  struct Caso {
    std::string ruta;
    TDateTime inicio;  // < 0: the name does not decode
  } casos[] = {
      {"/a/2024 03/20240315_140000.m4a", EncodeDateTime(2024, 3, 15, 14, 0, 0)},
      {"/a/Cabina 20240315-235959.M4A", EncodeDateTime(2024, 3, 15, 23, 59, 59)},
      {"/a/20240229é000000.m4a", EncodeDateTime(2024, 2, 29, 0, 0, 0)},  // any 9th character
      {"/a/20230229_000000.m4a", -1},                                    // no 29 February in 2023
      {"/a/20240315_240000.m4a", -1},
      {"/a/20240315_146000.m4a", -1},
      {"/a/20241315_140000.m4a", -1},
      {"/a/2024031X_140000.m4a", -1},
      {"/a/2024 03/notas.M4A", -1},
      {"corta.m4a", -1},
  };
  // A name decodes only when its date and time are real: hour 24, minute 60, month 13, a
  // non-digit, a name shorter than the pattern, or 29 February in a non-leap year each throw
  // EConvertError.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    if (c.inicio >= 0) {
      EXPECT_EQ(InicioDeGrabacion(c.ruta), c.inicio);
    } else {
      EXPECT_THROW(InicioDeGrabacion(c.ruta), EConvertError);
    }
  }
}

TEST(Grabaciones, UnNombreIlegibleSeCuentaSeAnotaYSeSalta) {
  TLogger logger(
      {"2024 03/notas.M4A", "2024 03/20240315_250000.m4a", "2024 03/viejos/20240315_140000.m4a"});
  const std::string log = ArchivoLogPorDefecto(Ahora());
  // Counting before and after the search isolates the log lines this search writes to today's log
  // file.
  const int antes = Cuenta(Leer(log), kSilencioso);
  TDateTime inicio = 0;
  int archivos = 0;
  EXPECT_EQ(
      BuscaGrabacion(logger.Carpeta(), EncodeDateTime(2024, 3, 15, 14, 30, 0), inicio, archivos),
      logger.Carpeta() + "2024 03/viejos/20240315_140000.m4a");
  // The two unreadable names are counted, logged and skipped, and the search goes on to find the
  // recording in the subfolder.
  EXPECT_EQ(archivos, 3);
  // One line per unreadable name, in every mode, with its time stamp and no indentation.
  EXPECT_EQ(Cuenta(Leer(log), kSilencioso) - antes, 2) << Leer(log);
  // The last 19 characters of ".../Auralog/2024 03/notas.M4A" begin with "g/20", which is read as
  // the year and fails.
  EXPECT_NE(Leer(log).find(kSilencioso + "'g/20' no es un número entero válido"),
            std::string::npos);
}

TEST(Grabaciones, DeDosInicioIgualesQuedaElPrimeroVisitado) {
  TBusquedaGrabacion b;
  b.momento = EncodeDateTime(2024, 3, 15, 14, 30, 0);
  for (const char* r : {"/x/a/20240315_140000.m4a", "/x/b/20240315_140000.m4a",
                        "/x/c/20240315_133000.m4a", "/x/d/20240315_143001.m4a"})
    b.DoOnFile(r);
  EXPECT_EQ(b.mejorRuta, "/x/a/20240315_140000.m4a");
  EXPECT_EQ(b.mejorInicio, EncodeDateTime(2024, 3, 15, 14, 0, 0));
  EXPECT_EQ(b.archivos, 4);
}

TEST(Grabaciones, UnaGrabacionDelDiaCeroOAnteriorTambienSeElige) {
  // Found by fuzzing: a start at or before day 0 never beat the empty best start (0).
  struct Caso {
    const char* ruta;
    TDateTime momento;
  } casos[] = {
      {"/x/00240315_110000.m4a", EncodeDateTime(24, 3, 15, 11, 20, 0)},
      {"/x/18991229_230000.m4a", EncodeDateTime(1899, 12, 29, 23, 59, 59)},
      {"/x/18991230_000000.m4a", EncodeDateTime(1899, 12, 30, 0, 30, 0)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    // A fresh search for each case, so no best path or start from an earlier case carries over.
    TBusquedaGrabacion b;
    b.momento = c.momento;
    b.DoOnFile(c.ruta);
    EXPECT_EQ(b.mejorRuta, c.ruta);
    EXPECT_EQ(b.mejorInicio, InicioDeGrabacion(c.ruta));
  }
}

TEST(Grabaciones, MuestraGrabacionAbreElReproductorOAvisa) {
  TLogger logger({"2024 03/20240315_140000.m4a"});
  struct Caso {
    std::string carpeta;
    TDateTime momento;
    bool mostrado;
    std::string mensaje;
  } casos[] = {
      {"", EncodeDateTime(2024, 3, 15, 14, 37, 12, 900), false,
       "No está definida la ruta de los archivos de auralog."},
      {logger.Carpeta(), EncodeDateTime(2024, 3, 15, 15, 0, 0), false,
       "No se encontraron archivos para la fecha hora seleccionada."},
      {logger.Carpeta() + "otra/", EncodeDateTime(2024, 3, 15, 14, 0, 0), false,
       "No se encontraron archivos para la fecha hora seleccionada."},
      {logger.Carpeta(), EncodeDateTime(2024, 3, 15, 14, 37, 12, 900), true, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mensaje);
    // The dialogs shown during the call are read back from dialogos.mostrados.
    TDialogosGuion dialogos;
    std::vector<std::string> vistos;
    TDateTime inicio = 0;
    int segundo = -1;
    // The callback gets the path, the recording start and the offset in whole seconds:
    // 14:37:12.900 minus 14:00:00 is 2232 seconds.
    const bool r =
        MuestraGrabacion(c.carpeta, c.momento, [&](const std::string& ruta, TDateTime i, int s) {
          vistos.push_back(ruta);
          inicio = i;
          segundo = s;
        });
    EXPECT_EQ(r, c.mostrado);
    if (c.mostrado) {
      EXPECT_TRUE(dialogos.mostrados.empty());
      EXPECT_EQ(vistos, std::vector<std::string>{logger.Carpeta() + "2024 03/20240315_140000.m4a"});
      EXPECT_EQ(inicio, EncodeDateTime(2024, 3, 15, 14, 0, 0));
      EXPECT_EQ(segundo, 37 * 60 + 12);  // the fraction dropped
    } else {
      EXPECT_TRUE(vistos.empty());
      ASSERT_EQ(dialogos.mostrados.size(), 1u);
      EXPECT_EQ(dialogos.mostrados[0].tipo, "Error");
      EXPECT_EQ(dialogos.mostrados[0].texto, c.mensaje);
    }
  }
}
