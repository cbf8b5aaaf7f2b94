// The list of satellite transmitters, read with nlohmann-json's SAX interface: nothing but the record
// under way is held, and the lexer's buffer is bounded by cutting every string and bare token short.
#include "radio/transmitters.hpp"

#include <array>
#include <bitset>
#include <cctype>
#include <istream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "catalogue/catalogue.hpp"
#include "catalogue/json_input.hpp"
#include "catalogue/omm.hpp"

namespace radio {

namespace {

using Json = nlohmann::json;

// Shared by two failures: readTransmitters puts ": no input" after it when there is no stream
// buffer, and TransmitterSax::failure puts it between the line number and the parser's reason.
constexpr std::string_view kNoList = "not a JSON array of transmitters";

// The cast matters: std::isalnum is undefined for a negative char, which a byte of UTF-8 text can
// be.
bool wordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Compares byte by byte through lower, so sizes must be equal first; that check also keeps b[i] in
// range.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Tries each start at which part still fits: a text of 5 bytes and a part of 3 gives starts 0 to
// 2. An empty part is found in any text, so transmitterMatches turns it away beforehand.
bool containsLetters(std::string_view text, std::string_view part) {
  // Without this, text.size() would be smaller than part.size() and no start could fit.
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (sameLetters(text.substr(i, part.size()), part)) return true;
  return false;
}

// The fields the reader uses.
enum class Field {
  // The order must stay that of kFieldNames, since a field's value is its index there and in
  // Record::seen.
  Uuid,
  Description,
  Alive,
  Type,
  UplinkLow,
  UplinkHigh,
  DownlinkLow,
  DownlinkHigh,
  Mode,
  UplinkMode,
  Invert,
  Baud,
  NoradCatId,
  NoradFollowId,
  Status,
  // Must stay last: it sizes the name table and the bitset of fields seen.
  Count
};

constexpr std::array<std::string_view, static_cast<std::size_t>(Field::Count)> kFieldNames = {
    "uuid",         "description",     "alive", "type",        "uplink_low", "uplink_high",
    "downlink_low", "downlink_high",   "mode",  "uplink_mode", "invert",     "baud",
    "norad_cat_id", "norad_follow_id", "status"};

// The match is exact, case included. No match means the key is not one the reader uses, and its
// value is then passed over without an error.
std::optional<Field> fieldNamed(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i)
    if (kFieldNames[i] == name) return static_cast<Field>(i);
  return std::nullopt;
}

std::string_view fieldName(Field field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

enum class Kind { Text, Boolean, Frequency, Number, CatalogueNumber };

// Picks the check that Record::set applies to a value. A field not listed here is taken as text.
Kind kindOf(Field field) {
  switch (field) {
    case Field::Alive:
    case Field::Invert:
      return Kind::Boolean;
    case Field::UplinkLow:
    case Field::UplinkHigh:
    case Field::DownlinkLow:
    case Field::DownlinkHigh:
      return Kind::Frequency;
    case Field::Baud:
      return Kind::Number;
    case Field::NoradCatId:
    case Field::NoradFollowId:
      return Kind::CatalogueNumber;
    default:
      return Kind::Text;
  }
}

// The phrase completes messages of the form "baud is a string, not a number", so it has to read
// well after "not".
std::string_view kindText(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a string";
    case Kind::Boolean:
      return "true or false";
    case Kind::Frequency:
      return "a positive integer of Hz below 300 GHz";
    case Kind::Number:
      return "a number";
    case Kind::CatalogueNumber:
      return "a catalogue number (an integer 0 to 999999999)";
  }
  return {};
}

// Letter case is ignored, so "TRANSCEIVER" is accepted. The spellings come from
// transmitterTypeName, but a new type must also be added to this list to be recognised.
std::optional<TransmitterType> typeNamed(std::string_view text) {
  for (TransmitterType t :
       {TransmitterType::Transmitter, TransmitterType::Transceiver, TransmitterType::Transponder})
    if (sameLetters(transmitterTypeName(t), text)) return t;
  return std::nullopt;
}

// One JSON value as the handler meets it.
struct Value {
  enum class Is { Null, Boolean, Integer, Unsigned, Float, String } is = Is::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedValue = 0;
  double number = 0;
  // Only a view of the parser's string, so a Value must not outlive the callback that made it;
  // Record::set copies what it keeps.
  std::string_view text;  // a string's text, or a float's text as written
};

std::string_view valueWord(const Value& v) {
  switch (v.is) {
    case Value::Is::Null:
      return "null";
    case Value::Is::Boolean:
      return "true or false";
    case Value::Is::String:
      return "a string";
    // Covers the three numeric forms: Integer, Unsigned and Float.
    default:
      return "a number";
  }
}

// The record under way: values stored as they come, the first problem kept as its reason.
struct Record {
  TransmitterItem item;
  std::bitset<static_cast<std::size_t>(Field::Count)> seen;

  void fail(std::string reason) {
    // Later problems are dropped, so the reason reported is the first one met in the record's own
    // order.
    if (item.error.empty()) item.error = std::move(reason);
  }

  void set(Field field, const Value& v, bool cut) {
    const std::string name(fieldName(field));
    const auto index = static_cast<std::size_t>(field);
    // A repeat fails the record even when the first value was null: "mode": null followed by
    // "mode": "FM" gives "mode given twice".
    if (seen[index]) return fail(name + " given twice");
    seen[index] = true;
    // Null counts as the field being absent: the member keeps its initial value and no error is
    // raised.
    if (v.is == Value::Is::Null) return;
    // This has to come before any use of the value. A number that lost its last digits would still
    // look like a number, only a different one.
    if (cut) return fail(name + " is longer than " + std::to_string(kMaxTransmitterText) + " bytes");
    const Kind kind = kindOf(field);
    Transmitter& t = item.transmitter;
    // Built only for a record that fails: a reading of many records makes no text for the good ones.
    const auto wrong = [&] {
      return name + " is " + std::string(valueWord(v)) + ", not " + std::string(kindText(kind));
    };
    switch (kind) {
      case Kind::Text: {
        if (v.is != Value::Is::String) return fail(wrong());
        if (v.text.size() > kMaxTransmitterText)
          return fail(name + " is longer than " + std::to_string(kMaxTransmitterText) + " bytes");
        // The length was checked on the raw bytes, before this cleaning. The result is a separate
        // string, so nothing stored refers to the parser's buffer.
        std::string text = catalogue::cleanName(v.text);
        switch (field) {
          case Field::Uuid:
            t.uuid = std::move(text);
            break;
          case Field::Description:
            t.description = std::move(text);
            break;
          case Field::Mode:
            t.mode = std::move(text);
            break;
          case Field::UplinkMode:
            t.uplinkMode = std::move(text);
            break;
          case Field::Status:
            t.status = std::move(text);
            break;
          case Field::Type:
            // The raw text is matched; the cleaned copy serves only for the message.
            if (const std::optional<TransmitterType> type = typeNamed(v.text))
              t.type = *type;
            else
              fail("type is \"" + text + "\", not Transmitter, Transceiver or Transponder");
            break;
          default:
            break;
        }
        return;
      }
      case Kind::Boolean:
        if (v.is != Value::Is::Boolean) return fail(wrong());
        (field == Field::Alive ? t.alive : t.invert) = v.boolean;
        return;
      // All three numeric forms are accepted and stored as a double, so 9600 and 9600.0 give the
      // same baud.
      case Kind::Number:
        if (v.is == Value::Is::Integer)
          t.baud = static_cast<double>(v.integer);
        else if (v.is == Value::Is::Unsigned)
          t.baud = static_cast<double>(v.unsignedValue);
        else if (v.is == Value::Is::Float)
          t.baud = v.number;
        else
          return fail(wrong());
        return;
      case Kind::Frequency:
      case Kind::CatalogueNumber: {
        // Both ends are inclusive: a frequency runs from 1 to kFrequencyLimitHz - 1, a catalogue
        // number from 0 to its maximum.
        const std::int64_t low = kind == Kind::Frequency ? 1 : 0;
        const std::int64_t high =
            kind == Kind::Frequency ? kFrequencyLimitHz - 1 : catalogue::kMaxCatalogueNumber;
        std::optional<std::int64_t> n;
        if (v.is == Value::Is::Integer && v.integer >= low && v.integer <= high) n = v.integer;
        // The parser reports non-negative integers as unsigned, so ordinary values such as 25544
        // arrive here. Comparing as unsigned before converting keeps 18446744073709551615 from
        // turning into -1; the casts of low and high are sound because neither is negative.
        if (v.is == Value::Is::Unsigned && v.unsignedValue >= static_cast<std::uint64_t>(low) &&
            v.unsignedValue <= static_cast<std::uint64_t>(high))
          n = static_cast<std::int64_t>(v.unsignedValue);
        // A number is quoted in the message, as in "norad_cat_id is -1, not a catalogue number",
        // while other values are named by kind. A float is refused even when whole: 145800000.0 is
        // not taken as a frequency, and its text is shown as it was written.
        if (!n) {
          if (v.is == Value::Is::Integer)
            return fail(name + " is " + std::to_string(v.integer) + ", not " + std::string(kindText(kind)));
          if (v.is == Value::Is::Unsigned)
            return fail(name + " is " + std::to_string(v.unsignedValue) + ", not " +
                        std::string(kindText(kind)));
          if (v.is == Value::Is::Float)
            return fail(name + " is " + catalogue::cleanName(v.text) + ", not " +
                        std::string(kindText(kind)));
          return fail(wrong());
        }
        switch (field) {
          case Field::UplinkLow:
            t.uplinkLow = n;
            break;
          case Field::UplinkHigh:
            t.uplinkHigh = n;
            break;
          case Field::DownlinkLow:
            t.downlinkLow = n;
            break;
          case Field::DownlinkHigh:
            t.downlinkHigh = n;
            break;
          case Field::NoradCatId:
            t.noradCatId = n;
            break;
          case Field::NoradFollowId:
            t.noradFollowId = n;
            break;
          default:
            break;
        }
        return;
      }
    }
  }

  // The checks across fields, once the record is complete.
  void finish() {
    const Transmitter& t = item.transmitter;
    auto passband = [&](std::string_view name, const std::optional<std::int64_t>& low,
                        const std::optional<std::int64_t>& high) {
      // Only a band with both ends is checked, and equal ends pass. A low of 145950000 with a high
      // of 145850000 gives "downlink_high 145850000 is below downlink_low 145950000".
      if (low && high && *high < *low)
        fail(std::string(name) + "_high " + std::to_string(*high) + " is below " + std::string(name) +
             "_low " + std::to_string(*low));
    };
    passband("downlink", t.downlinkLow, t.downlinkHigh);
    passband("uplink", t.uplinkLow, t.uplinkHigh);
  }
};

// Follows the parser by nesting depth: 1 is the list, 2 a record, 3 and more a value nested in a
// record. key notes the field, scalar or nestedInRecord uses it, and end_object completes the
// record and hands it to take. A faulty record is handed over with its error and reading goes on;
// a callback returns false only when the input as a whole cannot be read as a list. The input,
// guard and take are held by reference and must outlive the handler.
class TransmitterSax : public nlohmann::json_sax<Json> {
 public:
  TransmitterSax(catalogue::detail::Input& in, catalogue::detail::JsonInput& guard,
                 const std::function<void(TransmitterItem&&)>& take)
      : in_(in), guard_(guard), take_(take) {}

  bool null() override { return scalar(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.is = Value::Is::Boolean;
    v.boolean = b;
    return scalar(v);
  }
  bool number_integer(number_integer_t n) override {
    Value v;
    v.is = Value::Is::Integer;
    v.integer = n;
    return scalar(v);
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.is = Value::Is::Unsigned;
    v.unsignedValue = n;
    return scalar(v);
  }
  bool number_float(number_float_t n, const string_t& text) override {
    Value v;
    v.is = Value::Is::Float;
    v.number = n;
    v.text = text;
    return scalar(v);
  }
  bool string(string_t& text) override {
    Value v;
    v.is = Value::Is::String;
    v.text = text;
    return scalar(v);
  }
  // JSON text has no binary values; the override is needed because the base class declares it pure
  // virtual.
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    if (!deeper()) return false;
    // The depth already counts this object, so 1 means the whole input is an object and not a
    // list.
    if (depth_ == 1) return notAList("a JSON object");
    if (depth_ == 2) {
      // Starts afresh, since the previous record's item was moved out and its seen bits would make
      // every field look repeated.
      record_ = Record{};
      record_.item.position = ++position_;
      record_.item.line = in_.line();
      field_.reset();
      inRecord_ = true;
    } else {
      nestedInRecord("an object");
    }
    return true;
  }
  bool end_object() override {
    // The depth still counts the object being closed, so this picks out a record's own brace and
    // not that of an object nested in it. A record broken off by a parse error never gets here and
    // is not handed over.
    if (depth_ == 2 && inRecord_) {
      inRecord_ = false;
      record_.finish();
      take_(std::move(record_.item));
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!deeper()) return false;
    if (depth_ == 2)
      notARecord("an array");
    else if (depth_ > 2)
      nestedInRecord("an array");
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    const bool cut = guard_.takeTruncated();
    // Keys inside nested values are ignored: in "extra": {"mode": "FM"} the inner key is at depth
    // 3 and does not set the record's mode. A cut key is treated as unknown.
    if (depth_ == 2) field_ = cut ? std::nullopt : fieldNamed(name);
    return true;
  }
  // Records completed before the error have already gone to take; returning false ends the parse,
  // and failure() then gives the reason.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure_ = catalogue::detail::jsonErrorReason(error);
    failureLine_ = in_.line();
    return false;
  }

  // Empty when the input was a list; else the line and the reason.
  std::string failure() const {
    if (failure_.empty()) return {};
    return "line " + std::to_string(failureLine_) + ": " + std::string(kNoList) + ": " + failure_;
  }

 private:
  bool deeper() {
    // A depth of exactly kMaxTransmitterDepth is still accepted. The count goes up first, so the
    // callbacks see the depth with the new container included.
    if (++depth_ <= kMaxTransmitterDepth) return true;
    failure_ = "nested deeper than " + std::to_string(kMaxTransmitterDepth) + " levels";
    failureLine_ = in_.line();
    return false;
  }

  bool notAList(std::string_view what) {
    failure_ = what;
    failureLine_ = in_.line();
    return false;
  }

  // The element still uses up a position, so in [{}, 5, {}] the last record is number 3. Parsing
  // continues afterwards.
  void notARecord(std::string_view what) {
    TransmitterItem item;
    item.position = ++position_;
    item.line = in_.line();
    item.error = "the record is " + std::string(what) + ", not an object";
    take_(std::move(item));
  }

  // A nested value in a record: none of the fields read can be one.
  void nestedInRecord(std::string_view what) {
    // Depth 3 is a container given directly as a field's value. Under a key the reader does not
    // use, field_ is empty and the whole nested value is passed over.
    if (depth_ == 3 && inRecord_ && field_) {
      const Field f = *field_;
      field_.reset();
      const auto index = static_cast<std::size_t>(f);
      if (record_.seen[index]) return record_.fail(std::string(fieldName(f)) + " given twice");
      record_.seen[index] = true;
      record_.fail(std::string(fieldName(f)) + " is " + std::string(what) + ", not " +
                   std::string(kindText(kindOf(f))));
    }
  }

  bool scalar(const Value& v) {
    // Asked before the depth is looked at, so each scalar takes its own answer, even one that is
    // then ignored.
    const bool cut = guard_.takeTruncated();
    if (depth_ == 0)
      return notAList(v.is == Value::Is::String ? "a JSON string" : "a JSON number or literal");
    if (depth_ == 1) {
      notARecord(v.is == Value::Is::String ? "a string"
                 : v.is == Value::Is::Null ? "null"
                                           : "a number or literal");
    } else if (depth_ == 2 && inRecord_ && field_) {
      record_.set(*field_, v, cut);
      field_.reset();
    }
    return true;
  }

  catalogue::detail::Input& in_;
  catalogue::detail::JsonInput& guard_;
  const std::function<void(TransmitterItem&&)>& take_;
  // The number of objects and arrays open at the moment.
  std::size_t depth_ = 0;
  std::size_t position_ = 0;
  bool inRecord_ = false;
  Record record_;
  // The field whose value is awaited; empty after a key the reader does not use.
  std::optional<Field> field_;
  // Doubles as the flag for failure: failure() takes an empty string to mean the input was a list.
  std::string failure_;
  std::size_t failureLine_ = 0;
};

}  // namespace

std::string_view transmitterTypeName(TransmitterType type) {
  switch (type) {
    case TransmitterType::Transmitter:
      return "Transmitter";
    case TransmitterType::Transceiver:
      return "Transceiver";
    case TransmitterType::Transponder:
      return "Transponder";
  }
  return {};
}

// The followed number wins whenever it is present, even if it is 0: norad_cat_id 99999 with
// norad_follow_id 25544 gives 25544. With neither, the result is empty.
std::optional<std::int64_t> Transmitter::followedSatellite() const {
  return noradFollowId ? noradFollowId : noradCatId;
}

// The status must match exactly, so "Active" does not count.
bool usable(const Transmitter& transmitter) {
  return transmitter.alive && transmitter.status == "active";
}

std::string TransmitterItem::label() const {
  std::string text = "transmitter " + std::to_string(position);
  if (!transmitter.uuid.empty()) text += " (" + transmitter.uuid + ")";
  return text;
}

// Chains the caller's buffer through Input, which supplies the line numbers, and JsonInput, which
// cuts long tokens, into the parser. An empty result means the list was read to its end; with any
// other, take may already have received records.
std::string readTransmitters(std::istream& in, const std::function<void(TransmitterItem&&)>& take) {
  std::streambuf* source = in.rdbuf();
  if (source == nullptr) return std::string(kNoList) + ": no input";
  catalogue::detail::Input input(source, {}, 0);
  // Longer strings and bare tokens than the longest value kept are cut (and reported by the
  // handler as too long): the one byte more tells them apart from one just at the limit.
  catalogue::detail::JsonInput guard(input, kMaxTransmitterText + 1);
  std::istream stream(&guard);
  TransmitterSax sax(input, guard, take);
  try {
    // The last argument makes the parse strict, so text after the closing bracket is an error.
    Json::sax_parse(stream, &sax, Json::input_format_t::json, true);
  } catch (const std::exception& e) {
    in.setstate(std::ios::badbit);
    return "line " + std::to_string(input.line()) + ": cannot read: " + catalogue::cleanName(e.what());
  }
  // Checked before sax.failure(), because a read that breaks off can also look to the parser like
  // unfinished JSON; the read error is the one to report.
  if (stream.bad()) {
    in.setstate(std::ios::badbit);
    return "line " + std::to_string(input.line()) + ": cannot read";
  }
  return sax.failure();
}

// Sorts each record in a fixed order: faulty ones are skipped, those not chosen are counted as
// unused, repeats are skipped, and the rest are kept. When error is set, the list still holds what
// was kept up to that point.
TransmitterList readTransmitterList(
    std::istream& in, const ListChoice& choice,
    const std::function<void(const TransmitterItem&, const std::string&)>& skip) {
  TransmitterList list;
  // Holds the uuids of kept records only. If a uuid comes first on an unusable record and then on
  // a usable one, the second is kept and not called a repeat.
  std::unordered_set<std::string> kept;
  list.error = readTransmitters(in, [&](TransmitterItem&& item) {
    if (!item.error.empty()) {
      ++list.skipped;
      skip(item, item.error);
      return;
    }
    const Transmitter& t = item.transmitter;
    // choice.all lifts only the usable test; wanted still applies. It is tested first because
    // calling an empty std::function throws.
    if ((!choice.all && !usable(t)) || (choice.wanted && !choice.wanted(t))) {
      ++list.unused;
      return;
    }
    // Records without a uuid cannot be compared, so they are never treated as repeats.
    if (!t.uuid.empty() && !kept.insert(t.uuid).second) {
      ++list.skipped;
      skip(item, "uuid " + t.uuid + " seen before");
      return;
    }
    list.transmitters.push_back(std::move(item.transmitter));
  });
  return list;
}

// The pointers lead into list.transmitters, so they hold only while the list lives and its vector
// is not changed. A transmitter with no satellite number matches none, because an empty optional
// equals no value.
std::vector<const Transmitter*> transmittersOf(const TransmitterList& list, std::int64_t satellite) {
  std::vector<const Transmitter*> out;
  for (const Transmitter& t : list.transmitters)
    if (t.followedSatellite() == satellite) out.push_back(&t);
  return out;
}

// Compares whole runs of letters and digits, ignoring case: "AFSK/FM" splits into "AFSK" and "FM",
// so "fm" is found but "FSK" is not. A word that itself contains a space or punctuation can match
// no run.
bool modeHasWord(std::string_view mode, std::string_view word) {
  if (word.empty()) return false;
  std::size_t i = 0;
  while (i < mode.size()) {
    while (i < mode.size() && !wordChar(mode[i])) ++i;
    const std::size_t start = i;
    while (i < mode.size() && wordChar(mode[i])) ++i;
    if (i > start && sameLetters(mode.substr(start, i - start), word)) return true;
  }
  return false;
}

bool transmitterMatches(const Transmitter& transmitter, std::string_view text) {
  // containsLetters finds an empty text everywhere, so without this an empty search would match
  // every transmitter.
  if (text.empty()) return false;
  // The uuid must match whole and in the same case, while the description and mode match on any
  // part, ignoring case.
  return transmitter.uuid == text || containsLetters(transmitter.description, text) ||
         containsLetters(transmitter.mode, text);
}

}  // namespace radio
