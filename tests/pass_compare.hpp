// Two searches' passes compared field by field.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "search/search.hpp"

namespace pass_compare {

// Every field of two passes but the magnitude, bit for bit.
inline void expectSamePass(const search::Pass& p, const search::Pass& q, const std::string& where) {
  for (auto [x, y] : {std::pair{p.events.acquisition, q.events.acquisition},
                      std::pair{p.events.culmination, q.events.culmination}, std::pair{p.events.loss, q.events.loss}}) {
    EXPECT_EQ(x.time, y.time) << where;
    EXPECT_EQ(x.azimuth, y.azimuth) << where;
    EXPECT_EQ(x.elevation, y.elevation) << where;
  }
  EXPECT_EQ(p.upAtStart, q.upAtStart) << where;
  EXPECT_EQ(p.upAtEnd, q.upAtEnd) << where;
  EXPECT_EQ(p.stopped, q.stopped) << where;
  EXPECT_EQ(p.sunElevation, q.sunElevation) << where;
  EXPECT_EQ(p.light, q.light) << where;
  EXPECT_EQ(p.sunlitSeconds, q.sunlitSeconds) << where;
  EXPECT_EQ(p.visible, q.visible) << where;
}

}  // namespace pass_compare
