// The passes of one satellite over a network of ground stations, searched together.
//
// Every station's passes are exactly those findPasses finds for that station alone (the same
// seconds and values): each skipped second of a station is proven by a bound to stand on the side
// of the station's minimum elevation that its last evaluated second stands on. What the stations
// share is done once:
//   - the propagation: one sgp4 of the satellite at an evaluated second (and its motion bounds)
//     serves every station evaluated at that second. The seconds propagated in the last hour are
//     kept; a station (or a group) due for a look within a third of its step of a propagated
//     second is looked at then, and a wide gap of a pass away from its culmination is split at a
//     kept second where one lies in its middle half, so that neighbouring stations come to share
//     seconds;
//   - the satellite's side of the Earth's umbra: the runs of seconds one station's pass proved on
//     one side serve every other station's pass over those seconds;
//   - the time between passes: the stations are gathered in a tree of nested groups by place
//     (StationIndex), and one second-order bound per group, on the cone that holds every cone in
//     which a station of the group could see the satellite, skips time for the whole group at
//     once. Stations far from the satellite's track are never evaluated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "search/bounds.hpp"
#include "search/search.hpp"

namespace search {

namespace detail {
class SkyMemo;
}

// The stations in a tree of nested groups by place: each group is the set of stations of a range
// of `order`, with a centre, an up direction and how far its stations stand from them.
class StationIndex {
 public:
  // `refraction`: the atmosphere of the search (the stations' least thresholds are apparent).
  explicit StationIndex(const std::vector<Station>& stations,
                        const std::optional<Atmosphere>& refraction = std::nullopt);

  struct Node {
    satellite::Vector3 centre;  // km, Earth-fixed
    satellite::Vector3 up;      // unit vector
    double spread = 0;          // km: no station of the group stands farther from the centre
    double tilt = 0;            // rad: no station's up direction stands farther from `up`
    double lowestElevation = 0;  // rad: the lowest geometric elevation at which one of its stations
                                 // can see the satellite (its minimum elevation, or its horizon's)
    double sinLowest = 0;        // its sine
    std::size_t first = 0, last = 0;  // its stations: order[first] ... order[last - 1]
    std::int32_t left = -1, right = -1;  // children (nodes), -1 for a single station
  };

  const std::vector<Node>& nodes() const { return nodes_; }  // the root first
  const std::vector<std::size_t>& order() const { return order_; }
  std::size_t stations() const { return order_.size(); }

 private:
  std::int32_t build(const std::vector<Station>& stations, std::size_t first, std::size_t last);
  std::vector<Node> nodes_;
  std::vector<std::size_t> order_;
  std::vector<double> lowestRad_;  // per station (by its place in `stations`), while the tree is built
};

// Seconds from an evaluated second within which no station of `node` can see the satellite at or
// above its minimum elevation (the group bound of network_search.cpp), at most `cap`; 0 where it
// would be shorter than the least step a group takes by it. `p` and `v` the Earth-fixed position
// and velocity (km, km/s; the velocity as bounds::sightAt forms it), `radius` the distance from the
// Earth's centre (km), `m` the motion bounds of the second.
double groupHorizon(const StationIndex::Node& node, const satellite::Vector3& p, const satellite::Vector3& v,
                    double radius, const bounds::Motion& m, double cap);

// What the network search found.
struct NetworkResult {
  std::vector<SatelliteResult> stations;  // one per station, in the stations' order; their
                                          // evaluations are the seconds evaluated for that station
  std::int64_t propagations = 0;          // sgp4 evaluations of the satellite
};

// The passes of `sat` (initialised, "wgs72") over every station of `stations` (indexed by `index`)
// in `span`, each at its own minimum elevation (settings.minElevation is not used). `sat` is the
// working record of the propagation. `open` (empty, or one per station): where the span continues
// a search in which the station had a pass under way at its last second, that pass as found so
// far. A pass up at the span's first second goes on from it, to be merged with it (mergePasses):
// its culmination and its magnitude are those of the span only where they beat the earlier ones
// (else its culmination is a second of the span that stands no higher, and it has no magnitude).
// `skies` (if given, one per station): the stations' skies, kept across the element sets searched.
NetworkResult findNetworkPasses(satellite::Satellite& sat, const std::vector<Station>& stations,
                                const StationIndex& index, Span span, const SearchSettings& settings,
                                const std::vector<const Pass*>& open = {},
                                std::vector<detail::SkyMemo>* skies = nullptr);

}  // namespace search
