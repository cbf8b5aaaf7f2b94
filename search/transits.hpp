// Transits of satellites across the Sun and the Moon: where on the ground, and when to a fraction of
// a second, a satellite passes over the centre of a body's disc, near one observer. Part of the
// library satellite_search (installed as <satellite/transits.hpp>); the Moon and the Sun come from
// <satellite/ephemeris.hpp>.
//
// The centreline of a satellite and a body: at each time, the point where the line from the body's
// centre through the satellite's centre meets the ellipsoid of the observer's height (the WGS-84
// ellipsoid with both semi-axes raised by the observer's altitude; from its point of the centreline
// the satellite stands exactly over the disc's centre). An event: the centreline comes within a
// radius of the observer (its least distance, over continuous time) while the body stands above
// the observer's horizon (topocentric, geometric elevation above 0 at the time of that least
// distance). Times are UTC seconds since 1970 with their fraction (every day 86400 s).
//
// The search evaluates the satellite at whole seconds far from any event and skips the seconds
// between where a bound proves that the centreline cannot come within the radius there (see
// transits.cpp for the bounds); near a possible event it evaluates every fraction of a second and
// finds each least distance and least separation to 1e-4 s. Positions: the model's positions
// turned to Earth-fixed axes by its mean sidereal angle (as the look angles take them), the bodies'
// apparent places by the apparent sidereal angle; light time and refraction are not applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "satellite/ephemeris.hpp"
#include "satellite/satellite.hpp"
#include "search.hpp"  // beside this header, in the source tree and once installed

namespace search {

// The radius of the search (km) and its accepted range.
inline constexpr double kDefaultTransitRadiusKm = 50;
inline constexpr double kMaxTransitRadiusKm = 1000;

struct TransitSettings {
  double radiusKm = kDefaultTransitRadiusKm;  // > 0, at most kMaxTransitRadiusKm
  bool sun = true;                            // look for transits of the Sun
  bool moon = true;                           // and of the Moon
};

// A point of a centreline for a picture.
struct CentrelinePoint {
  double time = 0;         // UTC seconds since 1970
  double latitude = 0;     // geodetic degrees
  double longitude = 0;    // degrees east, -180 to 180
  double halfWidthKm = 0;  // half the band's width there
};

// One event.
struct Transit {
  satellite::Body body = satellite::Body::Sun;
  double centralTime = 0;  // the time of the centreline's least distance from the observer
  double latitude = 0;     // the centreline's point then: geodetic degrees
  double longitude = 0;    // degrees east, -180 to 180
  double distanceKm = 0;   // from the observer (straight line)
  double bearingDeg = 0;   // of that point from the observer, from north through east, 0 to 360
  // Width of the band (km) across the centreline there: the ground from which the satellite's
  // centre passes inside the disc (to first order in the band's width over the satellite's range).
  double bandKm = 0;
  // At the observer: the least angle between the satellite's centre and the disc's centre, its
  // time, whether the satellite's centre passes inside the disc, and then for how long (s, 0 else).
  double separationArcmin = 0;
  double separationTime = 0;
  bool transit = false;
  double durationS = 0;
  // At the observer at the central time: the body's topocentric elevation and azimuth (degrees),
  // the satellite's range (km), the body's disc radius (arcminutes), the Moon's illuminated
  // fraction (1 for the Sun) and the Sun's elevation (degrees).
  double bodyElevation = 0;
  double bodyAzimuth = 0;
  double rangeKm = 0;
  double discRadiusArcmin = 0;
  double illumination = 1;
  double sunElevation = 0;
  // The centreline about the central time while it runs within twice the radius, in time order.
  std::vector<CentrelinePoint> centreline;
};

// What the search found for one element set.
struct TransitResult {
  std::vector<Transit> transits;  // in central-time order
  bool failed = false;            // propagation failed inside the span
  Seconds failureTime = 0;        // the first failing second found
  std::string failure;            // the model's text for it
  std::int64_t evaluations = 0;   // propagations
};

// The Sun and the Moon over an observer and a span, evaluated once for every element set.
class BodySky;

// The events of `sat` (initialised, "wgs72") over `observer` in the whole seconds of `span`
// (central times from its first second to its last second + 1 excluded). `sat` is the working
// record (its Error, ErrorStr and t change). `sky` (from makeBodySky for the same observer and span)
// may be shared by many searches at once.
TransitResult findTransits(satellite::Satellite& sat, const satellite::Observer& observer, Span span,
                           const TransitSettings& settings, const BodySky& sky);

// The sky findTransits looks at; an opaque value shared between threads.
std::shared_ptr<const BodySky> makeBodySky(const satellite::Observer& observer, Span span);

// One row: an event of one element set.
struct TransitRow {
  std::int64_t satnum = 0;
  std::string name;
  std::size_t position = 0;  // of the element set in the catalogue
  double ageDays = 0;        // from the element set's epoch to the central time
  Transit transit;
};

struct TransitSummary {
  std::vector<TransitRow> rows;            // in central-time order (then catalogue number, position)
  std::vector<TargetFailure> failures;     // in target order
  std::int64_t evaluations = 0;
};

// The events of every target over `observer` and `span` on `threads` threads (at least 1).
// `targets` are copied, never changed.
TransitSummary searchTransits(const std::vector<Target>& targets, const satellite::Observer& observer, Span span,
                              const TransitSettings& settings, int threads);

// The geometry of one instant, for tests and pictures: the centreline's point (nothing where the
// line misses the ellipsoid) and the angle at the observer between satellite and body.
struct TransitGeometry {
  std::optional<satellite::Vector3> centreline;  // Earth-fixed, km
  double distanceKm = 0;                         // of the centreline's point from the observer (inf: none)
  double separation = 0;                         // rad, at the observer
  double discRadius = 0;                         // rad, the body's disc seen from the observer
  satellite::Vector3 satellite;                  // Earth-fixed, km
  satellite::Vector3 body;                       // Earth-fixed, km (geocentric)
};

// The geometry of the satellite at the Earth-fixed position `sat` (km) and the body at `body`
// (geocentric Earth-fixed, km) for `observer`.
TransitGeometry transitGeometry(const satellite::Observer& observer, satellite::Vector3 sat, satellite::Vector3 body,
                                satellite::Body which);

// The point where the line from `from` through `through` (Earth-fixed, km) first meets the WGS-84
// ellipsoid with both semi-axes raised by `heightKm`, beyond `through`; nothing where it misses.
std::optional<satellite::Vector3> raisedEllipsoidCrossing(satellite::Vector3 from, satellite::Vector3 through,
                                                          double heightKm);

// Half the width of the band (km) at a centreline point `centreline` (Earth-fixed, km) on the raised
// ellipsoid of `observer`, the centreline running along `track` there (any length; its part along the
// surface's normal is dropped), with the satellite at `sat` and the body at `body`: the ground offsets
// g across the track, in the tangent plane, from which the satellite's centre stands inside the disc.
// The separation seen from C + g is |p| (1 / |S - C| - 1 / |B - C|) to first order, p the part of g
// across the line of sight u (from the body through the satellite); g = p - (p.n / u.n) u for the
// tangent plane's normal n, so the offsets' extent across the track c is (disc radius / that
// factor) |w - (w.u) u| with w = c - (c.u / u.n) n.
double bandHalfWidthKm(const satellite::Observer& observer, satellite::Vector3 centreline, satellite::Vector3 track,
                       satellite::Vector3 sat, satellite::Vector3 body, satellite::Body which);

}  // namespace search
