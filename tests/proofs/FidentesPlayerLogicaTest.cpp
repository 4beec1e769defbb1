/*
 * Checks the helpers behind the player's marking buttons: the recording window and its label,
 * built from a start time and a length in seconds; how marked positions become whole seconds; the
 * check of a marked range against the window; and the marked file's name and logger folder. Each
 * case fixes a recording start and compares formatted times or returned strings.
 */
#include <gtest/gtest.h>

#include "proofs/FidentesPlayerLogica.h"

namespace {
// Builds a time of day on 15 March 2024; pass d to move it to another day of that month.
TDateTime F(int h, int n, int s, int d = 15) { return EncodeDateTime(2024, 3, d, h, n, s); }
std::string Hora(TDateTime t) { return FormatDateTime("hh:nn:ss", t); }
}  // namespace

TEST(PlayerDeFidentes, LimitesYBotonesDeMarca) {
  // A length of 3600.6 seconds still ends at 11:00:00, so the fraction does not push the end into
  // the next second.
  const TLimitesGrabacion l = LimitesDeGrabacion(F(10, 0, 0), 3600.6);
  EXPECT_EQ(l.etiqueta, "Entre las 10:00:00 y las 11:00:00.");
  EXPECT_EQ(Hora(l.fin), "11:00:00");
  // The start mark drops the fraction (12.7 gives 10:00:12), the end mark goes up to the next
  // whole second (12.7 gives 10:00:13), and an exact 12.0 end stays at 12.
  EXPECT_EQ(Hora(HoraDeInicioMarcada(F(10, 0, 0), 12.7)), "10:00:12");
  EXPECT_EQ(Hora(HoraDeFinMarcada(F(10, 0, 0), 12.7)), "10:00:13");
  EXPECT_EQ(Hora(HoraDeFinMarcada(F(10, 0, 0), 12.0)), "10:00:12");
}

TEST(PlayerDeFidentes, RevisionDeHoras) {
  const TDateTime inicio = F(10, 0, 0);
  struct Caso {
    const char* nombre;
    TDateTime desde, hasta;
    std::vector<std::string> errores;
  } casos[] = {
      {"los limites se aceptan", F(10, 0, 0), F(11, 0, 0), {}},
      {"iguales", F(10, 5, 0), F(10, 5, 0), {"La hora de inicio no puede ser mayor a la hora de fin"}},
      {"fuera por ambos lados", F(9, 59, 59), F(11, 0, 1),
       {"La hora de inicio no puede ser menor a 10:00:00",
        "La hora de fin no puede ser mayor a 11:00:00"}},
  };
  // Equal start and end is refused with the start-after-end message, and when both bounds fail
  // both errors come back, the start error first.
  for (const auto& c : casos)
    EXPECT_EQ(RevisaFidenteMarcado(inicio, 3600.6, c.desde, c.hasta).errores, c.errores) << c.nombre;

  // A recording that starts before midnight: times after midnight fall on its own date,
  // earlier than its start, and are refused.
  const auto r = RevisaFidenteMarcado(F(23, 30, 0), 3600, F(0, 5, 0, 16), F(0, 10, 0, 16));
  EXPECT_EQ(r.errores.front(), "La hora de inicio no puede ser menor a 23:30:00");
  // The returned start keeps the recording's date (the 15th) with the marked time of day, which is
  // why it falls before 23:30.
  EXPECT_EQ(FormatDateTime("dd hh:nn:ss", r.inicio), "15 00:05:00");
}

TEST(PlayerDeFidentes, NombreYCarpeta) {
  // The name joins the marked date and time with no separators and keeps the recording's
  // extension, while the logger folder is what comes before the month folder.
  EXPECT_EQ(NombreDeFidenteMarcado(F(10, 5, 7), "/logger/2024 03/20240315_100000.m4a"),
            "20240315100507.m4a");
  EXPECT_EQ(CarpetaDelLogger("/logger/2024 03/20240315_100000.m4a"), "/logger/");
}
