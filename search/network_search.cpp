// The network search: the stations' searches of search.cpp driven together, one propagation per
// evaluated second, and whole groups of stations skipped by one bound (the group bound below).
//
// The group bound. Station i sees the satellite at or above its minimum elevation m_i where the
// Earth-fixed position p lies in the cone K_i of apex o_i (the station), axis z_i (its local up,
// the normal the elevation is measured from) and half-angle pi/2 - m_i: el >= m_i exactly where the
// angle between p - o_i and z_i is at most pi/2 - m_i. A group of stations has a centre c and an
// up direction z with |o_i - c| <= spread, angle(z_i, z) <= tilt and m_i >= m_G for each of its
// stations. Moving K_i's apex to c moves each of its points by |o_i - c| <= spread, and its axis
// turned onto z stays within a cone of half-angle pi/2 - m_G + tilt about z, so K_i lies within
// `spread` of K = the cone of apex c, axis z and half-angle alpha = pi/2 - m_G + tilt; hence
//   dist(p, K_i) >= dist(p, K) - spread.
// The distance from p to K, with rho = |p - c| and theta the angle between p - c and z, is 0 for
// theta <= alpha, rho sin(theta - alpha) for alpha < theta < alpha + pi/2, and rho (the apex) beyond.
// The satellite's Earth-fixed speed is at most V (Bound 1 of search.cpp, for the motion's period),
// so for s < (dist(p, K) - spread - noise) / V no station of the group sees it.
// Noise: the computed positions stand within the sidereal angle's rounding (5e-9 rad about the
// pole, so 5e-9 |r|) of the model's, at the evaluated second and at the later one (|r| grows by at
// most V s < rho in the step); the computed elevations and their comparison in degrees stand within
// 1e-8 rad of the exact angle of the computed position (taken as 1e-8 times the range, which stays
// below 2 rho in the step), and 1e-5 km covers the rest of the rounding. The up directions as the
// tree computes them stand within 1e-9 rad of the observers' (added to the tilt). The step is also
// held within the second's decay horizon and the motion bounds' period, as every station's own.
#include "search/network_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "search/station_search.hpp"

namespace search {

namespace {

using satellite::Vector3;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg2Rad = kPi / 180;
constexpr double kSiderealNoise = 5e-9;  // rad, the sidereal angle's rounding (as the pass search's)
constexpr double kSightNoise = 1e-8;     // rad, rounding of computed elevations and their comparison
constexpr double kDistanceMarginKm = 1e-5;
constexpr double kTiltMargin = 1e-9;  // rad, rounding of the up directions
// s: the shortest step a group (or a station) takes by the group bound. The bound is of first order
// (the satellite may head straight for the group), so near a group its steps shrink in proportion
// to the distance; there the stations' own bounds, of second order, step farther, and the group
// hands over to them. 400 s took the least time on a hundred element sets of the bundled catalogue
// over 10 and 100 stations (tried: 30 to 1000 s).
constexpr double kGroupStepLeast = 400;
// A station whose next look is due within this share of its step from a second that is propagated
// for others is looked at then (a look at any second its bounds cover is as good as one at its due
// second): neighbouring stations come to share their propagations. Halves: on a hundred element
// sets of the bundled catalogue over 10 and 100 stations, a third fewer propagations than none
// (quarters: a quarter fewer).
constexpr std::int64_t kEarlyShare = 2;

double dot(const Vector3& a, const Vector3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

Vector3 minus(const Vector3& a, const Vector3& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

double length(const Vector3& a) {
  return std::sqrt(dot(a, a));
}

// The local up of an observer, as EarthFixedToTopocentric measures the elevation from it.
Vector3 upOf(const satellite::Observer& o) {
  return {o.cosLat * o.cosLon, o.cosLat * o.sinLon, o.sinLat};
}

// The angle between two vectors, rad (accurate near 0 and pi, unlike acos of the cosine).
double angleBetween(const Vector3& a, const Vector3& b) {
  const Vector3 c{a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
  return std::atan2(length(c), dot(a, b));
}

// Seconds from an evaluated second within which no station of `node` can see the satellite at or
// above its minimum elevation: the group bound above. `p` the Earth-fixed position (km), `radius`
// its distance from the Earth's centre (km), `speed` the Earth-fixed speed bound (km/s).
double groupHorizon(const StationIndex::Node& node, const Vector3& p, double radius, double speed) {
  const double alpha = kPi / 2 - node.lowestElevation + node.tilt + kSightNoise;
  if (!(alpha < kPi)) return 0;
  const Vector3 w = minus(p, node.centre);
  const double rho = length(w);
  if (!(rho > 0) || !(speed > 0)) return 0;
  const double beyond = angleBetween(w, node.up) - alpha;
  if (!(beyond > 0)) return 0;
  const double distance = beyond >= kPi / 2 ? rho : rho * std::sin(beyond);
  const double noise = kSiderealNoise * (2 * radius + rho) + 2 * kSightNoise * rho + kDistanceMarginKm;
  const double gap = distance - node.spread - noise;
  return gap > 0 ? gap / speed : 0;
}

}  // namespace

StationIndex::StationIndex(const std::vector<Station>& stations) {
  order_.resize(stations.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  if (stations.empty()) return;
  nodes_.reserve(2 * stations.size());
  build(stations, 0, stations.size());
}

std::int32_t StationIndex::build(const std::vector<Station>& stations, std::size_t first, std::size_t last) {
  const auto index = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(Node{});
  Node node;
  node.first = first;
  node.last = last;
  if (last - first == 1) {
    const Station& s = stations[order_[first]];
    node.centre = s.observer.position;
    node.up = upOf(s.observer);
    node.tilt = kTiltMargin;
    node.lowestElevation = s.minElevation * kDeg2Rad;
    nodes_[static_cast<std::size_t>(index)] = node;
    return index;
  }
  // The centre: the mean position; the up direction: the mean up, made a unit vector.
  Vector3 sum{}, upSum{};
  Vector3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity()};
  Vector3 high{-low.X, -low.Y, -low.Z};
  node.lowestElevation = std::numeric_limits<double>::infinity();
  for (std::size_t i = first; i < last; ++i) {
    const satellite::Observer& o = stations[order_[i]].observer;
    const Vector3 up = upOf(o);
    sum = {sum.X + o.position.X, sum.Y + o.position.Y, sum.Z + o.position.Z};
    upSum = {upSum.X + up.X, upSum.Y + up.Y, upSum.Z + up.Z};
    low = {std::min(low.X, o.position.X), std::min(low.Y, o.position.Y), std::min(low.Z, o.position.Z)};
    high = {std::max(high.X, o.position.X), std::max(high.Y, o.position.Y), std::max(high.Z, o.position.Z)};
    node.lowestElevation = std::min(node.lowestElevation, stations[order_[i]].minElevation * kDeg2Rad);
  }
  const double n = static_cast<double>(last - first);
  node.centre = {sum.X / n, sum.Y / n, sum.Z / n};
  const double upLength = length(upSum);
  node.up = upLength > 0 ? Vector3{upSum.X / upLength, upSum.Y / upLength, upSum.Z / upLength} : Vector3{0, 0, 1};
  for (std::size_t i = first; i < last; ++i) {
    const satellite::Observer& o = stations[order_[i]].observer;
    node.spread = std::max(node.spread, length(minus(o.position, node.centre)));
    node.tilt = std::max(node.tilt, angleBetween(upOf(o), node.up));
  }
  node.tilt += kTiltMargin;
  // Split at the median of the coordinate of widest extent.
  const double extent[3] = {high.X - low.X, high.Y - low.Y, high.Z - low.Z};
  const int axis = extent[1] > extent[0] ? (extent[2] > extent[1] ? 2 : 1) : (extent[2] > extent[0] ? 2 : 0);
  auto coordinate = [&](std::size_t station) {
    const Vector3& p = stations[station].observer.position;
    return axis == 0 ? p.X : axis == 1 ? p.Y : p.Z;
  };
  const std::size_t middle = first + (last - first) / 2;
  const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(first);
  std::nth_element(begin, order_.begin() + static_cast<std::ptrdiff_t>(middle),
                   order_.begin() + static_cast<std::ptrdiff_t>(last), [&](std::size_t a, std::size_t b) {
                     return coordinate(a) < coordinate(b) || (coordinate(a) == coordinate(b) && a < b);
                   });
  node.left = build(stations, first, middle);
  node.right = build(stations, middle, last);
  nodes_[static_cast<std::size_t>(index)] = node;
  return index;
}

namespace {

// The search of every station of the network over one span, driven from the tree's root.
class NetworkSearch {
 public:
  NetworkSearch(detail::Propagator& propagator, const std::vector<Station>& stations, const StationIndex& index,
                const SearchSettings& settings)
      : propagator_(propagator),
        stations_(stations),
        index_(index),
        settings_(settings),
        searches_(stations.size()),
        due_(index.nodes().size(), 0),
        inPass_(index.nodes().size(), 0),
        ownDue_(stations.size(), 0),
        early_(index.nodes().size(), 0),
        lastK_(propagator.span().count - 1) {}

  void run() {
    if (index_.nodes().empty()) return;
    std::int64_t t = 0;
    while (t <= lastK_) {
      const detail::Propagated p = propagator_.at(t);  // a copy: the cache moves on
      if (!p.ok) {
        for (std::size_t j = 0; j < stations_.size(); ++j) search(j).fail(p);
        return;
      }
      const Vector3& r = p.state.position;
      earthFixed_ = {p.cosGmst * r.X + p.sinGmst * r.Y, -p.sinGmst * r.X + p.cosGmst * r.Y, r.Z};
      radius_ = length(r);
      visit(0, p);
      t = due_[0];
    }
  }

  std::vector<SatelliteResult> results() {
    std::vector<SatelliteResult> out;
    out.reserve(stations_.size());
    for (std::size_t j = 0; j < stations_.size(); ++j) out.push_back(search(j).finish());
    return out;
  }

 private:
  detail::StationSearch& search(std::size_t station) {
    std::optional<detail::StationSearch>& s = searches_[station];
    if (!s) {
      SearchSettings own = settings_;
      own.minElevation = stations_[station].minElevation;
      s.emplace(propagator_, stations_[station].observer, own);
    }
    return *s;
  }

  void visit(std::int32_t n, const detail::Propagated& p) {
    const auto at = static_cast<std::size_t>(n);
    if (early_[at] > p.k) return;
    const StationIndex::Node& node = index_.nodes()[at];
    if (inPass_[at] == 0 && p.motion.valid) {
      const double h =
          std::min(p.horizonCap, groupHorizon(node, earthFixed_, radius_, p.motion.earthFixedSpeed));
      if (h >= kGroupStepLeast) {
        // Every station of the group is proven down until then, and until its own next look.
        const std::int64_t own = node.left < 0 ? ownDue_[node.first]
                                               : std::min(due_[static_cast<std::size_t>(node.left)],
                                                          due_[static_cast<std::size_t>(node.right)]);
        due_[at] = std::max(p.k + detail::stepFor(h, lastK_ + 1 - p.k), own);
        early_[at] = due_[at];
        return;
      }
    }
    if (node.left < 0) {
      detail::StationSearch& s = search(index_.order()[node.first]);
      s.look(p);
      due_[at] = ownDue_[node.first] = s.nextDue();
      early_[at] = due_[at] - (due_[at] - p.k) / kEarlyShare;
      inPass_[at] = s.up() ? 1 : 0;
      return;
    }
    visit(node.left, p);
    visit(node.right, p);
    const auto left = static_cast<std::size_t>(node.left);
    const auto right = static_cast<std::size_t>(node.right);
    due_[at] = std::min(due_[left], due_[right]);
    early_[at] = std::min(early_[left], early_[right]);
    inPass_[at] = inPass_[left] + inPass_[right];
  }

  detail::Propagator& propagator_;
  const std::vector<Station>& stations_;
  const StationIndex& index_;
  SearchSettings settings_;
  std::vector<std::optional<detail::StationSearch>> searches_;
  std::vector<std::int64_t> due_;     // per node: the first second at which one of its stations needs a look
  std::vector<std::int32_t> inPass_;  // per node: its stations in a pass
  std::vector<std::int64_t> ownDue_;  // per station (by its place in the index's order): its own next look
  std::vector<std::int64_t> early_;   // per node: the first second at which one of its stations may be looked at
  std::int64_t lastK_;
  Vector3 earthFixed_;
  double radius_ = 0;
};

}  // namespace

NetworkResult findNetworkPasses(satellite::Satellite& sat, const std::vector<Station>& stations,
                                const StationIndex& index, Span span, const SearchSettings& settings) {
  NetworkResult out;
  const satellite::Satellite original = sat;
  detail::Propagator propagator(sat, span, settings.exhaustive);
  if (propagator.exhaustive()) {
    // Every second of every station, each as findPasses scans it.
    for (const Station& station : stations) {
      satellite::Satellite working = original;
      SearchSettings own = settings;
      own.minElevation = station.minElevation;
      out.stations.push_back(findPasses(working, station.observer, span, own));
      out.propagations += out.stations.back().evaluations;
    }
    sat = original;
    return out;
  }
  NetworkSearch network(propagator, stations, index, settings);
  if (span.count > 0) network.run();
  out.stations = network.results();
  out.propagations = propagator.propagations();
  return out;
}

}  // namespace search
