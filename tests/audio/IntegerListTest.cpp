/*
 * Checks TIntegerList: Max never reports below zero even when every item is negative, Add returns
 * the new item's index, and OnChange runs once with the list for each Add and each Clear, empty or
 * not.
 */
#include <gtest/gtest.h>

#include "common/NvoLists.h"

TEST(IntegerListTest, MaxIsNeverBelowZero) {
  TIntegerList l;
  EXPECT_EQ(l.Max(), 0);
  l.Add(-5);
  l.Add(-2);
  EXPECT_EQ(l.Max(), 0);
  l.Add(7);
  EXPECT_EQ(l.Max(), 7);
}

TEST(IntegerListTest, EveryChangeIsAnnouncedEvenClearingAnEmptyList) {
  TIntegerList l;
  int cambios = 0;
  l.OnChange([&](TIntegerList* lista) {
    EXPECT_EQ(lista, &l);
    ++cambios;
  });
  l.Clear();
  EXPECT_EQ(cambios, 1);
  EXPECT_EQ(l.Add(3), 0);
  EXPECT_EQ(l.Add(4), 1);
  EXPECT_EQ(cambios, 3);
  EXPECT_EQ(l.Items(1), 4);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(cambios, 4);
}
