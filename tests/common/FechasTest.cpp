/*
 * Checks the date helpers. FormatDateTime is run against every format string the program uses,
 * with Spanish day and month names. Dates are day counts from 30 December 1899, with the time as
 * the fractional part, and the tests also cover month steps and the weekday.
 */
#include <gtest/gtest.h>

#include "common/NvoFechas.h"

TEST(Fechas, FormatosDelPrograma) {
  // A single fixed instant is used by every case: Friday 17 May 2024, 14:03:07.123.
  const TDateTime f = EncodeDateTime(2024, 5, 17, 14, 3, 7, 123);
  struct Caso {
    const char* formato;
    const char* esperado;
  } casos[] = {
      {"dd/mm/yyyy hh:nn:ss", "17/05/2024 14:03:07"},
      {"yyyymmdd_HHnnss", "20240517_140307"},
      {"YYYY MM", "2024 05"},
      {"hh:nn:ss.zzz", "14:03:07.123"},
      {"yyyy/mm/dd - hh:nn:ss.zzz", "2024/05/17 - 14:03:07.123"},
      {"yyyymmdd_hhnnss.zzz", "20240517_140307.123"},
      {"yyyy-mm-dd hh:nn:ss", "2024-05-17 14:03:07"},
      {"hh:mm", "14:03"},
      {"dddd d \"de\" mmmm", "viernes 17 de mayo"},
      {"mmm yy", "may 24"},
  };
  // The cases show that "nn", or "mm" right after "hh", means minutes, that upper case means the
  // same as lower case, and that quoted text is copied as written.
  for (const auto& c : casos) EXPECT_EQ(FormatDateTime(c.formato, f), c.esperado) << c.formato;
}

TEST(Fechas, CodificaYDecodificaDiasDesde1899) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Adding whole numbers moves by days. 1 January 2000 is day 36526.
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // The day after 29 February 2024 is 1 March, so the leap day is counted.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", EncodeDate(2024, 2, 29) + 1), "01/03/2024");
  // The 999 ms are dropped rather than rounded. Rounding would carry the time over to 00:00:00.
  EXPECT_EQ(FormatDateTime("hh:nn:ss", EncodeTime(23, 59, 59, 999) + 0.0), "23:59:59");
  // Friday is 6, so the week starts at 1 on Sunday.
  EXPECT_EQ(DiaDeLaSemana(EncodeDate(2024, 5, 17)), 6);  // viernes
  // One month after 31 January lands on the last day of February, 29 in 2024. December plus one
  // month rolls over into the next year.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", IncMes(EncodeDate(2024, 1, 31), 1)), "29/02/2024");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", IncMes(EncodeDate(2024, 12, 15), 1)), "15/01/2025");
}
