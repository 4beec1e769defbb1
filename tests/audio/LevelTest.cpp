// TNvoLevel rendered to images: zones, dim colours, ticks, borders, both orientations and the
// value rules.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PixelesPrueba.h"
#include "audio/NvoLevel.h"
#include "audio/Reproductor.h"

namespace {

using fid::audio::TReproductor;

constexpr unsigned kRojo = 0xFF0000, kAmarillo = 0xFFFF00, kLima = 0x00FF00;
// Each dim colour is its bright one with every channel halved and rounded down, so 0xFF gives 0x7F
// and 0x00 stays 0x00.
constexpr unsigned kRojoTenue = 0x7F0000, kAmarilloTenue = 0x7F7F00, kLimaTenue = 0x007F00;

// The colour at a distance d from the high end, along the middle of the bar.
unsigned ColorA(const QImage& img, const TNvoLevel& l, int d) {
  // The vertical bar's high end is its top row, so d counts rows downwards; the horizontal bar's
  // high end is its right edge, so d counts leftwards from column width − 1, and on a 100-wide bar
  // d = 2 is column 97.
  return l.Style() == lsVertical ? Px(img, l.width() / 2, d)
                                 : Px(img, l.width() - 1 - d, l.height() / 2);
}

struct TTramo {
  int desde, hasta;  // distances from the high end, [desde, hasta)
  unsigned color;
};
struct TCasoZonas {
  const char* nombre;
  int nivel;
  std::vector<TTramo> tramos;
};

// A 100-pixel bar with the lowered border (inset 2): the high zone takes distances 2 to 25,
// the middle one 26 to 44 and the low one 45 to 97. The lit end of a level q lies at
// 102 - round(96 q / 90) from the high end.
const TCasoZonas kZonas[] = {
    {"Lleno", 90, {{2, 26, kRojo}, {26, 45, kAmarillo}, {45, 98, kLima}}},
    {"Vacio", 0, {{2, 26, kRojoTenue}, {26, 45, kAmarilloTenue}, {45, 98, kLimaTenue}}},
    {"Mitad",
     45,
     {{2, 26, kRojoTenue}, {26, 45, kAmarilloTenue}, {45, 54, kLimaTenue}, {54, 98, kLima}}},
    {"EnLaZonaMedia",
     55,
     {{2, 26, kRojoTenue}, {26, 43, kAmarilloTenue}, {43, 45, kAmarillo}, {45, 98, kLima}}},
    {"EnLaZonaAlta",
     80,
     {{2, 17, kRojoTenue}, {17, 26, kRojo}, {26, 45, kAmarillo}, {45, 98, kLima}}},
};

// Each zone case runs once per orientation, ten tests in all.
class ZonasNivel : public ::testing::TestWithParam<std::tuple<TCasoZonas, TLevelStyle>> {};

TEST_P(ZonasNivel, EachZoneLitOrDimAlongTheBar) {
  const auto& [caso, estilo] = GetParam();
  TNvoLevel l;
  l.SetStyle(estilo);
  // A new meter is 15 wide and 100 high; the horizontal one is turned to 100 by 15 so the
  // distances in kZonas hold along either bar.
  if (estilo == lsHorizontal) l.resize(100, 15);
  // For Mitad, 96 × 45 / 90 = 48, so the lit part starts at distance 102 − 48 = 54; for
  // EnLaZonaMedia, 96 × 55 / 90 ≈ 58.7 rounds to 59, giving 43, two pixels into the middle zone.
  l.SetLevel(caso.nivel);
  const QImage img = Renderiza(l);
  for (const TTramo& t : caso.tramos)
    for (int d = t.desde; d < t.hasta; ++d)
      ASSERT_EQ(ColorA(img, l, d), t.color) << caso.nombre << " d=" << d;
}

INSTANTIATE_TEST_SUITE_P(Nivel, ZonasNivel,
                         ::testing::Combine(::testing::ValuesIn(kZonas),
                                            ::testing::Values(lsVertical, lsHorizontal)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nombre) +
                                  (std::get<1>(info.param) == lsVertical ? "Vertical"
                                                                         : "Horizontal");
                         });

TEST(Nivel, NewMeterIs15By100WithTheDefaults) {
  TNvoLevel l;
  EXPECT_EQ(l.size(), QSize(15, 100));
  EXPECT_EQ(l.Style(), lsVertical);
  EXPECT_EQ(l.BorderStyle(), bsLowered);
  EXPECT_EQ(l.MaxValue(), 90);
  EXPECT_EQ(l.HiLevelPercent(), 25);
  EXPECT_EQ(l.MidLevelPercent(), 20);
}

TEST(Nivel, TicksOfThreeOnAVerticalMeterOfHeight100) {
  TNvoLevel l;
  l.SetTickHeight(3);
  const QImage img = Renderiza(l);
  std::vector<int> negras, esperadas;
  for (int y = 0; y < 100; ++y)
    if (Px(img, 7, y) == 0x000000) negras.push_back(y);
  // Rows step up by four from 97, the last row inside the inset of 2, to 5: 24 single black rows,
  // with the three rows between two of them left in the bar's colour.
  for (int y = 97; y >= 5; y -= 4) esperadas.insert(esperadas.begin(), y);
  EXPECT_EQ(negras, esperadas);
  EXPECT_EQ(esperadas.front(), 5);
  // The line spans the bar inside the inset and no further.
  EXPECT_EQ(Px(img, 2, 97), 0x000000u);
  // Column 12 is the last one inside a 15-wide bar with an inset of 2, and column 13 belongs to
  // the border.
  EXPECT_EQ(Px(img, 12, 97), 0x000000u);
  EXPECT_NE(Px(img, 13, 97), 0x000000u);
}

TEST(Nivel, TicksOnAHorizontalMeterFallOnMultiplesOfTheStep) {
  TNvoLevel l;
  l.SetStyle(lsHorizontal);
  l.resize(100, 15);
  l.SetTickHeight(3);
  const QImage img = Renderiza(l);
  std::vector<int> negras, esperadas;
  for (int x = 0; x < 100; ++x)
    if (Px(img, x, 7) == 0x000000) negras.push_back(x);
  // Multiples of 4 from 4 to 96, 24 columns, counted from column 0 of the widget rather than from
  // the bar's last inside pixel as on the vertical meter.
  for (int x = 4; x <= 97; x += 4) esperadas.push_back(x);
  EXPECT_EQ(negras, esperadas);
}

TEST(Nivel, NoTicksWithTickHeightZero) {
  TNvoLevel l;
  const QImage img = Renderiza(l);
  // Rows 2 to 97 lie inside the lowered border; with no tick height set none of them is black at
  // mid-bar.
  for (int y = 2; y < 98; ++y) ASSERT_NE(Px(img, 7, y), 0x000000u) << y;
}

struct TCasoBorde {
  TBorderStyle estilo;
  int inset;
  // outer left, outer right, outer top, outer bottom, then the same one pixel inside
  unsigned exterior[4], interior[4];
};

// Lowered and raised borders mirror each other and are two pixels deep, flat is a one-pixel black
// outline, and with no border the bar reaches the widget's edge, so the outer and inner samples
// match.
TEST(Nivel, BorderStylesAndTheirInset) {
  // Level 0: inside the border the high zone is dim red, the low zone dim lime.
  const TCasoBorde casos[] = {
      {bsLowered,
       2,
       {0x808080, 0xFFFFFF, 0x808080, 0xFFFFFF},
       {0x404040, 0xD4D0C8, 0x404040, 0xD4D0C8}},
      {bsRaised,
       2,
       {0xFFFFFF, 0x808080, 0xFFFFFF, 0x808080},
       {0xD4D0C8, 0x404040, 0xD4D0C8, 0x404040}},
      {bsFlat, 1, {0, 0, 0, 0}, {kLimaTenue, kLimaTenue, kRojoTenue, kLimaTenue}},
      {bsNone,
       0,
       {kLimaTenue, kLimaTenue, kRojoTenue, kLimaTenue},
       {kLimaTenue, kLimaTenue, kRojoTenue, kLimaTenue}},
  };
  for (const auto& c : casos) {
    TNvoLevel l;
    l.SetBorderStyle(c.estilo);
    EXPECT_EQ(l.Inset(), c.inset);
    const QImage img = Renderiza(l);
    // The sides are sampled at row 60, in the low zone, and the top and bottom at column 7; the
    // top sample falls in the high zone, hence the dim red in the flat and borderless cases.
    const unsigned exterior[4] = {Px(img, 0, 60), Px(img, 14, 60), Px(img, 7, 0), Px(img, 7, 99)};
    const unsigned interior[4] = {Px(img, 1, 60), Px(img, 13, 60), Px(img, 7, 1), Px(img, 7, 98)};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(exterior[i], c.exterior[i]) << "estilo " << c.estilo << " lado " << i;
      EXPECT_EQ(interior[i], c.interior[i]) << "estilo " << c.estilo << " lado " << i;
    }
  }
}

TEST(Nivel, DimColoursFollowEveryColourWritten) {
  TNvoLevel l;
  l.SetHiLevelColor(QColor(0xFF, 0x81, 0x03));
  l.SetMidLevelColor(QColor(0x11, 0x22, 0x33));
  l.SetLowLevelColor(QColor(0x01, 0x02, 0xFF));
  const QImage img = Renderiza(l);
  // Under the halving rule, 0xFF, 0x81, 0x03 gives 0x7F, 0x40, 0x01, and 0x11, 0x22, 0x33 gives
  // 0x08, 0x11, 0x19.
  EXPECT_EQ(Px(img, 7, 10), 0x7F4001u);
  EXPECT_EQ(Px(img, 7, 30), 0x081119u);
  EXPECT_EQ(Px(img, 7, 60), 0x00017Fu);
}

TEST(Nivel, ValueRules) {
  TNvoLevel l;
  // The level is clamped into [MinValue, MaxValue] both when it is set and when a bound moves; -4
  // reading back as 0 shows a default lower bound of 0.
  l.SetLevel(120);
  EXPECT_EQ(l.Level(), 90) << "above MaxValue: drawn as MaxValue";
  l.SetLevel(-4);
  EXPECT_EQ(l.Level(), 0);
  l.SetLevel(60);
  l.SetMaxValue(50);
  EXPECT_EQ(l.Level(), 50) << "a lower MaxValue lowers the level";
  l.SetMinValue(70);
  EXPECT_EQ(l.MinValue(), 50) << "MinValue above MaxValue becomes MaxValue";
  EXPECT_EQ(l.Level(), 50);
  l.SetMaxValue(10);
  EXPECT_EQ(l.MaxValue(), 50) << "MaxValue below MinValue becomes MinValue";
}

TEST(Nivel, EqualMaxAndMinLightAllThreeZones) {
  TNvoLevel l;
  // With MaxValue 0 equal to MinValue, the default level 0 already sits at the top, so rows 10, 30
  // and 60 show the lit high, middle and low colours.
  l.SetMaxValue(0);
  const QImage img = Renderiza(l);
  EXPECT_EQ(Px(img, 7, 10), kRojo);
  EXPECT_EQ(Px(img, 7, 30), kAmarillo);
  EXPECT_EQ(Px(img, 7, 60), kLima);
}

TEST(Nivel, ThePlayerDrivesItAndForgetsItWhenItIsGone) {
  QWidget ventana;
  TReproductor player(&ventana);
  player.SetAudioDeviceIndex(0);
  auto nivel = std::make_unique<TNvoLevel>();
  nivel->SetMinValue(0);
  nivel->SetLevel(40);
  player.SetLevelLeft(nivel.get());
  EXPECT_EQ(nivel->Level(), 0) << "linking sets the level to MinValue";
  // Destroying the meter must leave the player holding a null pointer, not one to the freed
  // widget.
  nivel.reset();
  EXPECT_EQ(player.LevelLeft(), nullptr);
}

}  // namespace
