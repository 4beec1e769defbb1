/*
 * Checks the text helpers. These cover version comparison by parts, list membership and splitting
 * on several delimiters, capitalisation and small string predicates, and the two-way conversion
 * between UTF-8 and Windows-1252 bytes. Text read from either encoding comes out as UTF-8. UTF-8
 * converted to Windows-1252 and read back gives the same text.
 */
#include <gtest/gtest.h>

#include "common/NvoAsercion.h"
#include "common/NvoTexto.h"
#include "common/NvoWindows1252.h"

TEST(Texto, ComparaVersiones) {
  // Parts compare as numbers, so 10 is above 9. Letters ignore case, so "a" is below "B".
  EXPECT_GT(ComparaVersiones("1.10", "1.9", 0), 0);
  EXPECT_LT(ComparaVersiones("1.a", "1.B", 0), 0);
  // With 0 as the last argument, the part missing from "1.2" does not count. With 4 it does, and
  // the shorter version is the lower one. Blanks around a version are ignored.
  EXPECT_EQ(ComparaVersiones("1.2", "1.2.3", 0), 0);
  EXPECT_LT(ComparaVersiones("1.2", "1.2.3", 4), 0);
  EXPECT_GT(ComparaVersiones("1.2.3", "1.2", 4), 0);
  EXPECT_EQ(ComparaVersiones(" 1.5.7.36 ", "1.5.7.36", 4), 0);
}

TEST(Texto, EnListaYSeparadores) {
  // Entries are compared without case.
  EXPECT_TRUE(EnLista(".M4A", ";", ".m4a", false, false));
  EXPECT_FALSE(EnLista(".mp3", ";", ".m4a;.aac", false, false));
  // With the fourth argument true, the entry " b" matches "b"; with it false, it does not. An
  // empty list contains nothing.
  EXPECT_TRUE(EnLista("b", ",", "a, b", true, true));
  EXPECT_FALSE(EnLista("b", ",", "a, b", false, true));
  EXPECT_FALSE(EnLista("a", ",", "", false, false));
  std::vector<std::string> piezas;
  // Two adjacent commas give an empty piece, which is kept.
  SeparaPorDelimitadores("a,,b", {","}, &piezas);
  EXPECT_EQ(piezas, (std::vector<std::string>{"a", "", "b"}));
  piezas.clear();
  // Any one of the delimiters splits the text.
  SeparaPorDelimitadores("x;y,z", {",", ";"}, &piezas);
  EXPECT_EQ(piezas, (std::vector<std::string>{"x", "y", "z"}));
  // A null output pointer throws EAssertionFailed in every build, including release builds.
  EXPECT_THROW(SeparaPorDelimitadores("a", {","}, nullptr),
               EAssertionFailed);  // every build
}

TEST(Texto, CapitalizaYOtros) {
  // With the last argument false, only the first letter is raised and the rest is lowered. With it
  // true, every letter after a space, '.' or '(' is raised as well.
  EXPECT_EQ(Capitaliza("hOLA mundo.fin", true, false), "Hola mundo.fin");
  EXPECT_EQ(Capitaliza("hola mundo.fin (x)", true, true), "Hola Mundo.Fin (X)");
  // The accented first letter keeps its upper case while the rest is lowered.
  EXPECT_EQ(Capitaliza("ÁRBOL", true, false), "Árbol");  // accented letters keep their case
  EXPECT_TRUE(SoloDigitos("0123"));
  EXPECT_FALSE(SoloDigitos(""));
  EXPECT_FALSE(SoloDigitos("12a"));
  EXPECT_TRUE(ParentesisBalanceados("(a(b))"));
  EXPECT_FALSE(ParentesisBalanceados("(a"));
  // UltimoSegmento returns what follows the last '/', or the whole text when there is none.
  EXPECT_EQ(UltimoSegmento("http://x/y/archivo.7z"), "archivo.7z");
  EXPECT_EQ(UltimoSegmento("nada"), "nada");
  EXPECT_EQ(NombreSinExtension("/a/b/Fidentes.exe"), "Fidentes");
}

TEST(Texto, Windows1252OUtf8) {
  struct {
    const char* caso;
    std::string leido;  // bytes as stored
    std::string texto;  // as the program shows them
  } casos[] = {
      {"utf-8 se queda", "Estaci\303\263n \303\221and\303\272", "Estación Ñandú"},
      {"ascii", "Radio Sur", "Radio Sur"},
      {"vacío", "", ""},
      {"windows-1252", "Estaci\363n \321and\372", "Estación Ñandú"},
      {"carpeta", "C:\\Grabaci\xF3n\\", "C:\\Grabación\\"},
      {"0x80-0x9F", "\x80\x85\x8A\x91\x92\x93\x94\x96\x97\x99\x9C\x9F", "€…Š‘’“”–—™œŸ"},
      {"sin definir en la tabla", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
      {"latin-1", "\xA0\xBF\xC0\xFF", "\u00A0¿Àÿ"},
      {"utf-8 cortado", "Ni\xC3", "NiÃ"},
      {"forma larga", "\xC0\xAF", "À¯"},
      {"suplente", "\xED\xA0\x80", "í\u00A0€"},
      {"cuatro bytes", "\xF0\x9F\x8E\xB5", "\U0001F3B5"},
  };
  for (const auto& c : casos) {
    // EsUtf8Valido is true exactly when the bytes already are the expected text. Otherwise the
    // whole input is read as Windows-1252, which is how a cut, overlong or surrogate sequence ends
    // up.
    EXPECT_EQ(EsUtf8Valido(c.leido.data(), c.leido.size()), c.leido == c.texto) << c.caso;
    EXPECT_EQ(TextoUtf8OWindows1252(c.leido.data(), c.leido.size()), c.texto) << c.caso;
  }
  // The length is passed explicitly, so a NUL in the middle neither ends the input nor is dropped.
  const std::string nul("a\0\xF3", 3);  // a NUL inside is kept
  EXPECT_EQ(TextoUtf8OWindows1252(nul.data(), nul.size()), std::string("a\0ó", 4));
}

TEST(Texto, Utf8AWindows1252) {
  struct {
    const char* texto;
    const char* bytes;  // nullptr: not representable
  } casos[] = {
      {"Estación Ñandú", "Estaci\363n \321and\372"},
      {"€ “x” Ÿ", "\x80 \x93x\x94 \x9F"},
      {"\u0081", "\x81"},
      {"ascii", "ascii"},
      {"Ā", nullptr},
      {"\U0001F3B5", nullptr},
      {"\xF3", nullptr},  // not UTF-8
  };
  for (const auto& c : casos) {
    std::string r;
    // The conversion fails for a character with no Windows-1252 byte and for input that is not
    // UTF-8. In that case the output is not checked.
    EXPECT_EQ(Windows1252DeUtf8(c.texto, r), c.bytes != nullptr) << c.texto;
    if (c.bytes == nullptr) continue;
    EXPECT_EQ(r, c.bytes) << c.texto;
    // Reading the bytes back must give the original text.
    EXPECT_EQ(TextoUtf8OWindows1252(r.data(), r.size()), c.texto) << c.texto;
  }
}
