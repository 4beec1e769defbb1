#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "common/NvoIni.h"
#include "common/NvoMapaDeRutas.h"

namespace {

// The lines of an INI's [RUTAS] as a user writes them, with another section around them.
const char kIni[] =
    "[CONFIG]\r\nSegundos=40\r\n\r\n"
    "[RUTAS]\r\n"
    "; grabaciones del logger\r\n"
    "\\\\SRV-LOGGER\\Grabaciones\\=/mnt/logger/\r\n"
    "D:\\Audios\\Comerciales\\ = /srv/comerciales\r\n"
    "D:\\Audios\\=/srv/audios/\r\n"
    "d:\\audios\\=/nunca/\r\n"
    "E:\\Spots=/srv/spots\r\n"
    "F:=/mnt/f\r\n"
    "G:\\Raiz\\=/\r\n"
    "sin igual\r\n"
    "=/sin/prefijo\r\n"
    "H:\\Vacia\\=\r\n"
    "# otro comentario\r\n"
    "\r\n"
    "[MP4BOX]\r\nEXEPATH=/x/mp4box\r\n"
    "[rutas]\r\n"
    "Z:\\=/mnt/z/\r\n";

}  // namespace

TEST(MapaDeRutas, LineasDeLaSeccion) {
  TCarpetaTemporal t;
  { std::ofstream(t / "p.ini", std::ios::binary) << kIni; }
  const TIniFile ini(t / "p.ini");
  // Keys with "\" and ":" are read as written; both [RUTAS] sections count, in file order.
  EXPECT_EQ(
      ini.ReadSectionLines("Rutas"),
      (std::vector<std::string>{
          "; grabaciones del logger", "\\\\SRV-LOGGER\\Grabaciones\\=/mnt/logger/",
          "D:\\Audios\\Comerciales\\ = /srv/comerciales", "D:\\Audios\\=/srv/audios/",
          "d:\\audios\\=/nunca/", "E:\\Spots=/srv/spots", "F:=/mnt/f", "G:\\Raiz\\=/", "sin igual",
          "=/sin/prefijo", "H:\\Vacia\\=", "# otro comentario", "Z:\\=/mnt/z/"}));
  EXPECT_EQ(ini.ReadSectionLines("NADA"), std::vector<std::string>{});
  EXPECT_EQ(TIniFile(t / "no-esta.ini").ReadSectionLines("RUTAS"), std::vector<std::string>{});
}

TEST(MapaDeRutas, Traducir) {
  TCarpetaTemporal t;
  { std::ofstream(t / "p.ini", std::ios::binary) << kIni; }
  const TMapaDeRutas mapa = TMapaDeRutas::DeLineas(TIniFile(t / "p.ini").ReadSectionLines("RUTAS"));
  struct Caso {
    const char* ruta;
    const char* local;
  } casos[] = {
      // UNC prefix, whatever the case; every "\" of the rest becomes "/".
      {"\\\\SRV-LOGGER\\Grabaciones\\2024 03\\20240315_100000.m4a",
       "/mnt/logger/2024 03/20240315_100000.m4a"},
      {"\\\\srv-logger\\GRABACIONES\\", "/mnt/logger/"},
      {"\\\\srv-logger\\grabaciones", "/mnt/logger"},           // the folder itself
      {"//SRV-LOGGER/Grabaciones/x.m4a", "/mnt/logger/x.m4a"},  // "/" written instead
      // Drive letters; the first matching line wins (Comerciales before Audios, Audios
      // before its lower-case copy).
      {"D:\\Audios\\Comerciales\\Spot 30.mp3", "/srv/comerciales/Spot 30.mp3"},
      {"d:\\AUDIOS\\comerciales\\Spot 30.mp3", "/srv/comerciales/Spot 30.mp3"},
      {"D:\\Audios\\Musica\\Canción ñ.mp3", "/srv/audios/Musica/Canción ñ.mp3"},
      {"d:/audios/x.mp3", "/srv/audios/x.mp3"},
      // A prefix without its last "\" still ends at a folder boundary.
      {"E:\\Spots\\a.mp3", "/srv/spots/a.mp3"},
      {"E:\\Spots", "/srv/spots"},
      {"E:\\Spots2\\a.mp3", "E:\\Spots2\\a.mp3"},
      {"F:\\x\\y.mp3", "/mnt/f/x/y.mp3"},
      {"G:\\Raiz\\a\\b.mp3", "/a/b.mp3"},
      {"Z:\\Fidentes\\", "/mnt/z/Fidentes/"},  // from the second [RUTAS]
      // No line: the path stays as it is.
      {"C:\\Otros\\a.mp3", "C:\\Otros\\a.mp3"},
      {"\\\\OTRO\\Grabaciones\\a.m4a", "\\\\OTRO\\Grabaciones\\a.m4a"},
      {"/srv/local/a.mp3", "/srv/local/a.mp3"},
      {"", ""},
      // Climbing out of the mapped folder is refused: the path stays unmapped.
      {"D:\\Audios\\..\\..\\etc\\passwd", "D:\\Audios\\..\\..\\etc\\passwd"},
      {"D:\\Audios\\Comerciales\\..\\secreto.mp3", "D:\\Audios\\Comerciales\\..\\secreto.mp3"},
      {"\\\\SRV-LOGGER\\Grabaciones\\x/../../y", "\\\\SRV-LOGGER\\Grabaciones\\x/../../y"},
      {"D:\\Audios\\..", "D:\\Audios\\.."},
      // Dots that are names, not the parent folder, are kept.
      {"D:\\Audios\\...\\a..b.mp3", "/srv/audios/.../a..b.mp3"},
      {"D:\\Audios\\.\\a.mp3", "/srv/audios/./a.mp3"},
  };
  for (const auto& c : casos) EXPECT_EQ(mapa.Traducir(c.ruta), c.local) << c.ruta;
}

TEST(MapaDeRutas, LineasQueNoSonDeUnaRuta) {
  TMapaDeRutas m;
  EXPECT_TRUE(m.Vacio());
  EXPECT_EQ(m.Traducir("D:\\Audios\\a.mp3"), "D:\\Audios\\a.mp3");
  for (const char* mala : {"sin igual", "=/sin/prefijo", "H:\\Vacia\\=", "  =  ", ""})
    EXPECT_FALSE(m.AgregarLinea(mala)) << mala;
  EXPECT_TRUE(m.Vacio());
  // The prefix ends at the first "=": the local folder may hold one.
  EXPECT_TRUE(m.AgregarLinea("D:\\A=/srv/a=b"));
  EXPECT_EQ(m.Traducir("D:\\A\\x.mp3"), "/srv/a=b/x.mp3");
}

TEST(MapaDeRutas, NombresFueraDeAscii) {
  TMapaDeRutas m;
  ASSERT_TRUE(m.AgregarLinea("\\\\SRV\\Música\\=/srv/musica/"));
  ASSERT_TRUE(m.AgregarLinea("D:\\Audios\\=/srv/audios/"));
  // Accented letters of the prefix match in either case.
  EXPECT_EQ(m.Traducir("\\\\srv\\MÚSICA\\Canción.mp3"), "/srv/musica/Canción.mp3");
  // A name that is not UTF-8 (an old Windows code page) is carried byte for byte.
  EXPECT_EQ(m.Traducir("D:\\Audios\\Canci\xf3n\\a.mp3"), "/srv/audios/Canci\xf3n/a.mp3");
  EXPECT_EQ(m.Traducir("D:\\Aud\xedos\\a.mp3"), "D:\\Aud\xedos\\a.mp3");
}

// The automation's paths ignore case: a file whose name differs only in case is the one meant,
// when the path as written does not exist.
TEST(MapaDeRutas, ArchivoSinDistinguirMayusculas) {
  TCarpetaTemporal carpeta;
  const std::string audios = carpeta / "audios";
  ASSERT_EQ(Ejecutar("mkdir -p '" + audios + "/Comerciales' && touch '" + audios +
                     "/Comerciales/Spot 02.mp3' '" + audios + "/Comerciales/Ñandú.mp3' '" +
                     audios + "/Comerciales/spot 03.mp3' '" + audios + "/Comerciales/SPOT 03.mp3'"),
            0);
  TMapaDeRutas m;
  m.Agregar("D:\\Audios\\", audios + "/");
  const struct {
    const char* archivo;
    std::string local;
  } casos[] = {
      {"D:\\Audios\\Comerciales\\Spot 02.mp3", audios + "/Comerciales/Spot 02.mp3"},
      {"d:\\audios\\comerciales\\spot 02.mp3", audios + "/Comerciales/Spot 02.mp3"},
      {"D:\\AUDIOS\\COMERCIALES\\ÑANDÚ.MP3", audios + "/Comerciales/Ñandú.mp3"},
      // Two that match: the first in name order, and the one written exactly when it exists.
      {"D:\\Audios\\comerciales\\Spot 03.mp3", audios + "/Comerciales/SPOT 03.mp3"},
      {"D:\\Audios\\Comerciales\\spot 03.mp3", audios + "/Comerciales/spot 03.mp3"},
      // None: the mapped path as it is, for the message.
      {"D:\\Audios\\Comerciales\\Spot 09.mp3", audios + "/Comerciales/Spot 09.mp3"},
      {"d:\\audios\\otros\\spot 02.mp3", audios + "/otros/spot 02.mp3"},
  };
  for (const auto& c : casos) EXPECT_EQ(m.TraducirArchivo(c.archivo), c.local) << c.archivo;
}
