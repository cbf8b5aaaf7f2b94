// OMM in JSON: an array of flat objects (or one object), values as numbers or as strings holding
// them. Read with nlohmann-json's SAX interface, so nothing but the set under way is held; the
// lexer's own buffer is bounded by cutting every string and bare token short (see JsonInput).
#include <nlohmann/json.hpp>

#include "catalogue/json_input.hpp"
#include "catalogue/omm.hpp"

namespace catalogue::detail {

namespace {

using Json = nlohmann::json;

// The text gives the limit as a number, while deeper() tests kMaxOmmDepth, so the two have to
// change together.
constexpr std::string_view kTooDeep = "nested deeper than 32 levels";
constexpr std::string_view kNoSets = "a JSON value that is no array or object of element sets";

// Follows the nesting by depth_ and collects one set at a time in values_: key() remembers which
// key is meant, scalar() stores its value, and end_object() hands the finished item to take_. A
// handler that returns false stops the parse; finish() then reports the reason left in failure_.
class JsonSets : public nlohmann::json_sax<Json> {
 public:
  JsonSets(Input& in, JsonInput& guard, const Take& take) : in_(in), guard_(guard), take_(take) {}

  bool null() override { return scalar(Kind::Null, {}); }
  bool boolean(bool) override { return scalar(Kind::Boolean, {}); }
  bool number_integer(number_integer_t value) override { return scalar(Kind::Number, std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Kind::Number, std::to_string(value));
  }
  // Uses the number as it was written rather than the converted double, so it is converted just
  // once, by itemOf, like a number given as a string.
  bool number_float(number_float_t, const string_t& text) override { return scalar(Kind::Number, text); }
  bool string(string_t& text) override { return scalar(Kind::String, text); }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    if (!deeper()) return false;
    // A set is the top object itself or an object directly inside the top array; any other object
    // is a value nested in something else.
    if (depth_ == 1 || (depth_ == 2 && topIsArray_)) {
      inSet_ = true;
      setDepth_ = depth_;
      values_ = OmmValues{};
      values_.line = in_.line();
      key_.reset();
    } else {
      valueInSet("an object");
    }
    return true;
  }
  bool end_object() override {
    // The depth test keeps a nested object's closing brace from ending the set around it.
    if (inSet_ && depth_ == setDepth_) {
      inSet_ = false;
      take_(itemOf(values_, Format::Json));
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!deeper()) return false;
    if (depth_ == 1) {
      topIsArray_ = true;
    } else if (depth_ == 2 && topIsArray_) {
      // The inner array becomes one unusable item; what it holds lies deeper than any set and is
      // passed over.
      notASet("an array");
    } else {
      valueInSet("an array");
    }
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    // The flag has to be taken for keys too, or a cut key would mark the value after it as cut. A
    // cut key is matched to nothing, as its full name is unknown.
    const bool cut = guard_.takeTruncated();
    if (inSet_ && depth_ == setDepth_) key_ = cut ? std::nullopt : keyNamed(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure_ = jsonErrorReason(error);
    return false;
  }

  // After the parse: the set a malformed document broke off, or the place it broke.
  void finish() {
    if (failure_.empty()) return;
    if (inSet_) {
      // Assigned directly and not through fail(), so the reason the parse ended replaces any
      // earlier problem of this set.
      values_.error = failure_;
      take_(itemOf(values_, Format::Json));
    } else {
      OmmValues v;
      v.line = in_.line();
      v.fail(failure_);
      take_(itemOf(v, Format::Json));
    }
  }

 private:
  enum class Kind { Null, Boolean, Number, String };

  bool deeper() {
    if (++depth_ <= kMaxOmmDepth) return true;
    failure_ = std::string(kTooDeep);
    return false;
  }

  void notASet(std::string_view what) {
    OmmValues v;
    v.line = in_.line();
    v.fail("an array element is " + std::string(what) + ", not an object");
    take_(itemOf(v, Format::Json));
  }

  // A nested value in a set: a key the reader uses cannot be one.
  void valueInSet(std::string_view what) {
    // deeper() has already counted the nested value, so one directly under a key of the set sits
    // at setDepth_ + 1. Anything further down is ignored.
    if (inSet_ && depth_ == setDepth_ + 1 && key_)
      values_.fail(std::string(keyName(*key_)) + " is " + std::string(what) + ", not a number or a string");
  }

  bool scalar(Kind kind, const std::string& text) {
    // Taken before any branch, also for values that are then ignored, so that the flag cannot
    // carry over to a later value.
    const bool cut = guard_.takeTruncated();
    if (depth_ == 0) {
      notASetTop();
    } else if (depth_ == 1 && topIsArray_) {
      notASet(kind == Kind::String ? "a string" : "a number or a literal");
    } else if (inSet_ && depth_ == setDepth_ && key_) {
      // A null stores nothing, so a required key then counts as missing. A bare number is refused
      // for a text key: "EPOCH": 2024 gives "EPOCH is a number, not a string".
      const std::string name(keyName(*key_));
      if (kind == Kind::Boolean)
        values_.fail(name + " is true or false, not a number or a string");
      else if (kind == Kind::Number && textKey(*key_))
        values_.fail(name + " is a number, not a string");
      else if (kind != Kind::Null)
        values_.set(*key_, text, cut || text.size() > kMaxOmmValue);
      key_.reset();
    }
    return true;
  }

  void notASetTop() {
    OmmValues v;
    v.line = in_.line();
    v.fail(std::string(kNoSets));
    take_(itemOf(v, Format::Json));
  }

  Input& in_;
  JsonInput& guard_;
  const Take& take_;
  std::size_t depth_ = 0;
  bool topIsArray_ = false;
  bool inSet_ = false;
  std::size_t setDepth_ = 0;
  OmmValues values_;
  std::optional<Key> key_;
  std::string failure_;
};

}  // namespace

std::string jsonErrorReason(const nlohmann::detail::exception& error) {
  constexpr std::size_t kReasonLength = 160;
  std::string_view text = error.what();
  if (const std::size_t name = text.find("] "); !text.empty() && text.front() == '[' && name != text.npos)
    text.remove_prefix(name + 2);
  const std::size_t column = text.find("column ");
  const std::size_t colon = column == std::string_view::npos ? column : text.find(": ", column);
  if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
  std::string reason = "JSON: " + cleanName(text.substr(0, kReasonLength));
  if (text.size() > kReasonLength) reason += "...";
  return reason;
}

void readJson(Input& in, const Take& take) {
  // One byte more than a value may have, so that a value one byte too long still arrives with a
  // size that scalar() can tell from one of exactly the allowed length.
  JsonInput guard(in, kMaxOmmValue + 1);
  std::istream stream(&guard);
  JsonSets sets(in, guard, take);
  // The last argument makes the parser strict: text after the end of the document is an error. The
  // returned flag is not needed, because the handlers leave the reason in failure_ for finish().
  Json::sax_parse(stream, &sets, Json::input_format_t::json, true);
  sets.finish();
}

}  // namespace catalogue::detail
