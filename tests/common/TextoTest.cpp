#include <gtest/gtest.h>

#include "common/NvoAsercion.h"
#include "common/NvoTexto.h"

TEST(Texto, ComparaVersiones) {
  EXPECT_GT(ComparaVersiones("1.10", "1.9", 0), 0);
  EXPECT_LT(ComparaVersiones("1.a", "1.B", 0), 0);
  EXPECT_EQ(ComparaVersiones("1.2", "1.2.3", 0), 0);
  EXPECT_LT(ComparaVersiones("1.2", "1.2.3", 4), 0);
  EXPECT_GT(ComparaVersiones("1.2.3", "1.2", 4), 0);
  EXPECT_EQ(ComparaVersiones(" 1.5.7.36 ", "1.5.7.36", 4), 0);
}

TEST(Texto, EnListaYSeparadores) {
  EXPECT_TRUE(EnLista(".M4A", ";", ".m4a", false, false));
  EXPECT_FALSE(EnLista(".mp3", ";", ".m4a;.aac", false, false));
  EXPECT_TRUE(EnLista("b", ",", "a, b", true, true));
  EXPECT_FALSE(EnLista("b", ",", "a, b", false, true));
  EXPECT_FALSE(EnLista("a", ",", "", false, false));
  std::vector<std::string> piezas;
  SeparaPorDelimitadores("a,,b", {","}, &piezas);
  EXPECT_EQ(piezas, (std::vector<std::string>{"a", "", "b"}));
  piezas.clear();
  SeparaPorDelimitadores("x;y,z", {",", ";"}, &piezas);
  EXPECT_EQ(piezas, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_THROW(SeparaPorDelimitadores("a", {","}, nullptr),
               EAssertionFailed);  // every build
}

TEST(Texto, CapitalizaYOtros) {
  EXPECT_EQ(Capitaliza("hOLA mundo.fin", true, false), "Hola mundo.fin");
  EXPECT_EQ(Capitaliza("hola mundo.fin (x)", true, true), "Hola Mundo.Fin (X)");
  EXPECT_EQ(Capitaliza("ÁRBOL", true, false), "Árbol");  // accented letters keep their case
  EXPECT_TRUE(SoloDigitos("0123"));
  EXPECT_FALSE(SoloDigitos(""));
  EXPECT_FALSE(SoloDigitos("12a"));
  EXPECT_TRUE(ParentesisBalanceados("(a(b))"));
  EXPECT_FALSE(ParentesisBalanceados("(a"));
  EXPECT_EQ(UltimoSegmento("http://x/y/archivo.7z"), "archivo.7z");
  EXPECT_EQ(UltimoSegmento("nada"), "nada");
  EXPECT_EQ(NombreSinExtension("/a/b/Fidentes.exe"), "Fidentes");
}
