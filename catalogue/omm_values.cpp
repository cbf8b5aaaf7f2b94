// The values of an Orbit Mean-Elements Message: the keys read, the epoch's text, the checks that
// make a message an SGP4 element set, and the counting input every reader takes its bytes from.
#include <cmath>
#include <cstdio>
#include <utility>

#include "catalogue/omm.hpp"

namespace catalogue {

namespace {

// parseEpoch and elementSetError both test against these two years, and their messages spell out
// 1900 and 2099 as plain text, so a change here has to be carried into those texts.
constexpr std::int64_t kFirstYear = 1900;  // the Julian-date formula's range
constexpr std::int64_t kLastYear = 2099;
constexpr double kMaxAngle = 360;  // degrees, either sign
constexpr double kMaxInclination = 180;

// A plain range test, because std::isdigit depends on the locale and is undefined for negative
// char values, which bytes from 0x80 up are where char is signed.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The century rule matters inside the accepted range: 1900 is divisible by 100 but not by 400 and
// has 365 days, while 2000 has 366.
bool leapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table unchecked; callers test the month earlier in
// the same || chain, so a bad one never gets here.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
  constexpr std::int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// `count` digits at `at` of `text` as a number, or -1.
std::int64_t digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // Tested before any byte is read, so a text that is too short gives -1 like a non-digit does,
  // and callers need no length check of their own for the digits.
  if (at + count > text.size()) return -1;
  std::int64_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

satellite::Result<Epoch> epochFailure(std::string_view text, std::string_view reason) {
  satellite::Result<Epoch> out;
  out.error = "epoch \"" + cleanName(text.substr(0, 64)) + "\": " + std::string(reason);
  return out;
}

}  // namespace

// Checks the form first and the ranges afterwards, so "2024-13-01T00:00:00" is reported as "no
// such date" and not as a badly formed text. The fixed offsets leave no room for missing leading
// zeros or for blanks; itemOf trims the text before the call.
satellite::Result<Epoch> parseEpoch(std::string_view text) {
  constexpr std::string_view kForm = "expected YYYY-MM-DDThh:mm:ss[.f] or YYYY-DDDThh:mm:ss[.f]";
  std::string_view t = text;
  // Just one final Z is taken off. An offset such as +00:00 stays in the text and is refused by
  // the checks on the seconds.
  if (!t.empty() && t.back() == 'Z') t.remove_suffix(1);
  Epoch e;
  e.year = digitsAt(t, 0, 4);
  if (e.year < 0 || t.size() < 5 || t[4] != '-') return epochFailure(text, kForm);
  std::size_t at = 5;
  // The place of the T picks the form: index 10 follows YYYY-MM-DD and index 8 follows YYYY-DDD. A
  // text without a T gives npos and falls to the error branch. Finding it at 10 also proves that
  // t[7] exists.
  const std::size_t dateEnd = t.find('T');
  if (dateEnd == 10 && t[7] == '-') {
    e.month = digitsAt(t, 5, 2);
    e.day = digitsAt(t, 8, 2);
    if (e.month < 0 || e.day < 0) return epochFailure(text, kForm);
    at = 11;
  } else if (dateEnd == 8) {
    e.day = digitsAt(t, 5, 3);
    if (e.day < 0) return epochFailure(text, kForm);
    e.month = 0;  // from the day of the year, below
    at = 9;
  } else {
    return epochFailure(text, kForm);
  }
  // `at` is the index of the hour, so minutes start at at + 3 and seconds at at + 6: 11, 14 and 17
  // for a calendar date, 9, 12 and 15 for a day of the year.
  e.hour = digitsAt(t, at, 2);
  e.minute = digitsAt(t, at + 3, 2);
  // The size test has to stand before the two colon tests, which index the text directly.
  if (e.hour < 0 || e.minute < 0 || t.size() < at + 8 || t[at + 2] != ':' || t[at + 5] != ':' ||
      digitsAt(t, at + 6, 2) < 0)
    return epochFailure(text, kForm);
  const std::string_view seconds = t.substr(at + 6);
  // After the two digits comes either nothing or a point with at least one digit: "07" and "07.5"
  // pass, "07." does not. The loop below then admits digits only, so the float reader is never
  // given a sign or an exponent here.
  if (seconds.size() > 2 && (seconds[2] != '.' || seconds.size() == 3)) return epochFailure(text, kForm);
  for (std::size_t i = 3; i < seconds.size(); ++i)
    if (!isDigit(seconds[i])) return epochFailure(text, kForm);
  const satellite::Result<double> second = satellite::tryParseFloat(seconds);
  if (!second.ok()) return epochFailure(text, kForm);
  e.second = second.value;
  if (e.year < kFirstYear || e.year > kLastYear) return epochFailure(text, "year outside 1900 to 2099");
  if (e.month == 0) {
    const std::int64_t yearDays = leapYear(e.year) ? 366 : 365;
    if (e.day < 1 || e.day > yearDays) return epochFailure(text, "no such day of the year");
    // Takes whole months off the day count until the rest fits. Day 60 of 2024 less January's 31
    // leaves 29, which February has that year, so it is 29 February; in 2023 another 28 come off
    // and it is 1 March. The limit of 365 or 366 checked above keeps the month from running past
    // 12.
    e.month = 1;
    while (e.day > daysInMonth(e.year, e.month)) e.day -= daysInMonth(e.year, e.month++);
  }
  if (e.month < 1 || e.month > 12 || e.day < 1 || e.day > daysInMonth(e.year, e.month))
    return epochFailure(text, "no such date");
  // A second of 60 is refused, so a leap second written as 23:59:60 is no valid time of day here.
  if (e.hour > 23 || e.minute > 59 || !(e.second < 60)) return epochFailure(text, "no such time of day");
  return {e, {}};
}

// Returns the first problem found, or an empty string when the set can be used. It tests the
// epoch's fields again although itemOf takes them from parseEpoch, so the result holds for an
// ElementSet filled in any other way too.
std::string elementSetError(const ElementSet& s) {
  if (s.satnum < 0 || s.satnum > kMaxCatalogueNumber)
    return "catalogue number " + std::to_string(s.satnum) + " outside 0 to 999999999";
  const Epoch& e = s.epoch;
  if (e.year < kFirstYear || e.year > kLastYear || e.month < 1 || e.month > 12 || e.day < 1 ||
      e.day > daysInMonth(e.year, e.month) || e.hour < 0 || e.hour > 23 || e.minute < 0 || e.minute > 59 ||
      !(e.second >= 0 && e.second < 60))
    return "epoch is no UTC instant of 1900 to 2099";
  // Has to come before the range tests: an infinite mean motion would pass the test for above 0,
  // and a NaN angle would pass the one below, because fabs(NaN) > 360 is false.
  for (double v : {s.meanMotion, s.eccentricity, s.inclination, s.raOfAscNode, s.argOfPericenter,
                   s.meanAnomaly, s.bstar, s.meanMotionDot, s.meanMotionDdot})
    if (!std::isfinite(v)) return "a value is not finite";
  if (!(s.meanMotion > 0)) return "mean motion is not above 0 rev/day";
  // An eccentricity of exactly 1 is a parabola, which has no period and so no mean motion in
  // revolutions a day; 0, a circle, is allowed.
  if (!(s.eccentricity >= 0 && s.eccentricity < 1)) return "eccentricity outside [0, 1)";
  if (!(s.inclination >= 0 && s.inclination <= kMaxInclination)) return "inclination outside 0 to 180 deg";
  // Angles are only checked, not wrapped: -30 stays -30 and is not turned into 330.
  for (double angle : {s.raOfAscNode, s.argOfPericenter, s.meanAnomaly})
    if (std::fabs(angle) > kMaxAngle) return "an angle outside -360 to 360 deg";
  return dragTermError(s);
}

// Tests the three terms in table order and describes the first one out of bounds; an empty string
// means that all three passed.
std::string dragTermError(const ElementSet& s) {
  struct Term {
    double value;
    std::string_view key;
    double limit;
    bool limitIncluded;
  };
  for (const Term& t : {Term{s.bstar, "BSTAR", kMaxBstar, true},
                        Term{s.meanMotionDot, "MEAN_MOTION_DOT", kMaxMeanMotionDerivative, false},
                        Term{s.meanMotionDdot, "MEAN_MOTION_DDOT", kMaxMeanMotionDerivative, false}}) {
    const double size = std::fabs(t.value);
    // BSTAR may equal its limit, the two derivatives must stay below theirs. A NaN fails either
    // comparison and is therefore reported, also when this is called without elementSetError's
    // finiteness test.
    if (t.limitIncluded ? size <= t.limit : size < t.limit) continue;
    char text[96];
    // %g prints six significant digits, so a value just past its limit can read the same as the
    // limit in the message.
    std::snprintf(text, sizeof text, " %g is beyond any real object (%s %g in magnitude)", t.value,
                  t.limitIncluded ? "at most" : "below", t.limit);
    return std::string(t.key) + text;
  }
  return {};
}

namespace detail {

namespace {

// The order must match enum Key, since keyNamed turns an index into a Key and keyName does the
// reverse. A name too few would still compile and leave an empty entry at the end.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "OBJECT_NAME",     "OBJECT_ID",           "EPOCH",
    "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
    "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER",   "MEAN_ANOMALY",
    "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
    "ELEMENT_SET_NO",  "REV_AT_EPOCH",        "BSTAR",
    "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT",    "CENTER_NAME",
    "REF_FRAME",       "TIME_SYSTEM",         "MEAN_ELEMENT_THEORY"};

// The keys an SGP4 element set cannot do without.
constexpr Key kRequired[] = {Key::Epoch,       Key::MeanMotion,      Key::Eccentricity,  Key::Inclination,
                             Key::RaOfAscNode, Key::ArgOfPericenter, Key::MeanAnomaly,   Key::NoradCatId,
                             Key::Bstar,       Key::MeanMotionDot,   Key::MeanMotionDdot};

// Metadata that, where present, must name what SGP4 mean elements are referred to.
struct Expected {
  Key key;
  std::string_view first;
  std::string_view second;  // another accepted value, or empty
  std::string_view meaning;
};
// For example, a MEAN_ELEMENT_THEORY of "TLE" passes as the second value, while "SGP8" fails with
// a reason that names only the first, SGP4. The comparison is exact, so "teme" is refused.
constexpr Expected kExpected[] = {
    {Key::MeanElementTheory, "SGP4", "TLE", "mean element theory"},
    {Key::RefFrame, "TEME", "", "reference frame"},
    {Key::TimeSystem, "UTC", "", "time system"},
    {Key::CenterName, "EARTH", "", "centre"},
};

// The result is a view into the caller's text and lives no longer than that text does.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(kWhite);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kWhite) - begin + 1);
}

// A short, printable quotation of a value for a message.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out(1, '"');
  out += cleanName(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  out += '"';
  return out;
}

}  // namespace

// The match is exact and case-sensitive, and a name with blanks around it is not found; the CSV
// and KVN readers trim before they ask.
std::optional<Key> keyNamed(std::string_view name) {
  for (std::size_t i = 0; i < kKeyCount; ++i)
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  return std::nullopt;
}

// Two readers depend on this: JSON refuses a bare number for a text key, and KVN strips a
// bracketed unit only from keys that are not text.
bool textKey(Key key) {
  return key == Key::ObjectName || key == Key::ObjectId || key == Key::Epoch ||
         key == Key::ClassificationType || key == Key::CenterName || key == Key::RefFrame ||
         key == Key::TimeSystem || key == Key::MeanElementTheory;
}

std::string_view keyName(Key key) {
  return kKeyNames[static_cast<std::size_t>(key)];
}

void OmmValues::set(Key key, std::string_view text, bool tooLong) {
  std::optional<std::string>& slot = values[static_cast<std::size_t>(key)];
  // Only a value that was stored counts as given: an empty one followed by "25544" is no
  // duplicate. After a real duplicate the later text replaces the earlier, but the recorded error
  // makes the item unusable anyway.
  if (slot) fail(std::string(keyName(key)) + " given twice");
  if (tooLong) fail(std::string(keyName(key)) + " longer than " + std::to_string(kMaxOmmValue) + " bytes");
  // An empty value is no value: a CSV's empty OBJECT_ID, an XML element with no text.
  if (!trimmed(text).empty()) slot = std::string(text.substr(0, kMaxOmmValue));
}

// Later problems often follow from the first, so they do not overwrite it.
void OmmValues::fail(std::string reason) {
  if (error.empty()) error = std::move(reason);
}

// Fills in the name and number before any check can fail, so that an unusable item can still be
// identified. Then come the error met while collecting, the metadata, the presence of required
// keys, the numbers, the epoch and finally the ranges; the first failure ends it.
CatalogueItem itemOf(const OmmValues& v, Format format) {
  CatalogueItem item;
  item.format = format;
  item.line = v.line;
  auto value = [&v](Key key) -> const std::optional<std::string>& {
    return v.values[static_cast<std::size_t>(key)];
  };
  ElementSet& e = item.elements;
  if (value(Key::ObjectName)) e.name = cleanName(trimmed(*value(Key::ObjectName)));
  if (value(Key::ObjectId)) e.objectId = cleanName(trimmed(*value(Key::ObjectId)));
  item.name = e.name;
  if (value(Key::NoradCatId)) {
    const auto n = satellite::tryParseInt(trimmed(*value(Key::NoradCatId)));
    // A bad number is passed over here and reported further down, where the same text is read
    // again into the element set.
    if (n.ok() && n.value >= 0 && n.value <= kMaxCatalogueNumber) item.satnum = n.value;
  }
  // The item is returned with whatever was filled in up to then, so its elements mean nothing as a
  // set once `error` is not empty.
  auto fail = [&item](std::string reason) {
    item.error = std::move(reason);
    return item;
  };
  // Goes before the check for required keys: a message that broke off half way would otherwise be
  // reported as lacking a key.
  if (!v.error.empty()) return fail(v.error);
  for (const Expected& x : kExpected) {
    if (!value(x.key)) continue;
    const std::string_view text = trimmed(*value(x.key));
    if (text != x.first && (x.second.empty() || text != x.second))
      return fail(std::string(x.meaning) + " " + shown(text) + " is not " + std::string(x.first));
  }
  if (value(Key::EphemerisType)) {
    const std::string_view text = trimmed(*value(Key::EphemerisType));
    const auto n = satellite::tryParseInt(text);
    if (!n.ok() || n.value != 0) return fail("ephemeris type " + shown(text) + " is not SGP4's 0");
  }
  // `number` and the epoch step below dereference their values without a test, so each key they
  // read has to be in kRequired.
  for (Key key : kRequired)
    if (!value(key)) return fail("no " + std::string(keyName(key)));

  std::string error;
  // The number reader's error after the key; a long value quoted short, so that the reason stays a
  // short line whatever the value holds.
  auto numberError = [](Key key, std::string_view text, const std::string& readerError) {
    constexpr std::size_t kQuotedInFull = 40;
    if (text.size() <= kQuotedInFull) return std::string(keyName(key)) + ": " + readerError;
    return std::string(keyName(key)) + ": " + shown(text) + ": " +
           readerError.substr(readerError.rfind(": ") + 2);
  };
  // Once an error is set, later calls do nothing, so the reason names the first bad value in the
  // order of the calls.
  auto number = [&](Key key, double& target) {
    if (!error.empty()) return;
    const std::string_view text = trimmed(*value(key));
    const auto r = satellite::tryParseFloat(text);
    if (!r.ok()) error = numberError(key, text, r.error);
    target = r.value;
  };
  // Unlike `number` it accepts a missing value and leaves the field as it was, which the optional
  // ELEMENT_SET_NO and REV_AT_EPOCH need.
  auto whole = [&](Key key, std::int64_t& target) {
    if (!error.empty() || !value(key)) return;
    const std::string_view text = trimmed(*value(key));
    const auto r = satellite::tryParseInt(text);
    if (!r.ok()) error = numberError(key, text, r.error);
    target = r.value;
  };
  whole(Key::NoradCatId, e.satnum);
  static constexpr std::pair<Key, double ElementSet::*> kNumbers[] = {
      {Key::MeanMotion, &ElementSet::meanMotion},
      {Key::Eccentricity, &ElementSet::eccentricity},
      {Key::Inclination, &ElementSet::inclination},
      {Key::RaOfAscNode, &ElementSet::raOfAscNode},
      {Key::ArgOfPericenter, &ElementSet::argOfPericenter},
      {Key::MeanAnomaly, &ElementSet::meanAnomaly},
      {Key::Bstar, &ElementSet::bstar},
      {Key::MeanMotionDot, &ElementSet::meanMotionDot},
      {Key::MeanMotionDdot, &ElementSet::meanMotionDdot}};
  for (const auto& [key, field] : kNumbers) number(key, e.*field);
  whole(Key::ElementSetNo, e.elementSetNo);
  whole(Key::RevAtEpoch, e.revAtEpoch);
  if (!error.empty()) return fail(error);
  const auto epoch = parseEpoch(trimmed(*value(Key::Epoch)));
  if (!epoch.ok()) return fail(epoch.error);
  e.epoch = epoch.value;
  if (value(Key::ClassificationType)) {
    const std::string_view text = trimmed(*value(Key::ClassificationType));
    // Only the first byte counts, and anything but visible ASCII becomes '?'. A byte from 0x80 up
    // fails one of the two tests whether char is signed or not.
    if (!text.empty()) e.classification = text[0] > ' ' && text[0] < 127 ? text[0] : '?';
  }
  const std::string range = elementSetError(e);
  if (!range.empty()) return fail(range);
  return item;
}

// Looks at the next byte without taking it or counting a line end; with no get area, each peek
// comes through here again.
Input::int_type Input::underflow() {
  if (stopped_) return traits_type::eof();
  if (next_ < prefix_.size()) return traits_type::to_int_type(prefix_[next_]);
  return source_ ? source_->sgetc() : traits_type::eof();
}

Input::int_type Input::uflow() {
  // Nothing resets the flag, so after stop() the reader sees the end for good, even with prefix
  // bytes left.
  if (stopped_) return traits_type::eof();
  int_type c;
  if (next_ < prefix_.size()) {
    // to_int_type maps the byte 0xFF to 255, which keeps it apart from eof.
    c = traits_type::to_int_type(prefix_[next_++]);
  } else {
    c = source_ ? source_->sbumpc() : traits_type::eof();
  }
  // Only '\n' counts: "\r\n" is one line end and a lone '\r' is none.
  if (c == '\n') ++lines_;
  return c;
}

}  // namespace detail

}  // namespace catalogue
