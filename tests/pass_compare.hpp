// Two searches' passes and results compared field by field.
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

// Every field of two results (passes, failure, the every-second scan's count) but the magnitudes
// and the evaluations, bit for bit.
inline void expectSameResult(const search::SatelliteResult& a, const search::SatelliteResult& b,
                             const std::string& what) {
  ASSERT_EQ(a.passes.size(), b.passes.size()) << what;
  EXPECT_EQ(a.failed, b.failed) << what;
  EXPECT_EQ(a.failureTime, b.failureTime) << what;
  EXPECT_EQ(a.failure, b.failure) << what;
  EXPECT_EQ(a.exhaustiveEvaluations, b.exhaustiveEvaluations) << what;
  for (std::size_t i = 0; i < a.passes.size(); ++i)
    expectSamePass(a.passes[i], b.passes[i], what + " pass " + std::to_string(i));
}

}  // namespace pass_compare
