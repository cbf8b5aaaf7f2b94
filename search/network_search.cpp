// The network search: the stations' searches of search.cpp driven together, one propagation per
// evaluated second, and whole groups of stations skipped by one bound (the group bound below).
//
// The group bound. Station i sees the satellite at or above its minimum elevation m_i where
//   g_i = (p - o_i).z_i - |p - o_i| sin(m_i) >= 0,
// p the satellite's Earth-fixed position, o_i the station, z_i its local up (the normal the
// elevation is measured from). A group of stations has a centre c and an up direction z with
// |o_i - c| <= S (spread), |z_i - z| <= tau (tilt, an angle, so at least the chord) and m_i >= m_G
// for each of its stations. With q = p - c and |q| >= S,
//   (p - o_i).z_i = q.z + q.(z_i - z) + (c - o_i).z_i <= q.z + tau |q| + S,
//   |p - o_i| sin(m_i) >= (|q| - S) sin(m_G)   (m_i >= m_G, |p - o_i| >= |q| - S >= 0),
// so every g_i <= G = q.z - |q| (sin(m_G) - tau) + S (1 + sin(m_G)): the cone of Bound 8 about the
// group's centre with the threshold sine sin(m_G) - tau, its height raised by S (1 + sin(m_G)).
// While G stays below zero by the noise no station of the group sees the satellite; Bound 8's
// second-order horizon (bounds::coneHorizon, over the group's range |q| and with the satellite's
// motion bounds) gives how long, held within (|q| - S) / V (so that |q| >= S all along, V the
// Earth-fixed speed bound) and the propagation's cap (decay and the bounds' period). The noise: the
// computed positions stand within the sidereal angle's rounding of the model's (5e-9 |r|, taken twice
// for the stations' sines up to 1), 1e-6 km covers the rounding of the heights, 1e-9 rad of the up
// directions (added to the tilt) and 1e-6 km of the spread. Near the group the second-order bound
// falls to a fraction of the time to its cone, where the stations' own bounds reach farther; the
// group then hands over to its stations.
#include "search/network_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "search/station_search.hpp"

namespace search {

namespace {

using satellite::Vector3;

constexpr double kTiltMargin = 1e-9;      // rad, rounding of the up directions
constexpr double kSpreadMarginKm = 1e-6;  // rounding of the spread
constexpr double kGroupNoiseFactor = 2;   // the sidereal rounding of the radius, for sines up to 1
// s: the shortest step a group takes by the group bound; below it the group hands over to its
// stations. (On the bundled catalogue over two days, 10 stations within 200 km took 2% less time
// with 20 or 30 s than with 60, 100 spread stations the same.)
constexpr double kGroupStepLeast = 30;
// s: a group whose bound fell short is left to its stations for this long before it is tried again
// (the satellite stays near it for about that long).
constexpr std::int64_t kGroupRecheck = 60;
constexpr std::int64_t kGroupRecheckLongest = 3600;
// Bisections of the group bound's interval: a group is tried again at the seconds propagated for
// others long before its step runs out, so a step a little longer is worth less than the bounds that
// would find it.
constexpr int kGroupLengthBisections = 1;
// A station (or a group) whose next look is due within this share of its step from a second that is
// propagated for others is looked at then (a look at any second its bounds cover is as good as one
// at its due second): neighbouring stations come to share their propagations. A third: a look taken
// earlier proves less time; with a half, 10 stations within 200 km took 5% more evaluations for 1%
// fewer propagations, and 1% more time.
constexpr std::int64_t kEarlyShare = 3;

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

}  // namespace

StationIndex::StationIndex(const std::vector<Station>& stations, const std::optional<Atmosphere>& refraction) {
  order_.resize(stations.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  if (stations.empty()) return;
  SearchSettings common;
  common.refraction = refraction;
  for (const Station& s : stations) lowestRad_.push_back(detail::SkyLine(detail::stationSettings(common, s)).lowRad());
  nodes_.reserve(2 * stations.size());
  build(stations, 0, stations.size());
  lowestRad_ = {};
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
    node.spread = kSpreadMarginKm;
    node.lowestElevation = lowestRad_[order_[first]];
    node.sinLowest = std::sin(node.lowestElevation);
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
    node.lowestElevation = std::min(node.lowestElevation, lowestRad_[order_[i]]);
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
  node.spread += kSpreadMarginKm;
  node.sinLowest = std::sin(node.lowestElevation);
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

double groupHorizon(const StationIndex::Node& node, const Vector3& p, const Vector3& v, double radius,
                    const bounds::Motion& m, double cap) {
  if (!m.valid) return 0;
  const Vector3 q = minus(p, node.centre);
  bounds::Sight sight;
  sight.range = length(q);
  if (!(sight.range > node.spread)) return 0;
  sight.height = dot(q, node.up);
  sight.heightRate = dot(v, node.up);
  sight.rangeRate = dot(v, q) / sight.range;
  sight.radius = radius;
  const double threshold = node.sinLowest - node.tilt;
  const double offset = node.spread * (1 + node.sinLowest);
  if (!(sight.height - sight.range * threshold + offset < 0)) return 0;
  cap = std::min(cap, (sight.range - node.spread) / m.earthFixedSpeed);
  return bounds::coneHorizon(m, sight, threshold, offset, kGroupNoiseFactor, false, cap, 0, kGroupStepLeast,
                             kGroupLengthBisections);
}

namespace {

// The search of every station of the network over one span, driven from the tree's root.
class NetworkSearch {
 public:
  NetworkSearch(detail::Propagator& propagator, const std::vector<Station>& stations,
                const StationIndex& index, const SearchSettings& settings,
                const std::vector<const Pass*>& open, std::vector<detail::SkyMemo>* skies)
      : propagator_(propagator),
        stations_(stations),
        open_(open),
        skies_(skies),
        index_(index),
        settings_(settings),
        searches_(stations.size()),
        due_(index.nodes().size(), 0),
        inPass_(index.nodes().size(), 0),
        ownDue_(stations.size(), 0),
        early_(index.nodes().size(), 0),
        recheck_(index.nodes().size(), 0),
        backoff_(index.nodes().size(), kGroupRecheck),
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
      const Vector3& u = p.state.velocity;
      earthFixed_ = {p.cosGmst * r.X + p.sinGmst * r.Y, -p.sinGmst * r.X + p.cosGmst * r.Y, r.Z};
      // As bounds::sightAt forms the Earth-fixed velocity.
      const double omega = satellite::kEarthRotationRadPerSec;
      const Vector3 w{p.cosGmst * u.X + p.sinGmst * u.Y, -p.sinGmst * u.X + p.cosGmst * u.Y, u.Z};
      velocity_ = {w.X + omega * earthFixed_.Y, w.Y - omega * earthFixed_.X, w.Z};
      radius_ = length(r);
      visit(0, p);
      t = due_[0];
    }
  }

  std::vector<SatelliteResult> results() {
    std::vector<SatelliteResult> out;
    out.reserve(stations_.size());
    for (std::size_t j = 0; j < stations_.size(); ++j) {
      out.push_back(search(j).finish());
      storage_.spare.clear();  // no pass begins after the looks: the storage of the pass closed is freed
    }
    return out;
  }

 private:
  detail::StationSearch& search(std::size_t station) {
    std::optional<detail::StationSearch>& s = searches_[station];
    if (!s) {
      const SearchSettings own = detail::stationSettings(settings_, stations_[station]);
      s.emplace(propagator_, stations_[station].observer, own, skies_ ? &(*skies_)[station] : nullptr,
                &storage_);
      if (station < open_.size() && open_[station]) s->openAtStart(*open_[station]);
    }
    return *s;
  }

  void visit(std::int32_t n, const detail::Propagated& p) {
    const auto at = static_cast<std::size_t>(n);
    if (early_[at] > p.k) return;
    const StationIndex::Node& node = index_.nodes()[at];
    if (inPass_[at] == 0 && p.motion.valid && recheck_[at] <= p.k) {
      const double h = groupHorizon(node, earthFixed_, velocity_, radius_, p.motion, p.horizonCap);
      if (h < kGroupStepLeast) {
        // Tried again after a wait that doubles while it keeps falling short (a group so wide that
        // its cone takes in much of the sky falls short nearly always).
        recheck_[at] = p.k + backoff_[at];
        backoff_[at] = std::min(2 * backoff_[at], kGroupRecheckLongest);
      } else {
        backoff_[at] = kGroupRecheck;
      }
      if (h >= kGroupStepLeast) {
        // Every station of the group is proven down until then, and until its own next look.
        const std::int64_t own = node.left < 0 ? ownDue_[node.first]
                                               : std::min(due_[static_cast<std::size_t>(node.left)],
                                                          due_[static_cast<std::size_t>(node.right)]);
        due_[at] = std::max(p.k + detail::stepFor(h, lastK_ + 1 - p.k), own);
        early_[at] = due_[at] - (due_[at] - p.k) / kEarlyShare;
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
  const std::vector<const Pass*>& open_;
  std::vector<detail::SkyMemo>* skies_;
  const StationIndex& index_;
  SearchSettings settings_;
  detail::StationSearch::Storage storage_;  // the stations' passes', shared
  std::vector<std::optional<detail::StationSearch>> searches_;
  std::vector<std::int64_t> due_;     // per node: the first second at which one of its stations needs a look
  std::vector<std::int32_t> inPass_;  // per node: its stations in a pass
  std::vector<std::int64_t> ownDue_;  // per station (by its place in the index's order): its own next look
  std::vector<std::int64_t> early_;   // per node: the first second at which one of its stations may be looked at
  std::vector<std::int64_t> recheck_;  // per node: the first second at which its group bound is tried again
  std::vector<std::int64_t> backoff_;  // per node: the wait after its next try that falls short
  std::int64_t lastK_;
  Vector3 earthFixed_;
  Vector3 velocity_;
  double radius_ = 0;
};

}  // namespace

NetworkResult findNetworkPasses(satellite::Satellite& sat, const std::vector<Station>& stations,
                                const StationIndex& index, Span span, const SearchSettings& settings,
                                const std::vector<const Pass*>& open, std::vector<detail::SkyMemo>* skies) {
  NetworkResult out;
  const satellite::Satellite original = sat;
  detail::Propagator propagator(sat, span, settings.exhaustive);
  if (propagator.exhaustive()) {
    // Every second of every station, each as findPasses scans it.
    for (const Station& station : stations) {
      satellite::Satellite working = original;
      const SearchSettings own = detail::stationSettings(settings, station);
      out.stations.push_back(findPasses(working, station.observer, span, own));
      out.propagations += out.stations.back().evaluations;
    }
    sat = original;
    return out;
  }
  propagator.share();
  NetworkSearch network(propagator, stations, index, settings, open, skies);
  if (span.count > 0) network.run();
  out.stations = network.results();
  out.propagations = propagator.propagations();
  return out;
}

}  // namespace search
