// The brightest second of a pass: the least apparent magnitude over runs of visible seconds, found
// by branch and bound over the seconds evaluated, equal to the minimum of every second's value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "magnitude/magnitude.hpp"
#include "search/bounds.hpp"

namespace search {

// One evaluated second as the bound needs it.
struct MagnitudeSample {
  std::int64_t k = 0;                          // the second
  std::optional<magnitude::Apparent> apparent;  // nothing in the umbra
  bounds::Motion motion;                       // the motion bounds formed there (may be invalid)
};

// The least value found so far and its first second.
struct Brightest {
  std::optional<double> magnitude;
  std::int64_t k = 0;
  void offer(std::int64_t second, double value) {
    if (!magnitude || value < *magnitude || (value == *magnitude && second < k)) {
      magnitude = value;
      k = second;
    }
  }
};

// Offers to `best` the least apparent magnitude over the seconds first..last (both included) and
// its first second, as evaluating each of them with `sampleAt` would find it, evaluating only the
// seconds a bound cannot exclude. The bound, between evaluated seconds a < b with the Earth-fixed
// speed bound V of a (for at most its period):
//   the range rho stays above rho_lo = (rho_a + rho_b - V (b - a)) / 2 and changes at most at V, so
//   5 log10(rho) changes at most at (5 / ln 10) V / rho_lo;
//   the phase angle beta changes no faster than the direction to the observer turns (V / rho_lo)
//   plus the direction to the Sun in Earth-fixed axes (the Earth's turn and the Sun's motion,
//   7.4e-5 rad/s, and V over the Sun's distance); -2.5 log10((1 + cos beta) / 2) = -5 log10(cos(beta / 2))
//   changes at (5 / ln 10) tan(beta / 2) / 2 times that, beta at most where the two cones from a and
//   b meet (no bound from 172 degrees on, where the law grows without limit);
// so with L the sum, m >= (m_a + m_b - L (b - a)) / 2 at the seconds between, less 1e-7 for the
// rounding of computed magnitudes. A gap whose bound stands above the least value found cannot hold
// a smaller or equal value and is not evaluated.
void brightestInRun(std::int64_t first, std::int64_t last,
                    const std::function<MagnitudeSample(std::int64_t)>& sampleAt, Brightest& best);

}  // namespace search
