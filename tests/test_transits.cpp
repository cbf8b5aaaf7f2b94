// The transit search of the space station against an independent scan at 0.01 s over several sites
// and weeks, and its geometry (the centreline's point, the band) against hand-derived cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "satellite/ephemeris.hpp"
#include "satellite/satellite.hpp"
#include "search/station_search.hpp"
#include "search/transits.hpp"

namespace {

using satellite::Body;
using satellite::Vector3;

using satellite::kPi;
constexpr double kDeg = kPi / 180;
constexpr double kA = 6378.137;
constexpr double kB = 6378.137 * (1 - 1 / 298.257223563);

double norm(Vector3 v) {
  return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}
Vector3 sub(Vector3 a, Vector3 b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

// ---------------------------------------------------------------------------------------------
// Hand-derived geometry

TEST(RaisedEllipsoidCrossing, PolesEquatorAndMisses) {
  struct Case {
    Vector3 from, through;
    double height;
    bool hits;
    Vector3 point;
  } cases[] = {
      {{0, 0, 1e6}, {0, 0, 7000}, 0, true, {0, 0, kB}},                     // down on the north pole
      {{0, 0, 1e6}, {0, 0, 7000}, 2.5, true, {0, 0, kB + 2.5}},             // raised by 2.5 km
      {{1e8, 0, 0}, {6800, 0, 0}, 0, true, {kA, 0, 0}},                     // down on the equator
      {{0, -1e8, 0}, {0, -7000, 0}, 1, true, {0, -kA - 1, 0}},
      {{1e8, 0, 0}, {6800, 7000, 0}, 0, false, {}},                        // parallel, beside the Earth
      {{-1e8, 0, 0}, {6800, 0, 0}, 0, false, {}},                          // the Earth behind the satellite
  };
  for (const Case& c : cases) {
    const auto p = search::raisedEllipsoidCrossing(c.from, c.through, c.height);
    ASSERT_EQ(p.has_value(), c.hits);
    if (!c.hits) continue;
    EXPECT_NEAR(p->X, c.point.X, 1e-9);
    EXPECT_NEAR(p->Y, c.point.Y, 1e-9);
    EXPECT_NEAR(p->Z, c.point.Z, 1e-9);
  }
  // A slanted line: the point lies on the ellipsoid and on the line.
  const Vector3 from{3e5, 1e5, 2e5}, through{4000, 3000, 4500};
  const auto p = search::raisedEllipsoidCrossing(from, through, 0.3);
  ASSERT_TRUE(p);
  const double A = kA + 0.3, Bz = kB + 0.3;
  EXPECT_NEAR(p->X * p->X / (A * A) + p->Y * p->Y / (A * A) + p->Z * p->Z / (Bz * Bz), 1, 1e-12);
  const Vector3 d1 = sub(through, from), d2 = sub(*p, through);
  EXPECT_NEAR((d1.Y * d2.Z - d1.Z * d2.Y) / (norm(d1) * norm(d2)), 0, 1e-12);
}

// The band from a point of the equator at longitude 0 (normal x): a satellite DS km up the line of
// sight to a body DB km away. Straight overhead, the half-width is the disc's angular radius over
// (1/DS - 1/DB). With the line of sight tilted by z from the zenith, the footprint stretches by
// 1/cos z along the tilt: across a track perpendicular to the tilt plane the half-width is r0/cos z,
// across a track within it r0 (r0 the overhead value).
TEST(BandHalfWidth, OverheadAndTilted) {
  const satellite::Observer observer = satellite::MakeObserver(0, 0, 0);
  const Vector3 C{kA, 0, 0};
  const double DS = 420, DB = satellite::kAstronomicalUnitKm;
  const double disc = std::asin(satellite::kSunRadiusKm / DB);
  const double r0 = disc / (1 / DS - 1 / DB);
  EXPECT_NEAR(r0, 1.954, 0.001);  // 4.65 mrad at 420 km
  const Vector3 north{0, 0, 1}, east{0, 1, 0};
  {
    const Vector3 S{kA + DS, 0, 0}, B{kA + DB, 0, 0};
    EXPECT_NEAR(search::bandHalfWidthKm(observer, C, north, S, B, Body::Sun), r0, 1e-9);
    EXPECT_NEAR(search::bandHalfWidthKm(observer, C, east, S, B, Body::Sun), r0, 1e-9);
  }
  for (double z : {20.0, 45.0, 70.0}) {
    const double c = std::cos(z * kDeg), s = std::sin(z * kDeg);
    // Tilted towards the east: line of sight (c, s, 0).
    const Vector3 S{kA + DS * c, DS * s, 0}, B{kA + DB * c, DB * s, 0};
    const double rz = std::asin(satellite::kSunRadiusKm / DB) / (1 / DS - 1 / DB);
    EXPECT_NEAR(search::bandHalfWidthKm(observer, C, north, S, B, Body::Sun), rz / c, 1e-9 * rz) << z;
    EXPECT_NEAR(search::bandHalfWidthKm(observer, C, east, S, B, Body::Sun), rz, 1e-9 * rz) << z;
  }
}

// ---------------------------------------------------------------------------------------------
// The space station against an independent scan

// The bundled catalogue's element set of `satnum`.
satellite::Satellite bundled(std::int64_t satnum) {
  std::ifstream in(SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt");
  satellite::Satellite found;
  bool have = false;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (have || !item.satnum || *item.satnum != satnum) return;
    const auto sat = catalogue::makeSatellite(item, "wgs72");
    if (sat.ok()) {
      found = sat.value;
      have = true;
    }
  });
  EXPECT_TRUE(have) << satnum;
  return found;
}
satellite::Satellite station() {
  return bundled(25544);
}

struct Site {
  const char* name;
  double lat, lon, altM;
};

// The scan's own Earth-fixed positions: the satellite at minutes from the epoch's Julian date, turned
// by gstime; the body at the Julian date of the time.
struct ScanPoint {
  double distance;  // km from the observer to the centreline's point (inf: none)
  double separation;
  double bodyEl;
};

class Scan {
 public:
  Scan(satellite::Satellite sat, const satellite::Observer& observer, Body body)
      : sat_(sat), observer_(observer), body_(body) {}

  Vector3 satAt(double unix) {
    const double jd = 2440587.5 + unix / 86400;
    const satellite::PosVel pv = satellite::sgp4(sat_, (jd - sat_.jdsatepoch) * 1440);
    return satellite::InertialToEarthFixed(pv.position, satellite::gstime(jd));
  }
  Vector3 bodyAt(double unix) { return satellite::BodyAt(body_, 2440587.5 + unix / 86400).earthFixed; }

  // The separation with the body of the nearest tenth second (it moves 0.05 degree in 5 s): for
  // finding the runs to scan finely.
  double roughSeparation(std::int64_t unix) {
    const std::int64_t tenth = (unix + 5) / 10 * 10;
    if (tenth != cachedTenth_) {
      cachedBody_ = bodyAt(static_cast<double>(tenth));
      cachedTenth_ = tenth;
    }
    const Vector3 a = sub(satAt(static_cast<double>(unix)), observer_.position), b = sub(cachedBody_, observer_.position);
    return std::acos(std::fmin(1.0, (a.X * b.X + a.Y * b.Y + a.Z * b.Z) / (norm(a) * norm(b))));
  }
  // The elevation of that body.
  double roughBodyElevation() const {
    return satellite::TopocentricToLookAngles(satellite::EarthFixedToTopocentric(observer_, cachedBody_)).El;
  }

  // The line from the body through the satellite against the raised ellipsoid, by Newton's method
  // along the line from the satellite.
  ScanPoint at(double unix) {
    const Vector3 S = satAt(unix), B = bodyAt(unix);
    const Vector3 O = observer_.position;
    const double A = kA + observer_.altitude, Bz = kB + observer_.altitude;
    const Vector3 u = sub(S, B);
    const double len = norm(u);
    const Vector3 d{u.X / len, u.Y / len, u.Z / len};
    auto f = [&](double l) {
      const double x = S.X + l * d.X, y = S.Y + l * d.Y, z = S.Z + l * d.Z;
      return (x * x + y * y) / (A * A) + z * z / (Bz * Bz) - 1;
    };
    auto df = [&](double l) {
      const double x = S.X + l * d.X, y = S.Y + l * d.Y, z = S.Z + l * d.Z;
      return 2 * (x * d.X + y * d.Y) / (A * A) + 2 * z * d.Z / (Bz * Bz);
    };
    ScanPoint p;
    p.distance = INFINITY;
    double l = 0;
    for (int i = 0; i < 60; ++i) {
      const double slope = df(l);
      if (!(slope < 0)) break;  // moving away from the surface: no crossing ahead
      l -= f(l) / slope;
    }
    if (std::fabs(f(l)) < 1e-12 && l > 0) {
      const Vector3 C{S.X + l * d.X, S.Y + l * d.Y, S.Z + l * d.Z};
      p.distance = norm(sub(C, O));
    }
    const Vector3 a = sub(S, O), b = sub(B, O);
    p.separation = std::acos(std::fmin(1.0, (a.X * b.X + a.Y * b.Y + a.Z * b.Z) / (norm(a) * norm(b))));
    p.bodyEl = satellite::TopocentricToLookAngles(satellite::EarthFixedToTopocentric(observer_, B)).El;
    return p;
  }

 private:
  satellite::Satellite sat_;
  satellite::Observer observer_;
  Body body_;
  std::int64_t cachedTenth_ = -1;
  Vector3 cachedBody_;
};

struct ScanEvent {
  double time, distance;
  double sepTime, separation;
};

// Every second of the span, then every 0.01 s of each run of seconds whose separation is below
// `windowDeg`, less 0.1 for the body taken at the nearest tenth second. For the station 14.1 degrees
// (it turns less than 1.2 degrees a second seen from anywhere, and the centreline comes within
// 150 km only where the separation is below asin(150 / 400) + 0.02 rad = 23 degrees at the closest
// range; 14 degrees is that at ranges above 700 km: the scan's runs are the generous superset used
// here for radii up to 100 km, asin(100/420) = 13.8 degrees).
std::vector<ScanEvent> scanEvents(Scan& scan, std::int64_t start, std::int64_t seconds, double radius,
                                  double windowDeg = 14.1) {
  std::vector<ScanEvent> events;
  const double window = windowDeg * kDeg;
  std::int64_t k = 0;
  while (k < seconds) {
    if (scan.roughSeparation(start + k) > window) {
      ++k;
      continue;
    }
    std::int64_t first = k, last = k;
    double highest = scan.roughBodyElevation();
    while (last + 1 < seconds + 60 && scan.roughSeparation(start + last + 1) <= window) {
      ++last;
      highest = std::fmax(highest, scan.roughBodyElevation());
    }
    // The body rises by less than 0.05 degree in the 5 s to its nearest tenth second: a run whose
    // body stays below -0.1 degree holds no second with the body above the horizon.
    if (highest < -0.1 * kDeg) {
      k = last + 1;
      continue;
    }
    std::vector<double> times;
    std::vector<ScanPoint> points;
    for (std::int64_t c = (first - 2) * 100; c <= (last + 2) * 100; ++c) {
      times.push_back(static_cast<double>(start) + static_cast<double>(c) / 100);
      points.push_back(scan.at(times.back()));
    }
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
      if (!(points[i].distance <= points[i - 1].distance && points[i].distance < points[i + 1].distance)) continue;
      if (!(points[i].distance <= radius) || !(points[i].bodyEl > 0)) continue;
      if (times[i] < static_cast<double>(start) || times[i] >= static_cast<double>(start + seconds)) continue;
      // The separation's least sample nearest this minimum.
      std::size_t best = points.size();
      for (std::size_t j = 1; j + 1 < points.size(); ++j)
        if (points[j].separation <= points[j - 1].separation && points[j].separation < points[j + 1].separation &&
            (best == points.size() || std::fabs(times[j] - times[i]) < std::fabs(times[best] - times[i])))
          best = j;
      if (best == points.size()) best = i;  // no least separation inside the run: reported as a failure
      events.push_back({times[i], points[i].distance, times[best], points[best].separation});
    }
    k = last + 3;
  }
  return events;
}

// One event against the scan's: true where it is a transit.
bool expectScanned(const search::Transit& t, const ScanEvent& e) {
  // The least distance and its time within the scan's step: the scan's least sample lies
  // within 0.01 s of the true least, and the centreline runs at under 12 km/s.
  EXPECT_NEAR(t.centralTime, e.time, 0.01);
  // (1e-3 km: the scan's times as Julian dates, 40 microseconds apart, at 8 km/s.)
  EXPECT_LE(t.distanceKm, e.distance + 1e-3);
  EXPECT_GE(t.distanceKm, e.distance - 0.12);
  EXPECT_NEAR(t.separationTime, e.sepTime, 0.01);
  const double sepArcmin = e.separation / kDeg * 60;
  EXPECT_LE(t.separationArcmin, sepArcmin + 1e-3);
  EXPECT_GE(t.separationArcmin, sepArcmin - 0.8);  // 80 arcmin/s at most, over 0.01 s
  EXPECT_GT(t.bodyElevation, 0);
  EXPECT_GE(t.bandKm, 0);
  if (!t.transit) return false;
  EXPECT_LT(t.separationArcmin, t.discRadiusArcmin);
  EXPECT_GT(t.durationS, 0);
  EXPECT_LT(t.durationS, 5);
  return true;
}

// The search's events of `found` against the scan's of `set` seen from `observer`, body by body,
// over `seconds` from `start` (runs where the separation is below `windowDeg`, as scanEvents); how
// many were compared and how many of them are transits.
struct Compared {
  int events = 0, transits = 0;
};
Compared expectBodiesScanned(const search::TransitResult& found, const satellite::Satellite& set,
                             const satellite::Observer& observer, std::int64_t start, std::int64_t seconds,
                             double radius, double windowDeg, const std::string& where) {
  Compared c;
  for (Body body : {Body::Sun, Body::Moon}) {
    Scan scan(set, observer, body);
    const std::vector<ScanEvent> expected = scanEvents(scan, start, seconds, radius, windowDeg);
    std::vector<const search::Transit*> mine;
    for (const search::Transit& t : found.transits)
      if (t.body == body) mine.push_back(&t);
    EXPECT_EQ(mine.size(), expected.size()) << where << " " << satellite::BodyName(body);
    if (mine.size() != expected.size()) continue;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(where + " " + satellite::BodyName(body) + " " + std::to_string(expected[i].time));
      c.transits += expectScanned(*mine[i], expected[i]);
      ++c.events;
    }
  }
  return c;
}

TEST(FindTransits, EqualsAFineScanForTheSpaceStation) {
  const Site sites[] = {
      {"Paris", 48.8566, 2.3522, 35},     {"Sydney", -33.8688, 151.2093, 50}, {"Quito", -0.1807, -78.4678, 2850},
      {"Anchorage", 61.2181, -149.9003, 30}, {"Cape Town", -33.9249, 18.4241, 10},
  };
  // Weeks from 2023-11-13 and 2023-11-20 (the element set's epoch is 2023-11-19 21:48 UTC).
  const std::int64_t weeks[] = {1699833600, 1700438400};
  const double radius = 100;
  const satellite::Satellite iss = station();
  int compared = 0, transits = 0;
  for (const Site& site : sites) {
    const satellite::Observer observer = search::makeObserver(site.lat, site.lon, site.altM);
    for (std::int64_t week : weeks) {
      const search::Span span{week, 7 * 86400};
      const auto sky = search::makeBodySky(observer, span);
      search::TransitSettings settings;
      settings.radiusKm = radius;
      satellite::Satellite work = iss;
      const search::TransitResult found = search::findTransits(work, observer, span, settings, *sky);
      ASSERT_FALSE(found.failed);
      const Compared c = expectBodiesScanned(found, iss, observer, span.start, span.count, radius, 14.1,
                                             std::string(site.name) + " " + std::to_string(week));
      compared += c.events;
      transits += c.transits;
    }
  }
  // The sites and weeks hold events: the comparison is not empty.
  EXPECT_GE(compared, 5);
  RecordProperty("events", compared);
  RecordProperty("transits", transits);
}

// Where the least separation is shallow and far from the centreline's least distance (a 780 km orbit
// seen from 78 degrees north, a radius of 300 km), a minimum taken from samples a twentieth of the
// region apart may lie outside the bracket refined about it: the separation's time of the Moon's
// event near 2023-11-21 19:40 UTC was 0.025 s from the scan's least sample. The scan's runs: the
// satellite turns at under 0.6 degree a second (7.5 km/s at 780 km at least), and the centreline
// comes within 300 km only where the separation is below asin(300 / 780) + 0.01 = 23 degrees.
TEST(FindTransits, EqualsAFineScanWhereTheSeparationIsShallow) {
  const satellite::Satellite iridium = bundled(43075);
  const satellite::Observer svalbard = search::makeObserver(78.2, 15.6, 0);
  const search::Span day{1700524800, 86400};
  search::TransitSettings settings;
  settings.radiusKm = 300;
  satellite::Satellite work = iridium;
  const search::TransitResult found =
      search::findTransits(work, svalbard, day, settings, *search::makeBodySky(svalbard, day));
  ASSERT_FALSE(found.failed);
  EXPECT_GE(
      expectBodiesScanned(found, iridium, svalbard, day.start, day.count, settings.radiusKm, 24, "Svalbard")
          .events,
      1);
}

// A decaying record whose seconds have no motion bounds for three hours before its failure (the
// verification set's H-2 rocket body, 28350, searched over two days from its epoch: from 77530 s to
// its failure at 88500 s): from the point of the Sun's centreline 80000 s after the epoch, the
// search up to the failure against the scan of the seconds before it. The scan's runs: the record
// stands at least 54 km from any observer up to 88000 s and moves at under 8.4 km/s relative to it,
// so it turns at under 8.9 degrees a second (4.5 degrees in the half second to a whole one), and the
// centreline comes within 50 km only where the separation is below asin(50 / 54) + 0.01 = 68.4
// degrees: runs below 74 degrees.
TEST(FindTransits, RecordsWithoutMotionBoundsEqualAFineScan) {
  std::ifstream in(SATELLITE_SOURCE_DIR "/tests/data/verification/elements.tle");
  satellite::Satellite rocket;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (item.satnum && *item.satnum == 28350) rocket = catalogue::makeSatellite(item, "wgs72").value;
  });
  ASSERT_GT(rocket.jdsatepoch, 0);
  const auto epoch = static_cast<std::int64_t>(std::floor((rocket.jdsatepoch - 2440587.5) * 86400));
  const std::int64_t t0 = epoch + 80000;
  const search::Span days{epoch, 2 * 86400};
  {  // The premise: the seconds about t0 have no motion bounds.
    satellite::Satellite work = rocket;
    search::detail::Propagator propagator(work, days, false);
    for (std::int64_t k : {-600, 0, 600}) EXPECT_FALSE(propagator.at(t0 - epoch + k).motion.valid) << k;
    EXPECT_TRUE(propagator.at(0).motion.valid);
  }
  Scan scan(rocket, satellite::Observer{}, Body::Sun);
  for (std::int64_t k = 0; k < 88000; k += 10) {  // the scan's runs: 54 km from any observer at least
    const Vector3 S = scan.satAt(static_cast<double>(epoch + k));
    ASSERT_GT(norm(S) - kA, 54) << k;
  }
  const auto C = search::raisedEllipsoidCrossing(scan.bodyAt(static_cast<double>(t0)),
                                                 scan.satAt(static_cast<double>(t0)), 0);
  ASSERT_TRUE(C);
  const satellite::Geodetic g = satellite::EarthFixedToGeodetic(*C);
  const satellite::Observer there = search::makeObserver(g.latitude / kDeg, g.longitude / kDeg, 0);
  satellite::Satellite work = rocket;
  const search::TransitResult found =
      search::findTransits(work, there, days, search::TransitSettings{}, *search::makeBodySky(there, days));
  ASSERT_TRUE(found.failed);
  ASSERT_GT(found.failureTime, epoch + 88000);
  // The Sun's event at t0 itself, on its centreline.
  ASSERT_GE(expectBodiesScanned(found, rocket, there, epoch, 88000, 50, 74, "on the centreline").events, 1);
  bool atT0 = false;
  for (const search::Transit& t : found.transits)
    atT0 |= t.body == Body::Sun && std::fabs(t.centralTime - static_cast<double>(t0)) < 0.01 &&
            t.distanceKm < 0.01;
  EXPECT_TRUE(atT0);
}

// From the centreline's point of an event the satellite crosses the disc's centre: a transit whose
// least separation is nearly 0 and whose duration equals the scan's count of 0.01 s steps inside
// the disc, and whose band's half-width is the distance at which the transit ends (the observer
// moved across the track by less than it still sees one; by more, none).
TEST(FindTransits, OnTheCentrelineTheSatelliteCrossesTheDisc) {
  const satellite::Satellite iss = station();
  const search::Span week{1700438400, 7 * 86400};
  const satellite::Observer paris = search::makeObserver(48.8566, 2.3522, 35);
  search::TransitSettings settings;
  settings.radiusKm = 100;
  satellite::Satellite work = iss;
  const search::TransitResult found = search::findTransits(work, paris, week, settings, *search::makeBodySky(paris, week));
  ASSERT_FALSE(found.transits.empty());
  for (const search::Transit& event : found.transits) {
    SCOPED_TRACE(std::to_string(event.centralTime));
    const satellite::Observer there = search::makeObserver(event.latitude, event.longitude, 35);
    const search::Span hour{static_cast<std::int64_t>(event.centralTime) - 1800, 3600};
    work = iss;
    search::TransitSettings near = settings;
    near.sun = event.body == Body::Sun;
    near.moon = event.body == Body::Moon;
    const search::TransitResult again = search::findTransits(work, there, hour, near, *search::makeBodySky(there, hour));
    ASSERT_EQ(again.transits.size(), 1u);
    const search::Transit& t = again.transits[0];
    EXPECT_LT(t.distanceKm, 0.01);
    EXPECT_NEAR(t.centralTime, event.centralTime, 0.01);
    EXPECT_TRUE(t.transit);
    EXPECT_LT(t.separationArcmin, 0.05);
    EXPECT_NEAR(t.bandKm, event.bandKm, 0.01 * event.bandKm);
    // The scan: every 0.01 s over 10 s about the central time.
    Scan scan(iss, there, event.body);
    int inside = 0;
    for (int c = -500; c <= 500; ++c) {
      const double time = t.centralTime + c / 100.0;
      const Vector3 S = scan.satAt(time), B = scan.bodyAt(time);
      const Vector3 a = sub(S, there.position), b = sub(B, there.position);
      const double sep = std::acos(std::fmin(1.0, (a.X * b.X + a.Y * b.Y + a.Z * b.Z) / (norm(a) * norm(b))));
      if (sep < std::asin(satellite::BodyRadiusKm(event.body) / norm(b))) ++inside;
    }
    EXPECT_NEAR(t.durationS, inside / 100.0, 0.011);
    EXPECT_GT(t.durationS, 0.1);

    // Across the track: the centreline's direction from its points about the central time.
    ASSERT_GE(event.centreline.size(), 3u);
    const search::CentrelinePoint& p0 = event.centreline.front();
    const search::CentrelinePoint& p1 = event.centreline.back();
    const double north = (p1.latitude - p0.latitude) * kDeg * kA;
    const double east = (p1.longitude - p0.longitude) * kDeg * kA * std::cos(event.latitude * kDeg);
    const double length = std::hypot(north, east);
    for (double share : {0.9, 1.1}) {
      const double x = share * t.bandKm / 2;  // km to the left of the track
      const double lat = event.latitude + x * (east / length) / kA / kDeg;
      const double lon = event.longitude - x * (north / length) / (kA * std::cos(event.latitude * kDeg)) / kDeg;
      const satellite::Observer aside = search::makeObserver(lat, lon, 35);
      work = iss;
      const search::TransitResult off = search::findTransits(work, aside, hour, near, *search::makeBodySky(aside, hour));
      ASSERT_EQ(off.transits.size(), 1u);
      EXPECT_EQ(off.transits[0].transit, share < 1) << share;
      EXPECT_NEAR(off.transits[0].distanceKm, x, 0.02 * x + 0.05);
    }
  }
}

// Every element set of a tenth of the bundled catalogue (deep-space, resonant and decaying orbits
// among them) over observers at the edges of what the search takes (a pole, the date line 100 km
// up, 12 km below the ellipsoid, a radius of 1000 km): every event keeps the definition (the
// centreline within the radius, the body up, the central time inside the span, a transit's
// separation inside the disc), and the rows do not depend on the threads.
TEST(SearchTransits, HostileObserversKeepTheDefinition) {
  std::ifstream in(SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt");
  std::vector<search::Target> targets;
  std::size_t index = 0;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (index++ % 10 != 0) return;
    satellite::Result<search::Target> target = search::searchTarget(item);
    if (target.ok()) targets.push_back(std::move(target.value));
  });
  ASSERT_GT(targets.size(), 800u);
  const struct Case {
    double lat, lon, altM, radius;
  } cases[] = {{90, 0, 0, 50}, {-45, 180, 100000, 50}, {31.5, 35.5, -12000, 50}, {0, -78.5, 2850, 1000}};
  const search::Span span{1700352000, 86400};
  int events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
    const satellite::Observer observer = search::makeObserver(c.lat, c.lon, c.altM);
    search::TransitSettings settings;
    settings.radiusKm = c.radius;
    const search::TransitSummary one = search::searchTransits(targets, observer, span, settings, 1);
    const search::TransitSummary three = search::searchTransits(targets, observer, span, settings, 3);
    ASSERT_EQ(one.rows.size(), three.rows.size());
    for (std::size_t i = 0; i < one.rows.size(); ++i) {
      const search::Transit& t = one.rows[i].transit;
      EXPECT_EQ(one.rows[i].satnum, three.rows[i].satnum);
      EXPECT_EQ(t.centralTime, three.rows[i].transit.centralTime);
      EXPECT_LE(t.distanceKm, c.radius);
      EXPECT_GT(t.bodyElevation, 0);
      EXPECT_GE(t.centralTime, static_cast<double>(span.start));
      EXPECT_LT(t.centralTime, static_cast<double>(span.start + span.count));
      EXPECT_GE(t.bandKm, 0);
      EXPECT_TRUE(std::isfinite(t.latitude) && std::isfinite(t.longitude) && std::isfinite(t.bandKm));
      EXPECT_EQ(t.transit, t.separationArcmin < t.discRadiusArcmin);
      if (i > 0) {
        EXPECT_LE(one.rows[i - 1].transit.centralTime, t.centralTime);
      }
      ++events;
    }
  }
  EXPECT_GT(events, 0);
}

}  // namespace
