// TNvoAudioProgress rendered to images: coordinates, zones, progress bar, waveform columns,
// fade line, cue-in mark, captions, frame and level bars; clicks that move a real player on the
// no-sound device; the diagnostic file of a failed cue caption.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AudioFixtures.h"
#include "PixelesPrueba.h"
#include "audio/NvoAudioProgress.h"
#include "audio/Reproductor.h"
#include "common/NvoFechas.h"
#include "common/NvoUtils.h"

namespace {

using fid::audio::TReproductor;

// The zone colours set by Preparar; tests compare pixels read back from the rendered image against
// them.
constexpr unsigned kNegro = 0x000000, kMedio = 0xC0C0C0, kIntro = 0x0000A0, kCue = 0xA000A0,
                   kAvance = 0x00FF00, kFondoNiveles = 0x203040, kOnda = 0x0000FF, kFade = 0xFF0000,
                   kCueIn = 0xFF8000;

// The captions drawn, with where they start.
struct TTexto {
  int x, y;
  std::string texto;
};

// Records every caption drawn, with its position. A caption equal to falla throws instead, to
// reach the display's error path.
class TDisplayAnotado : public TNvoAudioProgress {
 public:
  std::vector<TTexto> textos;
  std::string falla;  // a text whose drawing raises
  void TextOut(QPainter& p, int x, int y, const std::string& texto) override {
    if (!falla.empty() && texto == falla) throw std::runtime_error("Fallo al dibujar");
    textos.push_back({x, y, texto});
    TNvoAudioProgress::TextOut(p, x, y, texto);
  }
  // Returns the first caption with that exact text, or null.
  const TTexto* Buscar(const std::string& texto) const {
    for (const auto& t : textos)
      if (t.texto == texto) return &t;
    return nullptr;
  }
};

// The proof player's display: 353 × 44, bold 8-point font, flat black frame so that edges can be
// read, distinct zone colours.
void Preparar(TNvoAudioProgress& d, int ancho = 353, int alto = 44) {
  // Turns off the 3D edge and the fade line and uses the single-row style, so the base image holds
  // only frame, zones and captions.
  d.resize(ancho, alto);
  QFont f("DejaVu Sans");
  f.setPointSize(8);
  f.setBold(true);
  d.setFont(f);
  d.SetCtl3D(false);
  d.SetPaintFadeTime(false);
  d.SetColor(QColor::fromRgb(kMedio));
  d.SetIntroColor(QColor::fromRgb(kIntro));
  d.SetCueColor(QColor::fromRgb(kCue));
  d.SetProgressColor(QColor::fromRgb(kAvance));
  d.SetLevelBackgroundColor(QColor::fromRgb(kFondoNiveles));
  d.SetStyle(asSingle);
}

// ---- Coordinates ----

struct TCasoCoordenadas {
  int ancho;
  bool niveles;
  double duracion, t;
  int timeToX;    // of t
  int progressX;  // with Position = t
};

TEST(AudioProgress, TimeToXAndProgressXOnTheImage) {
  const TCasoCoordenadas casos[] = {
      {353, false, 100, 10, 37, 37},   // 349 × 0.1 = 34.9
      {353, false, 100, 25, 89, 90},   // 87.25: rounded to 87, ceiling 88
      {104, false, 8, 1, 14, 15},      // 12.5: ties to even give 12, ceiling 13
      {104, false, 8, 3, 40, 40},      // 37.5: ties to even give 38
      {353, true, 100, 50, 162, 163},  // levels: 325 wide, 321 × 0.5 = 160.5
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(::testing::Message() << c.ancho << " " << c.duracion << " " << c.t);
    TNvoAudioProgress d;
    Preparar(d, c.ancho);
    if (c.niveles)
      d.SetVisibleElements({veIntro, veCue, veLevels});
    else
      d.SetVisibleElements({veIntro, veCue});
    d.SetDuration(c.duracion);
    d.SetIntro(c.t);
    EXPECT_EQ(d.TimeToX(c.t), c.timeToX);
    QImage img = Renderiza(d);
    // The intro zone ends just before TimeToX, and the bar covers columns 1 to ProgressX - 1.
    EXPECT_EQ(Px(img, c.timeToX - 1, 20), kIntro);
    EXPECT_EQ(Px(img, c.timeToX, 20), kMedio);

    d.SetPosition(c.t);
    EXPECT_EQ(d.ProgressX(), c.progressX);
    img = Renderiza(d);
    EXPECT_EQ(Px(img, 1, 20), kAvance) << "without Ctl3D the bar starts at 1";
    EXPECT_EQ(Px(img, c.progressX - 1, 20), kAvance);
    EXPECT_NE(Px(img, c.progressX, 20), kAvance);
  }
}

// With no length set, TimeToX and PercentPlayed give 0, and no column of row 20 shows bar or intro
// colour even though intro and position are set.
TEST(AudioProgress, LengthZeroDrawsNoBarAndNoIntro) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetIntro(5);
  d.SetPosition(3);
  EXPECT_EQ(d.TimeToX(5), 0);
  EXPECT_EQ(d.PercentPlayed(), 0);
  const QImage img = Renderiza(d);
  for (int x = 1; x < 353; ++x) {
    ASSERT_NE(Px(img, x, 20), kAvance) << x;
    ASSERT_NE(Px(img, x, 20), kIntro) << x;
  }
}

// ---- Zones ----

struct TCasoZonas {
  const char* nombre;
  double cue;
  bool veCueVisible, veIntroVisible;
  int cueLeft;
  unsigned colorIntro, colorCue;
};

TEST(AudioProgress, IntroMiddleAndCueZones) {
  // 353 wide, length 100 s, intro 10 s: TimeToX(10) = 37; TimeToX(20) = 72.
  const TCasoZonas casos[] = {
      {"ConCue", 20, true, true, 353 - 72 - 2, kIntro, kCue},
      {"SinCue", 0, true, true, 351, kIntro, kMedio},
      {"CueOculto", 20, false, true, 351, kIntro, kCue},
      {"IntroOculta", 20, true, false, 353 - 72 - 2, kMedio, kCue},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TNvoAudioProgress d;
    Preparar(d);
    TProgressElementsSet ve;
    if (c.veCueVisible) ve.insert(veCue);
    if (c.veIntroVisible) ve.insert(veIntro);
    d.SetVisibleElements(ve);
    d.SetDuration(100);
    d.SetIntro(10);
    d.SetCue(c.cue);
    EXPECT_EQ(d.CueLeft(), c.cueLeft);
    const QImage img = Renderiza(d);
    for (int x = 2; x < 353; ++x) {
      const unsigned esperado = x < 37 ? c.colorIntro : x < c.cueLeft ? kMedio : c.colorCue;
      ASSERT_EQ(Px(img, x, 20), esperado) << x;
    }
    // The cue zone reaches one row further up and down than the others.
    EXPECT_EQ(Px(img, c.cueLeft, 1), c.colorCue);
    EXPECT_EQ(Px(img, c.cueLeft, 42), c.colorCue);
    // Away from the cue zone, row 1 and row 42 show the middle colour; the intro zone spans rows 2
    // to 41.
    EXPECT_EQ(Px(img, 20, 1), kMedio);
    EXPECT_EQ(Px(img, 20, 2), c.colorIntro);
    EXPECT_EQ(Px(img, 20, 41), c.colorIntro);
    EXPECT_EQ(Px(img, 20, 42), kMedio);
  }
}

// ---- Frame and level bars ----

TEST(AudioProgress, LevelsLeaveA325PixelProgressAreaOnA353PixelDisplay) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetVisibleElements({veIntro, veCue, veTimeLeft, veIntroTimeLeft, veLevels});
  EXPECT_TRUE(d.ShowAudioLevel());
  // Two 10 px bars at x 329 and 341, with 2 px gaps, leave a 325 px progress area. Levels are
  // clamped to 0..90.
  EXPECT_EQ(d.ProgressWidth(), 325);
  EXPECT_EQ(d.GetLevelBarBounds(lbLeft), QRect(329, 0, 10, 44));
  EXPECT_EQ(d.GetLevelBarBounds(lbRight), QRect(341, 0, 10, 44));
  d.SetLeftLevel(200);   // clamped to MaxLevelValue: full
  d.SetRightLevel(-10);  // clamped to MinLevelValue: empty
  EXPECT_EQ(d.LeftLevel(), 90);
  EXPECT_EQ(d.RightLevel(), 0);
  const QImage img = Renderiza(d);

  // The black frame runs round the progress area, its right side on x = 325.
  for (int y = 0; y < 44; ++y) {
    ASSERT_EQ(Px(img, 0, y), kNegro) << y;
    ASSERT_EQ(Px(img, 325, y), kNegro) << y;
  }
  EXPECT_EQ(Px(img, 324, 20), kMedio);
  // Columns between the frame and the bars, and after the right bar, show the level background.
  for (int x : {326, 327, 328, 339, 340, 351, 352}) EXPECT_EQ(Px(img, x, 20), kFondoNiveles) << x;

  // Each bar: a black border, then the high zone on rows 1-10, the middle on 11-15 and the low
  // one on 16-42.
  struct {
    int x;
    unsigned alto, medio, bajo;
  } barras[] = {{329, 0xFF0000, 0xFFFF00, 0x00FF00}, {341, 0x7F0000, 0x7F7F00, 0x007F00}};
  for (const auto& b : barras) {
    for (int y = 0; y < 44; ++y) {
      ASSERT_EQ(Px(img, b.x, y), kNegro) << b.x << "," << y;
      ASSERT_EQ(Px(img, b.x + 9, y), kNegro) << b.x << "," << y;
      const unsigned esperado = y == 0 || y == 43 ? kNegro
                                : y < 11          ? b.alto
                                : y < 16          ? b.medio
                                                  : b.bajo;
      ASSERT_EQ(Px(img, b.x + 4, y), esperado) << b.x << "," << y;
    }
  }
}

TEST(AudioProgress, LevelBarWithoutBorderAndAPartialLevel) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetVisibleElements({veLevels});
  d.SetLevelBorder(false);
  // Rows from 22 down are lit in bright green, and rows above stay dim, whatever their zone.
  d.SetLeftLevel(45);  // lit top: 0 + 44 - round(44 × 45 / 90) = 22
  const QImage img = Renderiza(d);
  EXPECT_EQ(Px(img, 329, 30), 0x00FF00u) << "no border: the bar fills its edge column";
  EXPECT_EQ(Px(img, 333, 21), 0x007F00u);
  EXPECT_EQ(Px(img, 333, 22), 0x00FF00u);
  EXPECT_EQ(Px(img, 333, 43), 0x00FF00u);
  EXPECT_EQ(Px(img, 333, 10), 0x7F0000u);
}

TEST(AudioProgress, DimColoursFollowLevelColoursWrittenWhileLevelsAreHidden) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetLowLevelColor(QColor(0x10, 0xF0, 0x21));
  d.SetVisibleElements({veLevels});
  // Each channel is halved with integer division (0xF0 to 0x78, 0x21 to 0x10). The dim colour
  // follows a colour set while levels were hidden.
  EXPECT_EQ(d.DimLowLevelColor(), QColor(0x08, 0x78, 0x10));
  EXPECT_EQ(Px(Renderiza(d), 333, 30), 0x087810u);
}

// Without Ctl3D the frame is one black pixel and the bar runs from row 1 to 42. With it, a
// two-pixel sunken edge (greys above and left, light grey and white below and right) insets the
// bar to rows 2 to 41.
TEST(AudioProgress, Ctl3DDrawsASunkenEdgeAndInsetsTheBarByTwo) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetDuration(100);
  d.SetPosition(50);
  QImage img = Renderiza(d);
  EXPECT_EQ(Px(img, 10, 0), kNegro);
  EXPECT_EQ(Px(img, 10, 1), kAvance);
  EXPECT_EQ(Px(img, 10, 42), kAvance);
  EXPECT_EQ(Px(img, 10, 43), kNegro);

  d.SetCtl3D(true);
  img = Renderiza(d);
  EXPECT_EQ(Px(img, 0, 20), 0x808080u);
  EXPECT_EQ(Px(img, 1, 20), 0x404040u);
  EXPECT_EQ(Px(img, 352, 20), 0xFFFFFFu);
  EXPECT_EQ(Px(img, 351, 20), 0xD4D0C8u);
  EXPECT_EQ(Px(img, 10, 0), 0x808080u);
  EXPECT_EQ(Px(img, 10, 1), 0x404040u);
  EXPECT_EQ(Px(img, 10, 2), kAvance);
  EXPECT_EQ(Px(img, 10, 41), kAvance);
  EXPECT_EQ(Px(img, 10, 42), 0xD4D0C8u);
  EXPECT_EQ(Px(img, 10, 43), 0xFFFFFFu);
}

// ---- Waveform ----

TEST(AudioProgress, TwoThousandSamplesOnA400PixelAreaTakeFivePerColumn) {
  TNvoAudioProgress d;
  Preparar(d, 400, 100);
  d.SetWaveColor(QColor::fromRgb(kOnda));
  d.SetShowWave(true);
  // Column j (1-based) owns samples 5j-4 .. 5j. Its peak sits at a different place in each
  // column; odd columns peak at 20000, even ones at 10000. Sample 0 is the loudest of all and
  // must never show.
  TIntegerList muestras;
  // 2000 samples over 400 columns gives 5 per column. Column j reads samples 5j-4 to 5j, so sample
  // 0 falls in no column. The peak index 5j-4 + j%5 stays inside that range.
  std::vector<int> valores(2000, 100);
  valores[0] = 32767;
  std::vector<int> esperada;
  for (int j = 1; j <= 400; ++j) {
    const int pico = j % 2 ? 20000 : 10000;
    valores[5 * j - 4 + j % 5] = pico;
    esperada.push_back(pico);
  }
  for (int v : valores) muestras.Add(v);
  d.SetWaveSamples(muestras);
  // The columns are built only on painting, so they stay empty until the first render.
  EXPECT_TRUE(d.ScaledWave().empty());

  const QImage img = Renderiza(d);
  ASSERT_EQ(d.ScaledWave(), esperada);
  // Bottom-aligned lines: a peak of 20000 (the largest) rises to row 51, 10000 to row 76.
  for (int x = 1; x < 400; ++x) {
    const bool alta = x % 2 == 0;
    ASSERT_NE(Px(img, x, 50), kOnda) << x;
    ASSERT_EQ(Px(img, x, 51) == kOnda, alta) << x;
    ASSERT_EQ(Px(img, x, 75) == kOnda, alta) << x;
    ASSERT_EQ(Px(img, x, 76), kOnda) << x;
    ASSERT_EQ(Px(img, x, 98), kOnda) << x;
  }

  // A new width rebuilds the columns; new samples empty them.
  d.resize(200, 100);
  Renderiza(d);
  EXPECT_EQ(d.ScaledWave().size(), 200u);
  // Clearing the list through the reference, without SetWaveSamples, still empties the built
  // columns.
  d.WaveSamples().Clear();
  EXPECT_TRUE(d.ScaledWave().empty());
  const QImage vacia = Renderiza(d);
  for (int x = 1; x < 200; ++x) ASSERT_NE(Px(vacia, x, 90), kOnda) << x;
}

TEST(AudioProgress, FewerSamplesThanColumnsRepeatTheirPeaks) {
  TNvoAudioProgress d;
  // Eight columns over four samples: each sample covers about two columns, and the last column
  // repeats sample 3.
  Preparar(d, 8, 40);
  d.SetShowWave(true);
  TIntegerList muestras;
  for (int v : {7, 3, 9, 5}) muestras.Add(v);
  d.SetWaveSamples(muestras);
  Renderiza(d);
  // ratio 0.5: columns take samples 0, 1, 1, 2, 2, 3, 3, 3.
  EXPECT_EQ(d.ScaledWave(), (std::vector<int>{7, 3, 3, 9, 9, 5, 5, 5}));
}

// ---- Fade line and cue-in mark ----

TEST(AudioProgress, FadeLineRunsFromTheCueZoneDownToTheRight) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetFadeColor(QColor::fromRgb(kFade));
  d.SetPaintFadeTime(true);
  d.SetDuration(100);
  d.SetCue(20);  // CueLeft 279; 3000 ms give TimeToX(3) = 12: the line ends at (291, 44)
  QImage img = Renderiza(d);
  EXPECT_EQ(Px(img, 279, 1), kFade);
  // Points on the diagonal from (279, 1) toward (291, 44), and the two corners it must not touch.
  EXPECT_EQ(Px(img, 285, 22), kFade);
  EXPECT_EQ(Px(img, 290, 42), kFade);
  EXPECT_NE(Px(img, 279, 42), kFade);
  EXPECT_NE(Px(img, 290, 1), kFade);

  // Without a cue it stands upright at W - 2.
  d.SetCue(0);
  img = Renderiza(d);
  for (int y = 1; y < 43; ++y) ASSERT_EQ(Px(img, 351, y), kFade) << y;

  // A negative fade time is stored as 0.
  d.SetFadeTimeMS(-5);
  EXPECT_EQ(d.FadeTimeMS(), 0);
}

TEST(AudioProgress, CueInMarkOnlyWithAPlayerThatHasOne) {
  QWidget ventana;
  // A player on device 0 with no file; only its cue-in settings are read for the mark.
  TReproductor player(&ventana);
  player.SetAudioDeviceIndex(0);
  TNvoAudioProgress d;
  Preparar(d);
  d.SetCueInColor(QColor::fromRgb(kCueIn));
  d.SetDuration(100);
  d.SetPlayer(&player);
  player.SetCueInSecs(40);  // TimeToX(40) = 142
  player.SetCueInEnabled(true);

  auto marca = [&] {
    const QImage img = Renderiza(d);
    std::vector<int> filas;
    for (int y = 0; y < 44; ++y)
      if (Px(img, 142, y) == kCueIn) filas.push_back(y);
    return filas;
  };
  EXPECT_TRUE(marca().empty()) << "PaintCueIn is off by default";
  d.SetPaintCueIn(true);
  // At x 142 the mark runs from row 4 to row 39, 36 rows. Disabling cue-in on the player removes
  // it.
  const auto filas = marca();
  ASSERT_FALSE(filas.empty());
  EXPECT_EQ(filas.front(), 4);
  EXPECT_EQ(filas.back(), 39);
  EXPECT_EQ(filas.size(), 36u);
  player.SetCueInEnabled(false);
  EXPECT_TRUE(marca().empty());
}

// ---- Captions ----

TEST(AudioProgress, ACaptionTooWideIsCutUntilItFitsAndStartsAtX3) {
  TDisplayAnotado d;
  Preparar(d);
  d.SetVisibleElements({});
  const std::string interprete = "Mariachi Internacional de la Ciudad";
  const std::string titulo = "Canción tan larga que de ningún modo cabe en la barra de avance";
  d.SetPerformer(interprete);
  d.SetTitle(titulo);
  const std::string completo = interprete + " - " + titulo;
  // ASSERT that the joined caption really is wider than the 350 px available from x 3.
  ASSERT_GT(d.TextWidth(completo), 350);

  const QImage img = Renderiza(d);
  ASSERT_EQ(d.textos.size(), 1u);
  const TTexto& t = d.textos[0];
  EXPECT_EQ(t.x, 3);
  EXPECT_EQ(t.y, d.CaptionTop(1));
  ASSERT_LT(t.texto.size(), completo.size());
  EXPECT_EQ(completo.compare(0, t.texto.size(), t.texto), 0) << "a prefix of the full text";
  EXPECT_LE(d.TextWidth(t.texto), 353 - 3);
  // One more character would not fit (the next one may take several bytes).
  size_t siguiente = t.texto.size() + 1;
  while (siguiente < completo.size() && (completo[siguiente] & 0xC0) == 0x80) ++siguiente;
  EXPECT_GT(d.TextWidth(completo.substr(0, siguiente)), 353 - 3);

  // On the image the ink starts right after x = 3 and ends inside the control.
  int primera = -1, ultima = -1;
  // Ink means dark pixels, with red and blue both under 0x60. The grey middle zone and the frame
  // row and columns are left out.
  for (int x = 1; x < 352; ++x)
    for (int y = 2; y < 42; ++y)
      if (qRed(img.pixel(x, y)) < 0x60 && qBlue(img.pixel(x, y)) < 0x60) {
        if (primera < 0) primera = x;
        ultima = x;
      }
  EXPECT_GE(primera, 3);
  EXPECT_LE(primera, 5);
  EXPECT_LT(ultima, 352);
}

struct TCasoCaptions {
  const char* nombre;
  TAudioProgressStyle estilo;
  std::string interprete, titulo;
  std::vector<std::string> filas;  // the name rows, then the time row
};

// The single-row style joins performer and title with " - ", dropping the separator when one is
// empty. The multi-row style gives each its own row, and the remaining time goes on the row after
// the last name.
TEST(AudioProgress, CaptionRowsForBothStyles) {
  // Length 100 s at 25.5 s: 74.5 s remain.
  const TCasoCaptions casos[] = {
      {"UnaLinea",
       asSingle,
       "Los Intérpretes",
       "La Canción",
       {"Los Intérpretes - La Canción", "00:01:14.5"}},
      {"UnaLineaSinInterprete", asSingle, "", "La Canción", {"La Canción", "00:01:14.5"}},
      {"UnaLineaSinTitulo", asSingle, "Los Intérpretes", "", {"Los Intérpretes", "00:01:14.5"}},
      {"DosLineas",
       asMulti,
       "Los Intérpretes",
       "La Canción",
       {"Los Intérpretes", "La Canción", "00:01:14.5"}},
      // No title: one name row, and the time on the row right below it.
      {"DosLineasSinTitulo", asMulti, "Los Intérpretes", "", {"Los Intérpretes", "00:01:14.5"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TDisplayAnotado d;
    Preparar(d);
    d.SetStyle(c.estilo);
    d.SetVisibleElements({veTimeLeft});
    d.SetDuration(100);
    d.SetPosition(25.5);
    d.SetPerformer(c.interprete);
    d.SetTitle(c.titulo);
    const QImage img = Renderiza(d);
    EXPECT_EQ(d.RowCount(), static_cast<int>(c.filas.size()));
    for (size_t i = 0; i < c.filas.size(); ++i) {
      const TTexto* t = d.Buscar(c.filas[i]);
      ASSERT_NE(t, nullptr) << c.filas[i];
      EXPECT_EQ(t->y, d.CaptionTop(static_cast<int>(i) + 1)) << c.filas[i];
      EXPECT_EQ(t->x, d.CaptionLeft(c.filas[i])) << c.filas[i];
      // Each row's top plus the font height must stay within the 44 px control.
      EXPECT_LT(t->y + d.fontMetrics().height(), 44) << "inside the control";
    }
  }
}

TEST(AudioProgress, CaptionTopOfTheProofPlayersDisplay) {
  TNvoAudioProgress d;
  Preparar(d);
  d.SetVisibleElements({veTimeLeft});
  // Two rows of 20 pixels, an 8-point font: 6 pixels of space above the text, plus 2.
  EXPECT_EQ(d.RowCount(), 2);
  EXPECT_EQ(d.CaptionTop(1), 8);
  EXPECT_EQ(d.CaptionTop(2), 28);
  d.SetShowWave(true);  // the wave takes the lower half
  EXPECT_EQ(d.RowCount(), 4);
  // With the wave the rows are 10 px, so row 2 starts at 2 + 10 + 1.
  EXPECT_EQ(d.CaptionTop(2), 2 + 10 + 1);
  // An intro or cue caption alone still gets its row inside the control.
  d.SetShowWave(false);
  for (TVisibleElements e : {veIntroTimeLeft, veCueTime}) {
    d.SetVisibleElements({e});
    EXPECT_EQ(d.RowCount(), 2) << e;
  }
  d.SetVisibleElements({});
  EXPECT_EQ(d.RowCount(), 1);
  // One row centred in the 40 inner pixels: (40 - 8) / 2 + 2 = 18.
  EXPECT_EQ(d.CaptionTop(1), (40 - 8) / 2 + 2);
}

struct TCasoTiempo {
  const char* nombre;
  TTimeleftStyle estilo;
  TDateTime offset;
  double posicion, intro, cue;
  bool veCueTime;
  std::string tiempo, textoIntro, textoCue;  // empty: not drawn
};

TEST(AudioProgress, TimeIntroAndCueCaptions) {
  const TCasoTiempo casos[] = {
      {"Restante", tsShowRemaining, 0, 25.55, 0, 0, false, "00:01:14.4", "", ""},
      {"Tocado", tsShowPlayed, EncodeTime(10, 0, 0), 25.5, 0, 0, false, "10:00:25.5", "", ""},
      {"TocadoSoloHora", tsShowPlayed, EncodeDateTime(2024, 5, 17, 23, 59, 50), 25, 0, 0, false,
       "00:00:15.0", "", ""},
      {"Intro", tsShowRemaining, 0, 25.5, 30, 0, false, "00:01:14.5", "00:04.5", ""},
      {"IntroPasada", tsShowRemaining, 0, 31, 30, 0, false, "00:01:09.0", "", ""},
      {"Cue", tsShowRemaining, 0, 0, 0, 20.256, true, "00:01:40.0", "", "00:20.25"},
      {"CueOculto", tsShowRemaining, 0, 0, 0, 20.256, false, "00:01:40.0", "", ""},
      {"AlFinal", tsShowRemaining, 0, 100, 0, 0, false, "", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TDisplayAnotado d;
    Preparar(d);
    TProgressElementsSet ve{veTimeLeft, veIntroTimeLeft};
    if (c.veCueTime) ve.insert(veCueTime);
    d.SetVisibleElements(ve);
    d.SetTimeleftStyle(c.estilo);
    d.SetTimeleftOffset(c.offset);
    d.SetDuration(100);
    d.SetPosition(c.posicion);
    d.SetIntro(c.intro);
    d.SetCue(c.cue);
    Renderiza(d);
    // All these captions share row 2 and are compared in drawing order: time, then intro, then
    // cue.
    const int fila = d.CaptionTop(2);
    std::vector<std::string> vistos;
    for (const auto& t : d.textos)
      if (t.y == fila) vistos.push_back(t.texto);
    std::vector<std::string> esperados;
    for (const auto& s : {c.tiempo, c.textoIntro, c.textoCue})
      if (!s.empty()) esperados.push_back(s);
    EXPECT_EQ(vistos, esperados);
    if (!c.tiempo.empty()) {
      EXPECT_EQ(d.Buscar(c.tiempo)->x, d.CaptionLeft(c.tiempo));
    }
    if (!c.textoIntro.empty()) {
      // The intro caption sits at x 4, and the cue caption ends 4 px from the right edge.
      EXPECT_EQ(d.Buscar(c.textoIntro)->x, 4);
    }
    if (!c.textoCue.empty()) {
      EXPECT_EQ(d.Buscar(c.textoCue)->x, 353 - 4 - d.TextWidth(c.textoCue));
    }
  }
}

TEST(AudioProgress, AFailedCueCaptionLeavesTheDiagnosticFileAndGoesOn) {
  // The diagnostic file sits beside the program and takes the executable's name with ".log".
  const std::string log = CarpetaDelPrograma() + NombreDelEjecutable() + ".log";
  std::filesystem::remove(log);
  TDisplayAnotado d;
  Preparar(d);
  d.SetVisibleElements({veTimeLeft, veCueTime});
  d.SetDuration(100);
  d.SetCue(12.5);
  d.falla = d.CueCaption();
  ASSERT_EQ(d.falla, "00:12.50");

  QImage img(d.size(), QImage::Format_RGB32);
  QPainter p(&img);
  // Painting directly lets the exception out, after the block has been written to the file.
  EXPECT_THROW(d.Pintar(p), std::runtime_error);
  p.end();

  std::ifstream f(log);
  ASSERT_TRUE(f.good()) << log;
  std::vector<std::string> lineas;
  for (std::string l; std::getline(f, l);) lineas.push_back(l);
  // Seven lines: a timestamp the length of the pattern, the message, a text naming the failed
  // drawing call, three values and a separator.
  ASSERT_EQ(lineas.size(), 7u);
  EXPECT_EQ(lineas[0].size(), std::string("dd/mm/yyyy hh:nn:ss").size()) << lineas[0];
  EXPECT_EQ(lineas[1], "Fallo al dibujar");
  EXPECT_EQ(lineas[2],
            "textout(ProgressWidth - 4 - Canvas.TextWidth(FCueCaption),lCaptionTop(lTimeRow),"
            "FCueCaption);");
  EXPECT_EQ(lineas[3], "ProgressWidth: 353");
  EXPECT_EQ(lineas[4], "FCueCaption: 00:12.50");
  EXPECT_EQ(lineas[5], "lTimeRow: 2");
  EXPECT_EQ(lineas[6], "------------------------");

  // Painted by Qt the error stops at the paint event; the file grows by the same block.
  d.grab();
  f.close();
  std::ifstream g(log);
  int n = 0;
  for (std::string l; std::getline(g, l);) ++n;
  EXPECT_EQ(n, 14);
  std::filesystem::remove(log);
}

// ---- Player link and clicks ----

class ClicTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so d goes before the player it is linked to, and the
  // player before its parent window. player is a unique_ptr so a test can free it early.
  QWidget ventana;
  std::unique_ptr<TReproductor> player;
  TNvoAudioProgress d;

  void SetUp() override {
    player = std::make_unique<TReproductor>(&ventana);
    player->SetAudioDeviceIndex(0);
    // Auto-cue is turned off; the tone is a shared 10 s fixture at amplitude 0.3.
    player->SetAutoCue(false);
    const std::string tono =
        Fixture("tono_display_10s.m4a", [](const std::string& r) { CrearTono(r, 10, 0, 10, 0.3); });
    player->SetFileName(tono);
    ASSERT_EQ(player->Error(), "");
    Preparar(d);
    d.SetPlayer(player.get());
    // The display takes its length from the player, which click positions are scaled by.
    d.SetDuration(player->Duration());
  }
  void Clic(int x, Qt::MouseButton boton, Qt::KeyboardModifiers teclas = Qt::NoModifier) {
    // A press at row 20 with the same button as both button and held buttons, sent synchronously.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, 20), d.mapToGlobal(QPointF(x, 20)), boton,
                  boton, teclas);
    QCoreApplication::sendEvent(&d, &e);
  }
};

TEST_F(ClicTest, LinkHoldsOnBothSides) {
  EXPECT_EQ(player->AudioProgress(), &d);
  TReproductor otro(&ventana);
  // Linking from either side moves the link, leaving the former partner with none. Freeing either
  // object clears the other's pointer.
  d.SetPlayer(&otro);
  EXPECT_EQ(player->AudioProgress(), nullptr);
  EXPECT_EQ(otro.AudioProgress(), &d);
  player->SetAudioProgress(&d);
  EXPECT_EQ(d.Player(), player.get());
  EXPECT_EQ(otro.AudioProgress(), nullptr);
  player.reset();
  EXPECT_EQ(d.Player(), nullptr) << "a freed player leaves the display";
  {
    auto efimero = std::make_unique<TNvoAudioProgress>();
    efimero->SetPlayer(&otro);
    efimero.reset();
    EXPECT_EQ(otro.AudioProgress(), nullptr) << "a freed display leaves the player";
  }
}

struct TCasoClic {
  const char* nombre;
  TShiftState teclasPedidas;
  Qt::KeyboardModifiers teclas;
  Qt::MouseButton boton;
  bool permitido, manejado;
  int x;
  double esperado;  // -1: the player stays at 1 s; -2: half a second before its end
};

TEST_F(ClicTest, ClicksMoveThePlayer) {
  // Length ~10 s on 349 pixels: x = 100 gives 100 × D / 349.
  const TCasoClic casos[] = {
      {"IzquierdoSinTeclas", {}, Qt::NoModifier, Qt::LeftButton, true, false, 100, 100.0 / 349},
      {"ControlPedidoSinControl", {ssCtrl}, Qt::NoModifier, Qt::LeftButton, true, false, 100, -1},
      {"ControlPedidoConControl",
       {ssCtrl},
       Qt::ControlModifier,
       Qt::LeftButton,
       true,
       false,
       100,
       100.0 / 349},
      {"ControlYMayusculas",
       {ssCtrl, ssShift},
       Qt::ControlModifier,
       Qt::LeftButton,
       true,
       false,
       100,
       -1},
      {"BotonPedido", {ssRight}, Qt::NoModifier, Qt::LeftButton, true, false, 100, -1},
      {"DerechoSinCue", {}, Qt::NoModifier, Qt::RightButton, true, false, 100, -2},
      {"Medio", {}, Qt::NoModifier, Qt::MiddleButton, true, false, 100, -1},
      {"NoPermitido", {}, Qt::NoModifier, Qt::LeftButton, false, false, 100, -1},
      {"Manejado", {}, Qt::NoModifier, Qt::LeftButton, true, true, 100, -1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Both player and display start at 1 s, which the callback expects as the current position.
    player->SetPosition(1);
    d.SetPosition(1);
    d.SetChangePositionShiftButtons(c.teclasPedidas);
    d.SetAllowChangePosition(c.permitido);
    int eventos = 0, bajadas = 0;
    d.OnClickToPosition = [&](TNvoAudioProgress* s, double actual, double nueva, double dur,
                              Qt::MouseButton boton, bool& handled) {
      ++eventos;
      EXPECT_EQ(s, &d);
      EXPECT_FALSE(handled);
      EXPECT_DOUBLE_EQ(actual, 1);
      EXPECT_DOUBLE_EQ(nueva, c.x * d.Duration() / 349);
      EXPECT_DOUBLE_EQ(dur, d.Duration());
      EXPECT_EQ(boton, c.boton);
      handled = c.manejado;
    };
    d.OnMouseDown = [&](TNvoAudioProgress*, Qt::MouseButton, const TShiftState&, int, int) {
      ++bajadas;
    };
    Clic(c.x, c.boton, c.teclas);
    EXPECT_EQ(bajadas, 1) << "OnMouseDown follows in every case";
    const double esperado = c.esperado == -1   ? 1.0
                            : c.esperado == -2 ? player->Duration() - 0.5
                                               : c.esperado * player->Duration();
    // Allowed within one sample at 44.1 kHz.
    EXPECT_NEAR(player->Position(), esperado, 1.0 / 44100);
  }
}

TEST_F(ClicTest, RightClickGoesHalfASecondBeforeTheCue) {
  d.SetChangePositionShiftButtons({});
  player->SetCue(2);
  Clic(50, Qt::RightButton);
  // The cue counts from the end, so the target is D - 2 - 0.5.
  EXPECT_NEAR(player->Position(), player->Duration() - 2.5, 1.0 / 44100);
}

TEST_F(ClicTest, APlayingPlayerDrawsItsProgress) {
  player->Play();
  // The display's position follows the playing player through the link; it waits up to 5 s.
  ASSERT_TRUE(EsperarHasta([&] { return d.Position() > 0.5; }, 5000));
  player->Pause();
  const QImage img = Renderiza(d);
  EXPECT_GT(d.ProgressX(), 2);
  EXPECT_EQ(Px(img, d.ProgressX() - 1, 20), kAvance);
  EXPECT_NE(Px(img, d.ProgressX(), 20), kAvance);
  // Stop brings the display back to 0, and the bar no longer reaches x 5.
  player->Stop();
  EXPECT_EQ(d.Position(), 0);
  EXPECT_NE(Px(Renderiza(d), 5, 20), kAvance);
}

}  // namespace
