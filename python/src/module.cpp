// satellite._satellite: the binding of the satellite libraries to Python (pybind11, numpy).
//
// A thin layer: it converts types, checks arguments and releases the interpreter lock around the
// loops; every number comes from the model (satellite/), the catalogue reader (catalogue/), the
// pass search (search/) and the transmitters' reader and tuning (radio/). The public API, its documentation and the time conversions of Python
// objects are in satellite/__init__.py.
//
// Times cross this interface as numpy int64 microseconds since 1970-01-01 00:00:00 UTC (every day
// 86400 seconds), converted by the pass search's search::minutesSinceEpochMicros and
// search::julianDateMicros.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/timezone.hpp"
#include "magnitude/magnitude.hpp"
#include "radio/transmitters.hpp"
#include "radio/tuning.hpp"
#include "satellite/batch.hpp"
#include "common/pass_filter.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "search/transits.hpp"

#ifndef SATELLITE_VERSION
#error "SATELLITE_VERSION must be defined by the build"
#endif

namespace py = pybind11;

namespace {

using satellite::kPi;
// Radians to degrees as the pass search converts its angles (search.cpp), so that look angles at a
// pass's events equal the values of the pass table bit for bit.
constexpr double kRad2Deg = 180 / kPi;

using Micros = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Text of the libraries (bytes, meant to be UTF-8) as a Python str; bytes that are not UTF-8 become
// U+FFFD instead of an exception.
py::str text(const std::string& s) {
  // The decoder returns a new reference, which reinterpret_steal takes over without counting it
  // again; borrowing it would leak one string per call. The interpreter lock must be held here, so
  // loops that run without it keep std::string and convert afterwards.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  // A null result means Python has already set an exception; error_already_set picks that one up
  // and passes it on.
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// The comparison is exact, so "WGS72" is refused. It runs ahead of the model's own set-up, so that
// a wrong name becomes a ValueError that lists the choices.
void checkGravity(const std::string& gravity) {
  for (std::string_view name : satellite::kGravityModelNames)
    if (gravity == name) return;
  throw py::value_error("gravity must be \"wgs72old\", \"wgs72\" or \"wgs84\", not \"" + gravity + "\".");
}

void checkRange(const char* what, double value, double low, double high) {
  // Both bounds are allowed. The test is written as a negated "inside" because comparisons with
  // NaN are false: NaN is refused here, whereas `value < low || value > high` would let it
  // through.
  if (!(value >= low && value <= high)) {
    char message[200];
    // snprintf cuts a long message at the array's size and still terminates it.
    std::snprintf(message, sizeof message, "%s must be between %g and %g, not %g.", what, low, high, value);
    throw py::value_error(message);
  }
}

// A std::streambuf reading a block of memory, for the catalogue reader.
class MemoryBuffer : public std::streambuf {
 public:
  // The memory is borrowed, not copied, so it must outlive the stream that reads it. The whole
  // block becomes the get area at once; when it is used up, the base class reports the end of the
  // input.
  MemoryBuffer(const char* data, std::size_t size) {
    // setg takes pointers to non-const characters, though this buffer is just used for reading.
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }
};

// One element set: the initialised record and what it was made from (to rebuild it when unpickled).
struct Record {
  // Kept as initialised: the evaluation loops in this module work on a copy, because sgp4 writes
  // into the satellite it is given.
  satellite::Satellite sat;
  // Copied from the catalogue item. The read-only properties such as mean_motion and the epoch
  // come from here, and so does the pickled form.
  catalogue::ElementSet elements;
  std::string name;  // the element set's name, or its catalogue number where it has none
  std::string gravity;
  bool fromLines = false;  // TLE lines (line1, line2 of sat); otherwise built from `elements`
};

// The reason an item cannot be searched, as skypasses gives it; empty for a usable item.
std::string build(catalogue::CatalogueItem& item, const std::string& gravity, Record& out) {
  satellite::Result<search::Target> target = search::searchTarget(item, gravity);
  // `out` is first written after this test, so a refused item leaves the caller's record as it
  // was.
  if (!target.ok()) return target.error;
  out.sat = std::move(target.value.sat);
  // Copied rather than moved, because the item still belongs to the caller, which may ask it for
  // its label afterwards.
  out.elements = item.elements;
  out.name = std::move(target.value.name);
  out.gravity = gravity;
  out.fromLines = item.format == catalogue::Format::Tle;
  return {};
}

// The items of a catalogue held in memory.
std::vector<catalogue::CatalogueItem> readItems(std::string_view content,
                                                std::optional<catalogue::Format> format, bool& failed) {
  // The buffer and the stream refer to `content` without owning it; the items gathered below are
  // what leaves this function.
  MemoryBuffer buffer(content.data(), content.size());
  std::istream in(&buffer);
  std::vector<catalogue::CatalogueItem> items;
  catalogue::readCatalogue(
      in, [&](catalogue::CatalogueItem&& item) { items.push_back(std::move(item)); }, format);
  // bad() is asked rather than fail(), since ordinary reading up to the end may set the fail bit;
  // bad() marks a stream that broke while being read.
  failed = in.bad();
  return items;
}

// The one element set of a small document, or a ValueError with the library's reason.
Record single(const std::string& content, catalogue::Format format, const std::string& gravity) {
  // Checked before the text is parsed, so a wrong gravity name is reported even when the content
  // is faulty too.
  checkGravity(gravity);
  bool failed = false;
  std::vector<catalogue::CatalogueItem> items = readItems(content, format, failed);
  // An empty list would leave items[0] below without an element, so this test has to come first.
  if (failed || items.empty()) throw py::value_error("no element set could be read.");
  Record r;
  // The first item is built before the number of items is looked at. With two items of which the
  // first is unusable, the caller therefore gets the reason for that item, not the message about
  // the count.
  const std::string reason = build(items[0], gravity, r);
  if (!reason.empty()) throw py::value_error(reason);
  if (items.size() > 1)
    throw py::value_error("expected one element set, found " + std::to_string(items.size()) + ".");
  return r;
}

// Joins the two lines into a small document and sends it through the same reader as a catalogue,
// so a single set and a catalogue entry meet the same checks.
Record fromTle(const std::string& line1, const std::string& line2, std::optional<std::string> name,
               const std::string& gravity) {
  for (const std::string* line : {&line1, &line2})
    if (line->find_first_of("\r\n") != std::string::npos)
      throw py::value_error("an element line must not hold a line break.");
  Record r = single(line1 + "\n" + line2 + "\n", catalogue::Format::Tle, gravity);
  // The name given by the caller replaces the one from the reader unless cleaning leaves nothing
  // of it; None or a blank name therefore keeps the name that build() set.
  if (name && !catalogue::cleanName(*name).empty()) r.name = catalogue::cleanName(*name);
  return r;
}

// The format is fixed to JSON, and single() refuses a document that holds no element set or more
// than one.
Record fromOmmJson(const std::string& json, const std::string& gravity) {
  return single(json, catalogue::Format::Json, gravity);
}

// Rebuilds a record from its pickled form: TLE lines, or the element values.
Record fromElements(const catalogue::ElementSet& elements, const std::string& gravity) {
  // The gravity name comes from pickled data here, so it is checked again before the model sees
  // it.
  checkGravity(gravity);
  satellite::Result<satellite::Satellite> sat = catalogue::makeSatellite(elements, gravity);
  if (!sat.ok()) throw py::value_error(sat.error);
  Record r;
  r.sat = std::move(sat.value);
  r.elements = elements;
  // Same fallback as for a catalogue item: a set without a name is called by its number, so satnum
  // 5 becomes "5".
  r.name = elements.name.empty() ? std::to_string(r.sat.satnum) : elements.name;
  r.gravity = gravity;
  // fromLines keeps its default of false, so pickling this record again takes the route through
  // the element values once more.
  return r;
}

// setState reads these six fields back by position, so the order here and there must change
// together.
py::tuple epochFields(const catalogue::Epoch& e) {
  return py::make_tuple(e.year, e.month, e.day, e.hour, e.minute, e.second);
}

// The pickled form has six parts: gravity, name, the fromLines flag, the two lines and a tuple of
// 17 element values. setState depends on the number and the order of both tuples, and pickles
// already stored depend on them as well.
py::tuple getState(const Record& r) {
  const catalogue::ElementSet& e = r.elements;
  // The name and the object id go out as bytes, because text from a catalogue need not be valid
  // UTF-8 and a conversion to str could then fail. std::string casts in setState accept bytes as
  // well as str.
  py::tuple values =
      py::make_tuple(py::bytes(e.name), py::bytes(e.objectId), e.satnum, std::string(1, e.classification),
                     epochFields(e.epoch), e.meanMotion, e.eccentricity, e.inclination, e.raOfAscNode,
                     e.argOfPericenter, e.meanAnomaly, e.ephemerisType, e.elementSetNo, e.revAtEpoch, e.bstar,
                     e.meanMotionDot, e.meanMotionDdot);
  // Both forms are stored whatever the flag says; the flag decides which of them setState uses.
  return py::make_tuple(r.gravity, py::bytes(r.name), r.fromLines, py::bytes(r.sat.Line1),
                        py::bytes(r.sat.Line2), values);
}

Record setState(const py::tuple& state) {
  // The length is checked before the parts are taken by index; a part of the wrong type makes its
  // cast throw.
  if (state.size() != 6) throw py::value_error("not the pickled form of a satellite.");
  const std::string gravity = state[0].cast<std::string>();
  const std::string name = state[1].cast<std::string>();
  // A record made from lines is parsed from them again, which restores Line1 and Line2 and repeats
  // the checks of from_tle.
  if (state[2].cast<bool>()) {
    Record r = single(state[3].cast<std::string>() + "\n" + state[4].cast<std::string>() + "\n",
                      catalogue::Format::Tle, gravity);
    // The lines do not carry a name that was passed to from_tle, so the stored name is put back
    // over the one the reader derived.
    r.name = name;
    return r;
  }
  // From here on the order is the one getState wrote: 0 to 3 are name, object id, number and
  // classification, 4 is the epoch tuple, and 5 to 16 are the remaining values.
  const py::tuple v = state[5].cast<py::tuple>();
  catalogue::ElementSet e;
  e.name = v[0].cast<std::string>();
  e.objectId = v[1].cast<std::string>();
  e.satnum = v[2].cast<std::int64_t>();
  // at(0) throws on an empty string instead of reading past it.
  e.classification = v[3].cast<std::string>().at(0);
  const py::tuple t = v[4].cast<py::tuple>();
  e.epoch = catalogue::Epoch{t[0].cast<std::int64_t>(), t[1].cast<std::int64_t>(), t[2].cast<std::int64_t>(),
                             t[3].cast<std::int64_t>(), t[4].cast<std::int64_t>(), t[5].cast<double>()};
  e.meanMotion = v[5].cast<double>();
  e.eccentricity = v[6].cast<double>();
  e.inclination = v[7].cast<double>();
  e.raOfAscNode = v[8].cast<double>();
  e.argOfPericenter = v[9].cast<double>();
  e.meanAnomaly = v[10].cast<double>();
  e.ephemerisType = v[11].cast<std::int64_t>();
  e.elementSetNo = v[12].cast<std::int64_t>();
  e.revAtEpoch = v[13].cast<std::int64_t>();
  e.bstar = v[14].cast<double>();
  e.meanMotionDot = v[15].cast<double>();
  e.meanMotionDdot = v[16].cast<double>();
  Record r = fromElements(e, gravity);
  // fromElements derives a name from the elements; the stored one replaces it, so the rebuilt
  // record shows the same name as the pickled one.
  r.name = name;
  return r;
}

// The model's state at each time: positions (N, 3) km, velocities (N, 3) km/s, codes (N).
// `minutesAt(i)` gives the minutes since the epoch of step i; the resonance integrator's state is
// kept from step to step, as the trackers keep it.
template <typename Minutes>
py::tuple propagateWith(const Record& record, py::ssize_t n, Minutes minutesAt) {
  // The arrays are created while the interpreter lock is still held, and the loop then works
  // through raw pointers, since creating or handling Python objects without the lock is not
  // allowed. With n = 0 the result is three empty arrays.
  py::array_t<double> r({n, py::ssize_t{3}});
  py::array_t<double> v({n, py::ssize_t{3}});
  py::array_t<std::int64_t> error(n);
  double* rp = r.mutable_data();
  double* vp = v.mutable_data();
  std::int64_t* ep = error.mutable_data();
  {
    // The braces end the unlocked part: the lock is taken back at the closing brace, before
    // make_tuple touches Python objects again.
    py::gil_scoped_release unlocked;
    // sgp4 changes the satellite it works on, its Error field among others. A private copy keeps
    // the record unchanged and lets several Python threads propagate the same record at once.
    satellite::Satellite sat = record.sat;
    satellite::IntegratorState state;
    for (py::ssize_t i = 0; i < n; ++i) {
      const satellite::PosVel pv = satellite::sgp4(sat, minutesAt(sat, i), state);
      // Must come before sat.Error is stored below, so that a code recorded for a state that is
      // not finite reaches the caller.
      search::recordNotFinite(sat, pv);
      // Rows lie one after another, three values each: step 2 fills elements 6, 7 and 8.
      rp[3 * i] = pv.position.X;
      rp[3 * i + 1] = pv.position.Y;
      rp[3 * i + 2] = pv.position.Z;
      vp[3 * i] = pv.velocity.X;
      vp[3 * i + 1] = pv.velocity.Y;
      vp[3 * i + 2] = pv.velocity.Z;
      // Position and velocity are stored even when the code is not zero, so the caller has to look
      // at the code before using a row.
      ep[i] = sat.Error;
    }
  }
  return py::make_tuple(r, v, error);
}

// The array type converts other numeric input to contiguous float64 first. size() counts all
// elements, so input of more than one dimension is taken flat, in row order.
py::tuple propagateMinutes(const Record& record, const Doubles& minutes) {
  const double* t = minutes.data();
  return propagateWith(record, minutes.size(),
                       [t](const satellite::Satellite&, py::ssize_t i) { return t[i]; });
}

// Converts each time inside the loop, against the working copy's epoch, so no array of minutes is
// needed in between.
py::tuple propagateTimes(const Record& record, const Micros& times) {
  const std::int64_t* t = times.data();
  return propagateWith(record, times.size(), [t](const satellite::Satellite& sat, py::ssize_t i) {
    return search::minutesSinceEpochMicros(sat, t[i]);
  });
}

// An observer on the WGS-84 ellipsoid, as skypasses --location makes it, with its horizon.
struct Site {
  // The three coordinates are kept as given, for the properties and for pickling; the calculations
  // use `observer`, which is derived from them.
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double altitude = 0;   // metres
  satellite::Observer observer;
  // Shared and constant, so that search settings and stations can hold the same profile without
  // copying its points.
  std::shared_ptr<const search::Horizon> horizon;  // nothing: none
};

using HorizonPoints = std::vector<std::pair<double, double>>;  // (azimuth, elevation), degrees

Site makeSite(double latitude, double longitude, double altitude, const std::optional<HorizonPoints>& horizon) {
  // Checked in argument order and before the observer is computed, so the first value out of range
  // is the one named in the error.
  checkRange("latitude_deg", latitude, search::kMinLatitude, search::kMaxLatitude);
  checkRange("longitude_deg", longitude, search::kMinLongitude, search::kMaxLongitude);
  checkRange("altitude_m", altitude, search::kMinAltitudeM, search::kMaxAltitudeM);
  Site site{latitude, longitude, altitude, search::makeObserver(latitude, longitude, altitude), nullptr};
  // None and an empty list differ: None means no profile, while an empty list is handed to
  // fromPoints, which decides whether to accept it.
  if (horizon) {
    std::vector<search::HorizonPoint> points;
    for (const auto& [az, el] : *horizon) points.push_back({az, el});
    satellite::Result<search::Horizon> made = search::Horizon::fromPoints(std::move(points));
    if (!made.ok()) throw py::value_error("horizon: " + made.error + ".");
    site.horizon = std::make_shared<const search::Horizon>(std::move(made.value));
  }
  return site;
}

// The inverse of the horizon argument of makeSite. Both the property and the pickled form use it,
// so None comes back as None and points come back as (azimuth, elevation) pairs.
std::optional<HorizonPoints> horizonPoints(const Site& site) {
  if (!site.horizon) return std::nullopt;
  HorizonPoints points;
  for (const search::HorizonPoint& p : site.horizon->points()) points.emplace_back(p.azimuth, p.elevation);
  return points;
}

// The horizon file's points; its fault as a ValueError of one line naming the file and the line.
HorizonPoints readHorizonPoints(const std::string& path) {
  // Reads and checks the file but returns plain points, not a site; Python can pass them on as the
  // horizon of as many sites as it likes.
  const satellite::Result<search::Horizon> read = search::readHorizonFile(path);
  if (!read.ok()) throw py::value_error(read.error + ".");
  HorizonPoints points;
  for (const search::HorizonPoint& p : read.value.points()) points.emplace_back(p.azimuth, p.elevation);
  return points;
}

// The atmosphere of (pressure hPa, temperature C), checked; nothing: no refraction.
std::optional<search::Atmosphere> atmosphereOf(const std::optional<std::pair<double, double>>& air) {
  // No pair means that elevations stay geometric. A given pair is checked value by value, so the
  // error names the pressure or the temperature.
  if (!air) return std::nullopt;
  checkRange("pressure_hpa", air->first, search::kMinPressureHpa, search::kMaxPressureHpa);
  checkRange("temperature_c", air->second, search::kMinTemperatureC, search::kMaxTemperatureC);
  return search::Atmosphere{air->first, air->second};
}

// Azimuth and elevation (degrees), range (km) and the model's code at each time: the evaluation of
// the pass search (sgp4, gstime of the Julian date, ObserverLookAngles).
py::tuple lookAngles(const Site& site, const Record& record, const Micros& times,
                     const std::optional<std::pair<double, double>>& refraction) {
  // Checked first, so that a bad atmosphere raises before arrays are allocated or times are
  // evaluated.
  const std::optional<search::Atmosphere> air = atmosphereOf(refraction);
  const py::ssize_t n = times.size();
  py::array_t<double> az(n), el(n), range(n);
  py::array_t<std::int64_t> error(n);
  double* azp = az.mutable_data();
  double* elp = el.mutable_data();
  double* rgp = range.mutable_data();
  std::int64_t* ep = error.mutable_data();
  const std::int64_t* t = times.data();
  {
    // From here to the closing brace just raw pointers, the site and the private copy of the
    // satellite are used.
    py::gil_scoped_release unlocked;
    satellite::Satellite sat = record.sat;
    satellite::IntegratorState state;
    for (py::ssize_t i = 0; i < n; ++i) {
      // One time is used in two ways: as minutes since the epoch for the model, and below as a
      // Julian date for the Earth's rotation.
      const satellite::PosVel pv = satellite::sgp4(sat, search::minutesSinceEpochMicros(sat, t[i]), state);
      search::recordNotFinite(sat, pv);
      const satellite::LookAngles look = satellite::ObserverLookAngles(
          site.observer, pv.position, satellite::gstime(search::julianDateMicros(t[i])));
      azp[i] = look.Az * kRad2Deg;
      // The angle is converted to degrees before refraction is applied, in the same unit as the
      // result. Without an atmosphere the geometric elevation is stored unchanged.
      elp[i] = air ? search::apparentElevation(look.El * kRad2Deg, *air) : look.El * kRad2Deg;
      rgp[i] = look.Rg;
      ep[i] = sat.Error;
    }
  }
  return py::make_tuple(az, el, range, error);
}

// ---------------------------------------------------------------------------------------------
// Batches: many element sets at many times (satellite/batch.hpp). The Python side checks the shapes
// and allocates the outputs (or takes the caller's); here they are written in place.

// The records of a list of Record objects.
std::vector<const satellite::Satellite*> setsOf(const py::list& records) {
  // These are pointers into the Record objects owned by Python, not copies, so the records must
  // stay alive until the batch has finished. The order of the list is the order of the rows in the
  // results.
  std::vector<const satellite::Satellite*> sets;
  sets.reserve(records.size());
  // An entry that is not a Record makes the cast throw, before any output has been written.
  for (const py::handle& h : records) sets.push_back(&h.cast<const Record&>().sat);
  return sets;
}

// Gives direct access to an array of the caller and never converts it: a conversion would make a
// copy, the results would go into that copy, and the caller's array would stay unfilled. A
// read-only array makes mutable_data throw.
template <typename T>
T* writable(py::array& a, py::ssize_t size, const char* what) {
  // The number of elements is compared, not the shape: for a size of 6, both (2, 3) and (3, 2)
  // pass. The contiguity test matters because the batch code is handed a bare pointer.
  if (!a.dtype().is(py::dtype::of<T>()) || !(a.flags() & py::array::c_style) || a.size() != size)
    throw py::value_error(std::string(what) + " must be a C-contiguous array of the result's shape and dtype.");
  return static_cast<T*>(a.mutable_data());
}

satellite::BatchOptions batchOptions(bool fast, std::optional<int> threads) {
  // None skips the test; a given number must lie between 1 and kMaxThreads, both included.
  if (threads && (*threads < 1 || *threads > search::kMaxThreads))
    throw py::value_error("threads must be between 1 and 1024, or None for every core.");
  satellite::BatchOptions options;
  options.path = fast ? satellite::BatchPath::Fast : satellite::BatchPath::Exact;
  // None becomes the number of processors OpenMP reports, so the batch code is always handed a
  // definite count.
  options.threads = threads ? *threads : omp_get_num_procs();
  return options;
}

// The times of a batch: int64 UTC microseconds, or float64 minutes since each set's epoch; m per row.
satellite::BatchTimes batchTimes(const py::array& times, bool minutes, py::ssize_t m, bool perSet) {
  // The casts rely on the type and size that checkTimes has confirmed, so it has to run first. The
  // result is built on the array's own memory, which must stay in place during the batch.
  if (minutes) return perSet ? satellite::BatchTimes::eachSetMinutes(static_cast<const double*>(times.data()), m)
                             : satellite::BatchTimes::sharedMinutes(static_cast<const double*>(times.data()), m);
  const auto* t = static_cast<const satellite::UtcMicros*>(times.data());
  return perSet ? satellite::BatchTimes::eachSet(t, m) : satellite::BatchTimes::shared(t, m);
}

// Confirms the type that batchTimes will cast to: float64 for minutes, int64 for UTC microseconds.
void checkTimes(const py::array& times, bool minutes, py::ssize_t n, py::ssize_t m, bool perSet) {
  const bool rightType = minutes ? times.dtype().is(py::dtype::of<double>())
                                 : times.dtype().is(py::dtype::of<std::int64_t>());
  // With 3 sets and m = 4, times for each set need 12 elements and shared times need 4. The layout
  // must be contiguous because the rows are found by counting from one pointer.
  if (!rightType || !(times.flags() & py::array::c_style) || times.size() != (perSet ? n * m : m))
    throw py::value_error("times must be a C-contiguous array of (m,) or (n, m) times.");
}

void propagateMany(const py::list& records, const py::array& times, bool minutes, py::ssize_t m, bool perSet,
                   bool fast, std::optional<int> threads, py::array r, py::array v, py::array error) {
  // Everything that can fail on the arguments comes before the lock is released: the records, the
  // times, the three outputs and the thread count. A refused call has therefore written nothing.
  const std::vector<const satellite::Satellite*> sets = setsOf(records);
  const py::ssize_t n = static_cast<py::ssize_t>(sets.size());
  checkTimes(times, minutes, n, m, perSet);
  // Position and velocity hold three values per set and time, the codes one: 2 sets at 5 times
  // need 30, 30 and 10 elements.
  const satellite::StateArrays out{writable<double>(r, n * m * 3, "r"), writable<double>(v, n * m * 3, "v"),
                                   writable<std::int64_t>(error, n * m, "error")};
  const satellite::BatchOptions options = batchOptions(fast, threads);
  const satellite::BatchTimes batch = batchTimes(times, minutes, m, perSet);
  // Held until the function returns. Being the last object created, it is destroyed first, so the
  // lock is back before the Python handles are released.
  py::gil_scoped_release unlocked;
  satellite::propagateBatch(sets.data(), sets.size(), batch, out, options);
}

void lookAnglesMany(const Site& site, const py::list& records, const py::array& times, py::ssize_t m, bool perSet,
                    bool fast, std::optional<int> threads, py::array az, py::array el, py::array range,
                    py::array rangeRate, py::array error) {
  const std::vector<const satellite::Satellite*> sets = setsOf(records);
  const py::ssize_t n = static_cast<py::ssize_t>(sets.size());
  // The flag for minutes is fixed to false: look angles need the absolute time for the Earth's
  // rotation, so the times here are UTC microseconds.
  checkTimes(times, false, n, m, perSet);
  // Each output has one value per set and time. The names passed along appear in the error when an
  // array does not fit.
  const satellite::LookArrays out{writable<double>(az, n * m, "azimuth_deg"), writable<double>(el, n * m, "elevation_deg"),
                                  writable<double>(range, n * m, "range_km"),
                                  writable<double>(rangeRate, n * m, "range_rate_km_s"),
                                  writable<std::int64_t>(error, n * m, "error")};
  // Not const, unlike in propagateMany, because the unit of the angles is set on it below.
  satellite::BatchOptions options = batchOptions(fast, threads);
  options.degrees = true;  // radians * (180 / pi), as the pass search converts
  const satellite::BatchTimes batch = batchTimes(times, false, m, perSet);
  py::gil_scoped_release unlocked;
  satellite::lookAnglesBatch(site.observer, sets.data(), sets.size(), batch, out, options);
}

// Evaluates the times one by one without a satellite; the result is the geometric elevation, with
// no refraction and no horizon profile applied.
py::array_t<double> sunElevation(const Site& site, const Micros& times) {
  const py::ssize_t n = times.size();
  py::array_t<double> el(n);
  double* out = el.mutable_data();
  const std::int64_t* t = times.data();
  // The lock stays released up to the return. Returning the local array moves the handle or builds
  // it in place, so no reference count is changed without the lock.
  py::gil_scoped_release unlocked;
  for (py::ssize_t i = 0; i < n; ++i)
    out[i] = satellite::SunElevation(site.observer, search::julianDateMicros(t[i])) * kRad2Deg;
  return el;
}

// The observer plays no part here: each row is the Sun's position at that time, in the form that
// shadow() below takes it from SunAt.
py::array_t<double> sunPosition(const Micros& times) {
  const py::ssize_t n = times.size();
  py::array_t<double> r({n, py::ssize_t{3}});
  double* out = r.mutable_data();
  const std::int64_t* t = times.data();
  py::gil_scoped_release unlocked;
  for (py::ssize_t i = 0; i < n; ++i) {
    const satellite::Vector3 p = satellite::SunAt(search::julianDateMicros(t[i])).position;
    out[3 * i] = p.X;
    out[3 * i + 1] = p.Y;
    out[3 * i + 2] = p.Z;
  }
  return r;
}

// 0 sunlit, 1 penumbra, 2 umbra at each row of `positions` (N, 3) km and time.
py::array_t<std::int8_t> shadow(const Doubles& positions, const Micros& times) {
  // The number of dimensions is tested first, since asking a one-dimensional array for shape(1)
  // would throw a different error. Without the last test, the loop could read past the end of the
  // positions.
  if (positions.ndim() != 2 || positions.shape(1) != 3 || positions.shape(0) != times.size())
    throw py::value_error("r must have the shape (N, 3) for N times.");
  const py::ssize_t n = times.size();
  py::array_t<std::int8_t> light(n);
  std::int8_t* out = light.mutable_data();
  const double* p = positions.data();
  const std::int64_t* t = times.data();
  py::gil_scoped_release unlocked;
  for (py::ssize_t i = 0; i < n; ++i) {
    // Row i begins at element 3 * i, which holds because the array type guarantees contiguous
    // rows.
    const satellite::Vector3 sat{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    const satellite::Illumination s =
        satellite::ShadowAt(sat, satellite::SunAt(search::julianDateMicros(t[i])).position);
    // The numeric value of the enumerator is what Python receives, so changing the order of that
    // enumeration would change the meaning of the result.
    out[i] = static_cast<std::int8_t>(search::lightOf(s));
  }
  return light;
}

// The catalogue in `content`: the usable element sets in catalogue order, the skipped ones as
// (line, label, reason), and the count of items the reader could read.
py::tuple readCatalogue(const py::bytes& content, const std::string& gravity) {
  checkGravity(gravity);
  // A view of the bytes object, without a copy. It is taken while the lock is held, and it stays
  // valid because the argument lives until the function returns.
  const std::string_view data = content;
  // Records and skips are gathered in C++ containers, as the reading runs without the lock; the
  // Python lists are made from them afterwards.
  std::vector<Record> records;
  struct Skip {
    std::size_t line;
    std::string label, reason;
  };
  std::vector<Skip> skipped;
  std::size_t readable = 0;
  bool failed = false;
  {
    py::gil_scoped_release unlocked;
    MemoryBuffer buffer(data.data(), data.size());
    std::istream in(&buffer);
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
      // Counts the items the reader could parse, including those that build() refuses. Say 10
      // items hold 1 unreadable and 2 refused ones: 7 sets and 3 skips are returned, with a count
      // of 9.
      if (item.error.empty()) ++readable;
      Record r;
      const std::string reason = build(item, gravity, r);
      // An item ends up in exactly one of the two containers, so their sizes add up to the number
      // of items reported by the reader.
      if (reason.empty())
        records.push_back(std::move(r));
      else
        skipped.push_back(Skip{item.line, item.label(), reason});
    });
    failed = in.bad();
  }
  // Thrown after the lock is held again. What was gathered up to the failure is dropped rather
  // than returned as a partial catalogue.
  if (failed) throw py::value_error("the catalogue could not be read.");
  py::list sats, skips;
  // Each record is moved into its Python object, which spares a second copy of its strings and
  // model values; `records` is not used again.
  for (Record& r : records) sats.append(py::cast(std::move(r)));
  // Labels and reasons can contain catalogue text, so they pass through text(), which cannot fail
  // on bytes that are not UTF-8.
  for (const Skip& s : skipped) skips.append(py::make_tuple(s.line, text(s.label), text(s.reason)));
  return py::make_tuple(sats, skips, readable);
}

// The list of transmitters in `content`: the records kept (usable ones, or every good one with
// `all`) as dicts of the list's field names in list order, the skipped ones as (line, label,
// reason). A ValueError where the content is no such list.
py::tuple readTransmitters(const py::bytes& content, bool all) {
  // As in readCatalogue, a view of the caller's bytes, taken before the lock is released.
  const std::string_view data = content;
  struct Skip {
    std::size_t line;
    std::string label, reason;
  };
  std::vector<Skip> skipped;
  radio::TransmitterList list;
  {
    py::gil_scoped_release unlocked;
    MemoryBuffer buffer(data.data(), data.size());
    std::istream in(&buffer);
    radio::ListChoice choice;
    choice.all = all;
    // The callback gets the items that are left out. It runs without the interpreter lock, so it
    // stores plain strings and leaves the conversion to the code below.
    list = radio::readTransmitterList(in, choice, [&](const radio::TransmitterItem& item, const std::string& reason) {
      skipped.push_back(Skip{item.line, item.label(), reason});
    });
  }
  if (!list.error.empty()) throw py::value_error(list.error + ".");
  // Turns a missing value into None, so Python can tell "not given" from zero. The return type is
  // written out because the two branches yield different types.
  auto optional = [](const auto& value) -> py::object {
    if (value) return py::cast(*value);
    return py::none();
  };
  py::list records, skips;
  for (const radio::Transmitter& t : list.transmitters) {
    // A new dict for each transmitter, since the list keeps references; filling one dict again and
    // again would make all entries the same. Python dicts keep insertion order, so the order of
    // the lines below is the order of the keys.
    py::dict d;
    d["uuid"] = text(t.uuid);
    d["description"] = text(t.description);
    d["alive"] = t.alive;
    // The same names are accepted as the `type` argument of transmitterFrequencies, so a value
    // from this dict can be passed straight back.
    d["type"] = py::str(std::string(radio::transmitterTypeName(t.type)));
    d["uplink_low"] = optional(t.uplinkLow);
    d["uplink_high"] = optional(t.uplinkHigh);
    d["downlink_low"] = optional(t.downlinkLow);
    d["downlink_high"] = optional(t.downlinkHigh);
    d["mode"] = text(t.mode);
    d["uplink_mode"] = text(t.uplinkMode);
    d["invert"] = t.invert;
    d["baud"] = optional(t.baud);
    d["norad_cat_id"] = optional(t.noradCatId);
    d["norad_follow_id"] = optional(t.noradFollowId);
    d["status"] = text(t.status);
    records.append(d);
  }
  for (const Skip& s : skipped) skips.append(py::make_tuple(s.line, text(s.label), text(s.reason)));
  return py::make_tuple(records, skips);
}

// The frequencies to listen on and to transmit on (Hz; NaN where the transmitter has no such
// link) at each time: the nominal ones of the transmitter (radio::nominalTuning) shifted by the
// range rate the pass search computes (the Earth-fixed velocity on the line of sight), as skytrack
// tunes the radio.
py::tuple transmitterFrequencies(const Site& site, const Record& record, const std::string& type,
                                 std::optional<std::int64_t> uplinkLow, std::optional<std::int64_t> uplinkHigh,
                                 std::optional<std::int64_t> downlinkLow, std::optional<std::int64_t> downlinkHigh,
                                 bool invert, double offsetKHz, const Micros& times) {
  // Built from single values rather than from a record of the list, so Python can also tune to a
  // transmitter it describes itself.
  radio::Transmitter t;
  bool known = false;
  // Compares against the names the library gives its types, so the spelling is defined in one
  // place; the match is exact, including upper and lower case.
  for (radio::TransmitterType k :
       {radio::TransmitterType::Transmitter, radio::TransmitterType::Transceiver, radio::TransmitterType::Transponder})
    if (type == radio::transmitterTypeName(k)) {
      t.type = k;
      known = true;
    }
  if (!known) throw py::value_error("type must be \"Transmitter\", \"Transceiver\" or \"Transponder\", not \"" + type + "\".");
  t.uplinkLow = uplinkLow;
  t.uplinkHigh = uplinkHigh;
  t.downlinkLow = downlinkLow;
  t.downlinkHigh = downlinkHigh;
  t.invert = invert;
  // The nominal frequencies do not depend on time, so they are worked out once; the loop just
  // applies the shift. A transmitter that cannot be tuned is refused before any time is evaluated.
  const satellite::Result<radio::NominalTuning> tuning = radio::nominalTuning(t, offsetKHz);
  if (!tuning.ok()) throw py::value_error(tuning.error + ".");
  const py::ssize_t n = times.size();
  py::array_t<double> down(n), up(n);
  double* dp = down.mutable_data();
  double* upp = up.mutable_data();
  const std::int64_t* tp = times.data();
  {
    py::gil_scoped_release unlocked;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The satellite and the integrator state are carried through the loop and are private to this
    // call.
    satellite::Satellite sat = record.sat;
    satellite::IntegratorState state;
    // An evaluator for its range rate alone: the line of sight from the observer.
    satellite::Satellite unused = record.sat;
    // The evaluator is used for rangeRate, which works on the evaluation handed to it. It gets a
    // satellite of its own, so that it shares nothing with the copy the loop propagates, and its
    // span is not used by the loop to choose times.
    const search::SecondEvaluator evaluator(unused, site.observer, search::Span{0, 1});
    for (py::ssize_t i = 0; i < n; ++i) {
      search::SecondEvaluator::Evaluation e;
      // The evaluation is filled by hand, because the times are in microseconds and come in the
      // caller's order. State, sidereal angle and its sine and cosine must all belong to the same
      // time before rangeRate is called.
      e.state = satellite::sgp4(sat, search::minutesSinceEpochMicros(sat, tp[i]), state);
      // Remembers whether the state is usable, so that rangeRate is not called for a failed step.
      e.ok = search::recordNotFinite(sat, e.state);
      e.gmst = satellite::gstime(search::julianDateMicros(tp[i]));
      e.cosGmst = std::cos(e.gmst);
      e.sinGmst = std::sin(e.gmst);
      const double rate = e.ok ? evaluator.rangeRate(e) : kNaN;
      // The two links are independent: a transmitter with a downlink alone gives numbers here and
      // NaN in the line below.
      dp[i] = tuning.value.listenHz ? radio::dopplerDownlinkHz(*tuning.value.listenHz, rate) : kNaN;
      upp[i] = tuning.value.transmitHz ? radio::dopplerUplinkHz(*tuning.value.transmitHz, rate) : kNaN;
    }
  }
  return py::make_tuple(down, up);
}

// NaT of numpy's datetime64, as its int64 view holds it.
constexpr std::int64_t kNotATime = std::numeric_limits<std::int64_t>::min();

// The rows as a dict of columns named as the CSV's; with `stations`, led by a "station" column
// of their names.
py::dict passColumns(const std::vector<search::PassRow>& rows, const std::vector<search::Station>* stations) {
  // Turns rows into one array or list per column, all of length n and in the order of the rows; no
  // rows give empty columns under the same names. It creates Python objects, so the lock must be
  // held.
  const py::ssize_t n = static_cast<py::ssize_t>(rows.size());
  py::array_t<std::int64_t> satnum(n), aos(n), tca(n), los(n), duration(n), sunlit(n);
  py::array_t<double> aosAz(n), tcaAz(n), tcaEl(n), losAz(n), sunEl(n);
  py::array_t<bool> visible(n);
  py::array_t<double> mag(n), age(n);
  py::array_t<std::int64_t> magTime(n);
  py::list stationNames, names, notes, lights;
  for (py::ssize_t i = 0; i < n; ++i) {
    const search::PassRow& row = rows[static_cast<std::size_t>(i)];
    const search::PassEvents& e = row.pass.events;
    satnum.mutable_at(i) = row.satnum;
    aos.mutable_at(i) = e.acquisition.time;
    tca.mutable_at(i) = e.culmination.time;
    los.mutable_at(i) = e.loss.time;
    aosAz.mutable_at(i) = e.acquisition.azimuth;
    tcaAz.mutable_at(i) = e.culmination.azimuth;
    tcaEl.mutable_at(i) = e.culmination.elevation;
    losAz.mutable_at(i) = e.loss.azimuth;
    // The plain difference of the two times, so it has the unit of aos and los: 600 for a pass
    // whose loss comes 600 after its acquisition.
    duration.mutable_at(i) = e.loss.time - e.acquisition.time;
    sunEl.mutable_at(i) = row.pass.sunElevation;
    sunlit.mutable_at(i) = row.pass.sunlitSeconds;
    visible.mutable_at(i) = row.pass.visible;
    // Both columns test the same optional, so a row has either a magnitude with its time or NaN
    // with NaT, never one without the other.
    mag.mutable_at(i) = row.pass.magnitude ? *row.pass.magnitude : std::numeric_limits<double>::quiet_NaN();
    magTime.mutable_at(i) = row.pass.magnitude ? row.pass.magnitudeTime : kNotATime;
    age.mutable_at(i) = row.ageDays;
    // row.station is an index, so `stations` must be the same list, in the same order, as the one
    // the search was given.
    if (stations) stationNames.append(text((*stations)[row.station].name));
    names.append(text(row.name));
    notes.append(text(row.note));
    lights.append(py::str(std::string(search::lightName(row.pass.light))));
  }
  // The order of insertion is the order of the columns Python sees; "station" comes first when
  // there is a list of stations.
  py::dict columns;
  if (stations) columns["station"] = stationNames;
  columns["satnum"] = satnum;
  columns["name"] = names;
  columns["aos"] = aos;
  columns["aos_az"] = aosAz;
  columns["tca"] = tca;
  columns["tca_az"] = tcaAz;
  columns["tca_el"] = tcaEl;
  columns["los"] = los;
  columns["los_az"] = losAz;
  columns["duration_s"] = duration;
  columns["note"] = notes;
  columns["sun_el"] = sunEl;
  columns["light"] = lights;
  columns["sunlit_s"] = sunlit;
  columns["visible"] = visible;
  columns["mag"] = mag;
  columns["mag_time"] = magTime;
  columns["age_days"] = age;
  return columns;
}

// The apparent magnitude (magnitude::magnitudeAt) at each time of a satellite of standard magnitude
// `standard`; NaN in the umbra, below the horizon or where the propagation fails.
py::array_t<double> apparentMagnitudes(const Site& site, const Record& record, const Micros& times,
                                       double standard) {
  const py::ssize_t n = times.size();
  py::array_t<double> out(n);
  double* op = out.mutable_data();
  const std::int64_t* t = times.data();
  {
    py::gil_scoped_release unlocked;
    satellite::Satellite sat = record.sat;
    satellite::IntegratorState state;
    for (py::ssize_t i = 0; i < n; ++i) {
      // Computed once and used twice: for the sidereal time of the look angles and for the light
      // on the satellite.
      const double jd = search::julianDateMicros(t[i]);
      const satellite::PosVel pv = satellite::sgp4(sat, search::minutesSinceEpochMicros(sat, t[i]), state);
      // Stored before the tests, so that each early `continue` leaves NaN in place rather than the
      // unset memory of a new array.
      op[i] = std::numeric_limits<double>::quiet_NaN();
      if (sat.Error != 0) continue;
      const satellite::LookAngles look =
          satellite::ObserverLookAngles(site.observer, pv.position, satellite::gstime(jd));
      // The sign is the same in radians and degrees, so no conversion is needed. The limit is the
      // geometric horizon at 0; the site's own profile is not applied.
      if (look.El < 0) continue;
      // No value, as in the umbra, leaves the NaN stored above.
      if (const std::optional<double> m = magnitude::magnitudeAt(standard, site.observer, pv.position, jd))
        op[i] = *m;
    }
  }
  return out;
}

// The standard magnitudes of a file (qs.mag or CSV), and the lines skipped.
py::tuple readMagnitudes(const std::string& path) {
  magnitude::Table table;
  std::vector<std::string> skipped;
  // Lines that cannot be used are gathered and returned beside the table; an error that concerns
  // the whole file raises instead.
  const std::string error =
      magnitude::readMagnitudeFile(path, table, [&](const std::string& line) { skipped.push_back(line); });
  if (!error.empty()) throw py::value_error(error + ".");
  // Copied into an ordered map, so the dict lists the catalogue numbers in ascending order however
  // the table stores them.
  std::map<std::int64_t, double> sorted(table.entries().begin(), table.entries().end());
  py::dict entries;
  for (const auto& [satnum, standard] : sorted) entries[py::int_(satnum)] = standard;
  py::list lines;
  for (const std::string& line : skipped) lines.append(text(line));
  return py::make_tuple(entries, lines);
}

// The largest dimensions (metres) of the observers' list at `path`, by catalogue number.
py::dict readDimensions(const std::string& path) {
  magnitude::Table table;
  // Reads the file as readMagnitudes does but passes no handler for skipped lines, so those are
  // not reported here.
  const std::string error = magnitude::readMagnitudeFile(path, table, {});
  if (!error.empty()) throw py::value_error(error + ".");
  std::map<std::int64_t, double> sorted(table.dimensions().begin(), table.dimensions().end());
  py::dict entries;
  for (const auto& [satnum, metres] : sorted) entries[py::int_(satnum)] = metres;
  return entries;
}

// The transits of `records` near `site` as skytransits finds them (search::searchTransits), in its
// row order: a dict of columns named as its CSV's (times in UTC microseconds), and the age limit's
// message.
py::tuple findTransits(const std::vector<const Record*>& records, const Site& site, std::int64_t start, double hours,
                       bool sun, bool moon, double radiusKm, std::optional<int> threads,
                       const std::map<std::int64_t, double>& dimensions, double maxAge) {
  // The arguments are checked in full before the search. An empty list is an error, while a list
  // emptied by the age limit below gives an empty result.
  if (records.empty()) throw py::value_error("there are no satellites to search.");
  checkRange("hours", hours, 0, 720);
  // checkRange accepts its lower bound, so zero is excluded by a test of its own; the radius below
  // is handled the same way.
  if (!(hours > 0)) throw py::value_error("hours must be more than 0.");
  checkRange("radius_km", radiusKm, 0, search::kMaxTransitRadiusKm);
  if (!(radiusKm > 0)) throw py::value_error("radius_km must be more than 0.");
  if (threads && (*threads < 1 || *threads > search::kMaxThreads))
    throw py::value_error("threads must be between 1 and 1024, or None for every core.");
  const search::Span span = search::spanOfHours(start, hours);
  std::vector<search::Target> targets;
  std::size_t outsideAge = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // pybind11 hands over None as a null pointer, so it has to be refused before it is
    // dereferenced.
    if (records[i] == nullptr) throw py::type_error("satellites must hold Satellite objects only.");
    const Record& r = *records[i];
    // Sets too far from the span are left out before the search, which saves their whole cost;
    // they are counted for the message at the end.
    if (!search::epochNearSpan(r.sat, span, maxAge)) {
      ++outsideAge;
      continue;
    }
    // The last value is the position in the caller's list, not in `targets`, so leaving out a set
    // does not renumber the ones after it.
    targets.push_back(search::Target{r.sat, r.sat.satnum, r.name, i});
  }
  search::TransitSettings settings;
  settings.radiusKm = radiusKm;
  settings.sun = sun;
  settings.moon = moon;
  search::TransitSummary summary;
  // With no targets left the search is skipped and the summary stays empty, so the caller still
  // gets all columns, with no rows, and the message that says why.
  if (!targets.empty()) {
    py::gil_scoped_release unlocked;
    summary = search::searchTransits(targets, site.observer, span, settings, threads ? *threads : omp_get_num_procs());
  }
  // Pointers into summary.rows, to avoid copying; the summary must stay unchanged until the
  // columns are filled.
  std::vector<const search::TransitRow*> rows;
  std::size_t tooOld = 0;
  for (const search::TransitRow& row : summary.rows) {
    // A second test, by event: a set near one end of a long span passes the first one. With a
    // limit of 10 days, an epoch at the start and a span of 720 hours (30 days), events after day
    // 10 are dropped here.
    if (std::fabs(row.ageDays) > maxAge)
      ++tooOld;
    else
      rows.push_back(&row);
  }
  const py::ssize_t n = static_cast<py::ssize_t>(rows.size());
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  py::array_t<std::int64_t> satnum(n), central(n), separationTime(n);
  py::array_t<double> lat(n), lon(n), distance(n), bearing(n), band(n), separation(n), duration(n), bodyEl(n),
      bodyAz(n), range(n), size(n), illumination(n), sunEl(n);
  py::array_t<bool> transit(n);
  py::list names, bodies;
  // Seconds to whole microseconds, rounded to the nearest, since a product such as 0.29 * 1e6 may
  // lie just below the whole number and a plain cast would lose one.
  auto micros = [](double t) { return static_cast<std::int64_t>(std::llround(t * 1e6)); };
  for (py::ssize_t i = 0; i < n; ++i) {
    const search::TransitRow& row = *rows[static_cast<std::size_t>(i)];
    const search::Transit& t = row.transit;
    satnum.mutable_at(i) = row.satnum;
    names.append(text(row.name));
    bodies.append(py::str(satellite::BodyName(t.body)));
    central.mutable_at(i) = micros(t.centralTime);
    lat.mutable_at(i) = t.latitude;
    lon.mutable_at(i) = t.longitude;
    distance.mutable_at(i) = t.distanceKm;
    bearing.mutable_at(i) = t.bearingDeg;
    band.mutable_at(i) = t.bandKm;
    separation.mutable_at(i) = t.separationArcmin;
    separationTime.mutable_at(i) = micros(t.separationTime);
    transit.mutable_at(i) = t.transit;
    // A near miss has no time on the disc, so its duration is NaN rather than a zero that could be
    // read as a measured value.
    duration.mutable_at(i) = t.transit ? t.durationS : kNaN;
    bodyEl.mutable_at(i) = t.bodyElevation;
    bodyAz.mutable_at(i) = t.bodyAzimuth;
    range.mutable_at(i) = t.rangeKm;
    const auto metres = dimensions.find(row.satnum);
    // The size in km divided by the range in km is an angle in radians for small angles; the last
    // factor, about 206265, turns it into arcseconds. 100 m at 400 km: 0.1 / 400 = 0.00025, which
    // is about 51.6. Without a known dimension the value is NaN.
    size.mutable_at(i) = metres != dimensions.end() ? metres->second / 1000 / t.rangeKm * (180 / 3.141592653589793 * 3600) : kNaN;
    illumination.mutable_at(i) = t.body == satellite::Body::Moon ? t.illumination : kNaN;
    sunEl.mutable_at(i) = t.sunElevation;
  }
  py::dict columns;
  columns["satnum"] = satnum;
  columns["name"] = names;
  columns["body"] = bodies;
  columns["central_time"] = central;
  columns["lat"] = lat;
  columns["lon"] = lon;
  columns["distance_km"] = distance;
  columns["bearing_deg"] = bearing;
  columns["band_km"] = band;
  columns["separation_arcmin"] = separation;
  columns["separation_time"] = separationTime;
  columns["transit"] = transit;
  columns["duration_s"] = duration;
  columns["body_el"] = bodyEl;
  columns["body_az"] = bodyAz;
  columns["range_km"] = range;
  columns["size_arcsec"] = size;
  columns["illumination"] = illumination;
  columns["sun_el"] = sunEl;
  py::list messages;
  // One message covers both counts: sets that were never searched and events found but dropped
  // afterwards. Nothing is added when both are zero.
  if (outsideAge > 0 || tooOld > 0) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "transits: left out %zu element sets and %zu events more than %g days from the epoch (max_age)",
                  outsideAge, tooOld, maxAge);
    messages.append(py::str(message));
  }
  return py::make_tuple(columns, messages);
}

// What a search found: the rows, and the messages of the limits by age and magnitude (each a line
// without its line end).
struct Found {
  std::vector<search::PassRow> rows;
  // A Python list, so a Found must be created, filled and destroyed while the interpreter lock is
  // held.
  py::list messages;
};

// The search of `records` with skypasses' settings: `where` runs search::searchCatalogue on the
// targets, span, settings and sinks it is given, over one observer or a network.
template <class Where>
Found searchRecords(const std::vector<const Record*>& records, std::int64_t start, double hours,
                        double minElevation, bool visibleOnly, double twilight, std::optional<int> threads,
                        bool exhaustive, const std::map<std::int64_t, double>& magnitudes,
                        std::optional<double> maxMagnitude, double maxAge,
                        const std::optional<std::pair<double, double>>& refraction,
                        std::shared_ptr<const search::Horizon> horizon, const Where& where) {
  // All checks of the arguments come before the lock is released, and the same limits apply to one
  // observer and to a network.
  if (records.empty()) throw py::value_error("there are no satellites to search.");
  checkRange("hours", hours, 0, search::kMaxHours);
  // The range check lets zero pass, so an empty span is refused separately.
  if (!(hours > 0)) throw py::value_error("hours must be more than 0.");
  checkRange("min_elevation", minElevation, search::kMinElevationLimit, search::kMaxElevationLimit);
  checkRange("twilight", twilight, search::kMinElevationLimit, search::kMaxElevationLimit);
  if (threads && (*threads < 1 || *threads > search::kMaxThreads))
    throw py::value_error("threads must be between 1 and 1024, or None for every core.");
  std::vector<search::Target> targets;
  targets.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // None in the list arrives as a null pointer; the message speaks of Satellite objects, the
    // type the Python caller knows.
    if (records[i] == nullptr) throw py::type_error("satellites must hold Satellite objects only.");
    const Record& r = *records[i];
    targets.push_back(search::Target{r.sat, r.sat.satnum, r.name, i});
    // Looked up by catalogue number. A satellite missing from the table keeps the target's
    // default, and the filter below counts passes whose magnitude is unknown.
    if (const auto m = magnitudes.find(r.sat.satnum); m != magnitudes.end())
      targets.back().standardMagnitude = m->second;
  }
  const search::Span span = search::spanOfHours(start, hours);
  // A limit on magnitude implies visible passes, so it overrides a false `visibleOnly` from the
  // caller.
  if (maxMagnitude) visibleOnly = true;
  // The filter keeps counts as it goes; they are read for the messages after the search, so one
  // filter must see all rows of one search.
  common::PassFilter filter(maxMagnitude, maxAge);
  search::CatalogueSettings settings;
  settings.search.minElevation = minElevation;
  settings.search.twilight = twilight;
  settings.search.exhaustive = exhaustive;
  // Checks pressure and temperature as well, so an atmosphere out of range raises here, before the
  // search starts.
  settings.search.refraction = atmosphereOf(refraction);
  // The horizon of a single observer. For a network it is null, as each station brings its own.
  settings.search.horizon = std::move(horizon);
  settings.threads = threads ? *threads : omp_get_num_procs();
  settings.visibleOnly = visibleOnly;
  // Element sets whose epoch lies more than max_age days from the whole span are not searched, nor
  // passes that far from the epoch listed.
  settings.maxAgeDays = maxAge;
  Found found;
  search::CatalogueSinks sinks;
  // Rows arrive in batches and the kept ones are moved out. This runs while the interpreter lock
  // is released, so it must not touch found.messages or any other Python object.
  sinks.rows = [&](std::vector<search::PassRow>&& batch) {
    for (search::PassRow& row : batch)
      if (filter.keep(row)) found.rows.push_back(std::move(row));
  };
  search::CatalogueSummary summary;
  {
    py::gil_scoped_release unlocked;
    // `where` joins the shared set-up to a particular search; it is called exactly once and
    // returns the summary whose counts feed the messages.
    summary = where(targets, span, settings, sinks);
  }
  // The messages end with a line break meant for a console, which is cut off here. An empty
  // message means its limit left nothing out, and it is not added to the list.
  for (const std::string& m : {common::ageMessage("passes", "max_age", maxAge, summary.setsOutsideAge,
                                                  summary.passesTooOld),
                               common::unknownMagnitudeMessage("passes", "max_magnitude", filter.unknownMagnitude()),
                               common::staleMessage("passes", filter)})
    if (!m.empty()) found.messages.append(m.substr(0, m.size() - 1));
  return found;
}

// Every pass of `records` over `site`, as skypasses finds them (search::searchCatalogue), in its
// row order: a dict of columns named as the CSV's, and the limits' messages.
py::tuple findPasses(const std::vector<const Record*>& records, const Site& site, std::int64_t start,
                     double hours, double minElevation, bool visibleOnly, double twilight,
                     std::optional<int> threads, bool exhaustive, const std::map<std::int64_t, double>& magnitudes,
                     std::optional<double> maxMagnitude, double maxAge,
                     const std::optional<std::pair<double, double>>& refraction) {
  // The single minimum elevation and the site's horizon go into the shared settings; the lambda
  // adds the observer.
  const Found found = searchRecords(
      records, start, hours, minElevation, visibleOnly, twilight, threads, exhaustive, magnitudes, maxMagnitude,
      maxAge, refraction, site.horizon, [&](const auto& targets, search::Span span, const auto& settings, const auto& sinks) {
        return search::searchCatalogue(targets, site.observer, span, settings, sinks);
      });
  // A null pointer for the stations leaves out the "station" column.
  return py::make_tuple(passColumns(found.rows, nullptr), found.messages);
}

// Every pass of `records` over every station (its name, its site and its minimum elevation, the
// lists in the same order; names unique), rows led by the station's name, in skypasses --stations'
// order; and the limits' messages.
py::tuple findNetworkPasses(const std::vector<const Record*>& records, const std::vector<std::string>& names,
                            const std::vector<const Site*>& sites, const std::vector<double>& minElevations,
                            std::int64_t start, double hours, bool visibleOnly, double twilight,
                            std::optional<int> threads, bool exhaustive,
                            const std::map<std::int64_t, double>& magnitudes, std::optional<double> maxMagnitude,
                            double maxAge, const std::optional<std::pair<double, double>>& refraction) {
  if (names.empty()) throw py::value_error("there are no observers to search over.");
  // The three lists are read with one index below, so a shorter one would be read past its end.
  if (names.size() != sites.size() || names.size() != minElevations.size())
    throw py::value_error("every observer needs a name, a site and a minimum elevation.");
  if (names.size() > search::kMaxStations) throw py::value_error("at most 10000 observers.");
  std::vector<search::Station> stations;
  std::set<std::string> seen;
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (sites[j] == nullptr) throw py::type_error("observers must hold Observer objects only.");
    if (names[j].empty()) throw py::value_error("an observer's name is empty.");
    // insert reports whether the name was new. Names must differ because the station column is all
    // that tells the rows of two observers apart.
    if (!seen.insert(names[j]).second) throw py::value_error("the observer name " + names[j] + " is given twice.");
    // Each station has its own minimum elevation, so the check is made here rather than in
    // searchRecords.
    checkRange("min_elevation", minElevations[j], search::kMinElevationLimit, search::kMaxElevationLimit);
    // The observer is copied, while the horizon is shared with the site.
    stations.push_back(search::Station{names[j], sites[j]->observer, minElevations[j], sites[j]->horizon});
  }
  // The 0 and the nullptr fill the places of the common minimum elevation and horizon; the real
  // values travel in `stations`.
  const Found found = searchRecords(
      records, start, hours, 0, visibleOnly, twilight, threads, exhaustive, magnitudes, maxMagnitude, maxAge,
      refraction, nullptr, [&](const auto& targets, search::Span span, const auto& settings, const auto& sinks) {
        return search::searchCatalogue(targets, stations, span, settings, sinks);
      });
  // The same vector that was searched, as the rows refer to it by index.
  return py::make_tuple(passColumns(found.rows, &stations), found.messages);
}

std::int64_t parseTimeStamp(const std::string& stamp) {
  // The qualified name calls the catalogue library's parser, not this wrapper, which has the same
  // name.
  const auto t = catalogue::parseTimeStamp(stamp);
  if (!t.ok()) throw py::value_error("start: " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\").");
  return t.value;
}

common::TimeZone findTimeZone(const std::string& name) {
  const auto zone = common::TimeZone::find(name);
  // Callers get either a zone or a ValueError that begins with the name of the argument, so they
  // need no test of their own.
  if (!zone.ok()) throw py::value_error("time_zone: " + zone.error + ".");
  return zone.value;
}

// A civil time "YYYY-MM-DD HH:MM:SS" of the zone as UTC seconds; a time its clocks skip or repeat is
// refused.
std::int64_t parseLocalTimeStamp(const std::string& stamp, const std::string& zoneName) {
  // An unknown zone raises from findTimeZone before the stamp is looked at, so the two faults give
  // different messages.
  const auto t = findTimeZone(zoneName).parseLocal(stamp);
  if (!t.ok()) throw py::value_error("start: " + t.error + ".");
  return t.value;
}

}  // namespace

// Python looks for an initialisation function made from this name, so it must match the name under
// which the extension module is built and imported.
PYBIND11_MODULE(_satellite, m) {
  m.doc() = "The satellite libraries (model, catalogue reader, pass search) for the satellite package.";
  m.attr("__version__") = SATELLITE_VERSION;

  // No constructor is bound, so Python gets a Record from from_tle, from_omm_json, read_catalogue
  // or a pickle. All of these go through the checks above, and the properties are read-only, so a
  // record does not change once made.
  py::class_<Record>(m, "Record")
      .def_static("from_tle", &fromTle, py::arg("line1"), py::arg("line2"), py::arg("name"),
                  py::arg("gravity"))
      .def_static("from_omm_json", &fromOmmJson, py::arg("json"), py::arg("gravity"))
      .def_property_readonly("satnum", [](const Record& r) { return r.sat.satnum; })
      .def_property_readonly("name", [](const Record& r) { return text(r.name); })
      .def_property_readonly("gravity", [](const Record& r) { return r.gravity; })
      .def_property_readonly("line1", [](const Record& r) { return text(r.sat.Line1); })
      .def_property_readonly("line2", [](const Record& r) { return text(r.sat.Line2); })
      .def_property_readonly("object_id", [](const Record& r) { return text(r.elements.objectId); })
      .def_property_readonly("epoch_micros",
                             [](const Record& r) { return catalogue::epochMicroseconds(r.elements.epoch); })
      .def_property_readonly("mean_motion", [](const Record& r) { return r.elements.meanMotion; })
      .def_property_readonly("eccentricity", [](const Record& r) { return r.elements.eccentricity; })
      .def_property_readonly("inclination", [](const Record& r) { return r.elements.inclination; })
      .def_property_readonly("ra_of_asc_node", [](const Record& r) { return r.elements.raOfAscNode; })
      .def_property_readonly("arg_of_pericenter", [](const Record& r) { return r.elements.argOfPericenter; })
      .def_property_readonly("mean_anomaly", [](const Record& r) { return r.elements.meanAnomaly; })
      .def_property_readonly("bstar", [](const Record& r) { return r.elements.bstar; })
      .def_property_readonly("mean_motion_dot", [](const Record& r) { return r.elements.meanMotionDot; })
      .def_property_readonly("mean_motion_ddot", [](const Record& r) { return r.elements.meanMotionDdot; })
      .def_property_readonly("deep_space", [](const Record& r) { return r.sat.method == "d"; })
      .def("propagate_minutes", &propagateMinutes, py::arg("minutes"))
      .def("propagate_times", &propagateTimes, py::arg("micros"))
      .def(py::pickle(&getState, &setState));

  // Unlike Record this has a constructor, and it runs makeSite with its range checks. The fields
  // are read-only because `observer` is derived from them and would no longer match if one were
  // changed.
  py::class_<Site>(m, "Site")
      .def(py::init(&makeSite), py::arg("latitude_deg"), py::arg("longitude_deg"), py::arg("altitude_m"),
           py::arg("horizon"))
      .def_property_readonly("horizon", &horizonPoints)
      .def("horizon_at", [](const Site& s, const py::array_t<double, py::array::c_style | py::array::forcecast>& az) {
        py::array_t<double> out(az.size());
        const double* a = az.data();
        double* o = out.mutable_data();
        // Without a profile the answer is -90, the lowest elevation there is, so a comparison with
        // it never hides anything. The answers form a flat array, one for each azimuth.
        for (py::ssize_t i = 0; i < az.size(); ++i) o[i] = s.horizon ? s.horizon->elevationAt(a[i]) : -90.0;
        return out;
      }, py::arg("azimuth"))
      .def_readonly("latitude_deg", &Site::latitude)
      .def_readonly("longitude_deg", &Site::longitude)
      .def_readonly("altitude_m", &Site::altitude)
      .def("look_angles", &lookAngles, py::arg("record"), py::arg("micros"), py::arg("refraction"))
      .def("look_angles_many", &lookAnglesMany, py::arg("records"), py::arg("micros"), py::arg("m"),
           py::arg("per_set"), py::arg("fast"), py::arg("threads"), py::arg("azimuth"), py::arg("elevation"),
           py::arg("range"), py::arg("range_rate"), py::arg("error"))
      .def("sun_elevation", &sunElevation, py::arg("micros"))
      .def("magnitude", &apparentMagnitudes, py::arg("record"), py::arg("micros"), py::arg("standard"))
      .def(py::pickle([](const Site& s) { return py::make_tuple(s.latitude, s.longitude, s.altitude, horizonPoints(s)); },
                      [](const py::tuple& t) {
                        if (t.size() != 4) throw py::value_error("not the pickled form of an observer.");
                        // Goes through makeSite, so the values are checked again and the observer
                        // and the horizon are rebuilt from them, not stored in the pickle.
                        return makeSite(t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(),
                                        t[3].cast<std::optional<HorizonPoints>>());
                      }));

  // The arguments r, v and error are filled in place and nothing is returned. pybind11 matches
  // these names to the C++ parameters by position, so both lists must keep the same order.
  m.def("propagate_many", &propagateMany, py::arg("records"), py::arg("times"), py::arg("minutes"), py::arg("m"),
        py::arg("per_set"), py::arg("fast"), py::arg("threads"), py::arg("r"), py::arg("v"), py::arg("error"));
  m.def("read_catalogue", &readCatalogue, py::arg("content"), py::arg("gravity"));
  m.def("passes", &findPasses, py::arg("records"), py::arg("site"), py::arg("start"), py::arg("hours"),
        py::arg("min_elevation"), py::arg("visible"), py::arg("twilight"), py::arg("threads"),
        py::arg("exhaustive"), py::arg("magnitudes"), py::arg("max_magnitude"), py::arg("max_age"),
        py::arg("refraction"));
  // The order differs from "passes": the minimum elevations stand beside the names and sites,
  // before `start`. A call by position written for one does not fit the other.
  m.def("passes_network", &findNetworkPasses, py::arg("records"), py::arg("names"), py::arg("sites"),
        py::arg("min_elevations"), py::arg("start"), py::arg("hours"), py::arg("visible"), py::arg("twilight"),
        py::arg("threads"), py::arg("exhaustive"), py::arg("magnitudes"), py::arg("max_magnitude"),
        py::arg("max_age"), py::arg("refraction"));
  m.def("read_horizon", &readHorizonPoints, py::arg("path"));
  m.def("read_magnitudes", &readMagnitudes, py::arg("path"));
  m.def("read_dimensions", &readDimensions, py::arg("path"));
  // Satellites whose number is missing from `dimensions` are still searched; just their size
  // column is NaN.
  m.def("transits", &findTransits, py::arg("records"), py::arg("site"), py::arg("start"), py::arg("hours"),
        py::arg("sun"), py::arg("moon"), py::arg("radius_km"), py::arg("threads"), py::arg("dimensions"),
        py::arg("max_age"));
  m.def("read_transmitters", &readTransmitters, py::arg("content"), py::arg("all"));
  m.def("transmitter_frequencies", &transmitterFrequencies, py::arg("site"), py::arg("record"), py::arg("type"),
        py::arg("uplink_low"), py::arg("uplink_high"), py::arg("downlink_low"), py::arg("downlink_high"),
        py::arg("invert"), py::arg("passband_offset_khz"), py::arg("micros"));
  m.def("parse_time_stamp", &parseTimeStamp, py::arg("stamp"));
  m.def("parse_local_time_stamp", &parseLocalTimeStamp, py::arg("stamp"), py::arg("zone"));
  // The zone that was found is dropped; the call either returns None or raises the ValueError, and
  // that is the whole answer.
  m.def("check_time_zone", [](const std::string& name) { findTimeZone(name); }, py::arg("zone"));
  m.def("sun_position", &sunPosition, py::arg("micros"));
  m.def("shadow", &shadow, py::arg("r"), py::arg("micros"));
}
