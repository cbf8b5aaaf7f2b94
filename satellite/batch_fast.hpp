// The fast path of the batch interface: the model vectorised across element sets. Internal to the
// library (not installed); batch.cpp calls it.
//
// The sets are grouped by branch (near-Earth; deep space without resonance, one-day and half-day
// resonant) into blocks of one vector's lanes; each block's records are laid out as a structure of
// arrays (one row of lanes per field of the record the step reads), the block is carried through
// every time in turn, its resonance integrator state kept from one time to the next, and its lanes'
// results are written to their rows of the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "satellite/batch.hpp"

namespace satellite::fast {

void propagate(const Satellite* const* sets, std::size_t n, const BatchTimes& times, const StateArrays& out,
               int threads);

// `sharedGmst`: gstime of each shared time (null for per-set times).
void lookAngles(const Observer& observer, const Satellite* const* sets, std::size_t n, const BatchTimes& times,
                const double* sharedGmst, const LookArrays& out, int threads, bool degrees);

// The terms of minutesSinceEpochOfMicros that do not depend on the set: the Julian date of the
// time's day, its seconds of the day / 60, and its microseconds / 6e7 (added where there are any).
struct MinuteTerms {
  double dayJd = 0, dayMinutes = 0, microMinutes = 0;
  bool hasMicros = false;
};
MinuteTerms minuteTerms(UtcMicros time);

// The record's fields a vectorised step reads, in the model's names.
#define SATELLITE_FAST_FIELDS(X)                                                                                 \
  X(mo) X(mdot) X(argpo) X(argpdot) X(nodeo) X(nodedot) X(nodecf) X(cc1) X(bstar) X(cc4) X(t2cof) X(isimp)      \
  X(omgcof) X(eta) X(xmcof) X(delmo) X(d2) X(d3) X(d4) X(cc5) X(sinmao) X(t3cof) X(t4cof) X(t5cof) X(no)        \
  X(ecco) X(inclo) X(aycof) X(xlcof) X(con41) X(x1mth2) X(x7thm1) X(jdsatepoch) X(irez) X(d2201) X(d2211)      \
  X(d3210) X(d3222) X(d4410) X(d4422) X(d5220) X(d5232) X(d5421) X(d5433) X(dedt) X(del1) X(del2) X(del3)      \
  X(didt) X(dmdt) X(dnodt) X(domdt) X(gsto) X(xfact) X(xlamo) X(atime) X(xli) X(xni) X(zmos) X(zmol) X(se2)     \
  X(se3) X(si2) X(si3) X(sl2) X(sl3) X(sl4) X(sgh2) X(sgh3) X(sgh4) X(sh2) X(sh3) X(ee2) X(e3) X(xi2) X(xi3)    \
  X(xl2) X(xl3) X(xl4) X(xgh2) X(xgh3) X(xgh4) X(xh2) X(xh3) X(peo) X(pinco) X(plo) X(pgho) X(pho)

#define SATELLITE_FAST_FIELD_INDEX(name) k_##name,
enum Field : int { SATELLITE_FAST_FIELDS(SATELLITE_FAST_FIELD_INDEX) k_xke, k_j2, k_j3oj2, k_radiusearthkm,
                   k_vkmpersec, k_rxke, k_aoTerm, k_sinio, k_cosio, kFieldCount };
#undef SATELLITE_FAST_FIELD_INDEX

// The doubles of the widest vector (AVX-512).
inline constexpr std::size_t kMaxLanes = 8;

// The branch a block's sets share.
enum class Branch : int { NearEarth, DeepSpace, OneDay, HalfDay };

// One block of sets in structure-of-arrays form.
struct Block {
  alignas(64) double f[kFieldCount][kMaxLanes];
  std::size_t set[kMaxLanes];  // the sets' positions in the caller's list
  int lanes = 0;               // lanes holding a set; the others repeat the last one
  Branch branch = Branch::NearEarth;
};

// What a whole call computes, for the per-target kernel.
struct Job {
  const Satellite* const* sets = nullptr;
  BatchTimes times;
  // Shared UTC times as the minutes' terms: the Julian date of the time's day, its seconds of the
  // day / 60, and its microseconds / 6e7 (with `hasMicros` whether it has any).
  std::vector<double> dayJd, dayMinutes, microMinutes;
  std::vector<char> hasMicros;
  // Look angles: the observer, the shared times' sidereal angles (cos, sin), degrees or radians.
  bool look = false;
  const Observer* observer = nullptr;
  std::vector<double> cosGmst, sinGmst;
  bool degrees = false;
  StateArrays state;
  LookArrays angles;
};

}  // namespace satellite::fast
