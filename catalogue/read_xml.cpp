// OMM in XML: an `omm` root, or an `ndm` root holding several `omm` elements, each with the
// standard's nesting (header, body, segment, metadata, data with meanElements and tleParameters).
// Leaf elements are matched by their local name wherever they stand in an `omm`; namespaces and
// attributes are not looked at. Read with expat, fed a chunk at a time.
#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include "catalogue/omm.hpp"

namespace catalogue::detail {

namespace {

constexpr std::size_t kChunk = 16384;

// Longest markup construct (a tag, comment, processing instruction, CDATA section or declaration)
// fed to expat, which holds a construct whole before it reports it; character data between tags
// is reported a piece at a time and needs no bound here.
constexpr std::size_t kMaxMarkup = 65536;

constexpr std::string_view kTooDeep = "nested deeper than 32 levels";
constexpr std::string_view kDoctype = "a document type declaration is not read";
constexpr std::string_view kMarkupTooLong = "markup longer than 65536 bytes";

std::string_view localName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Follows the markup in the bytes fed to expat and measures each construct's length.
class MarkupLength {
 public:
  // False when `c` makes the construct under way longer than kMaxMarkup.
  bool next(char c) {
    switch (state_) {
      case State::Text:
        if (c == '<') {
          state_ = State::Open;
          length_ = 1;
          opening_.clear();
        }
        return true;
      case State::Open:
        opening_.push_back(c);
        if (opening_ == "?") {
          state_ = State::Instruction;
        } else if (opening_[0] != '!') {
          state_ = State::Tag;
          return tag(c);
        } else if (opening_ == "!--") {
          state_ = State::Comment;
        } else if (opening_ == "![CDATA[") {
          state_ = State::Cdata;
        } else if (std::string_view("!--").substr(0, opening_.size()) != opening_ &&
                   std::string_view("![CDATA[").substr(0, opening_.size()) != opening_) {
          state_ = State::Tag;
          return tag(c);
        }
        return grow();
      case State::Tag:
        return tag(c);
      case State::Comment:
        return ending(c, "-->");
      case State::Cdata:
        return ending(c, "]]>");
      case State::Instruction:
        return ending(c, "?>");
    }
    return true;
  }

 private:
  enum class State { Text, Open, Tag, Comment, Cdata, Instruction };

  bool grow() { return ++length_ <= kMaxMarkup; }
  bool tag(char c) {
    if (quote_ == 0 && (c == '"' || c == '\'')) {
      quote_ = c;
    } else if (c == quote_) {
      quote_ = 0;
    } else if (quote_ == 0 && c == '>') {
      state_ = State::Text;
      return true;
    }
    return grow();
  }
  bool ending(char c, std::string_view end) {
    tail_ = (tail_ + c);
    if (tail_.size() > end.size()) tail_.erase(0, tail_.size() - end.size());
    if (tail_ == end) {
      state_ = State::Text;
      tail_.clear();
      return true;
    }
    return grow();
  }

  State state_ = State::Text;
  std::size_t length_ = 0;
  std::string opening_;
  std::string tail_;
  char quote_ = 0;
};

struct XmlSets {
  XML_Parser parser = nullptr;
  std::size_t linesBefore = 0;
  const Take* take = nullptr;
  std::size_t depth = 0;
  bool ndm = false;
  bool inSet = false;
  std::size_t setDepth = 0;
  OmmValues values;
  std::optional<Key> key;  // the leaf element under way
  std::size_t keyDepth = 0;
  std::string text;
  bool textTooLong = false;
  std::string failure;

  std::size_t line() const {
    return linesBefore + static_cast<std::size_t>(XML_GetCurrentLineNumber(parser));
  }

  void stop(std::string_view reason) {
    if (failure.empty()) failure = std::string(reason);
    XML_StopParser(parser, XML_FALSE);
  }

  void begin(const char* rawName) {
    ++depth;
    if (depth > kMaxOmmDepth) return stop(kTooDeep);
    const std::string_view name = localName(rawName);
    if (depth == 1) {
      if (name == "ndm") {
        ndm = true;
        return;
      }
      if (name != "omm")
        return stop("the root element is " + cleanName(name.substr(0, 40)) + ", not omm or ndm");
    }
    if (name == "omm" && (depth == 1 || (depth == 2 && ndm))) {
      inSet = true;
      setDepth = depth;
      values = OmmValues{};
      values.line = line();
      key.reset();
      return;
    }
    if (!inSet) return;
    if (key) {
      values.fail(std::string(keyName(*key)) + " holds elements");
      key.reset();
      return;
    }
    key = keyNamed(name);
    keyDepth = depth;
    text.clear();
    textTooLong = false;
  }

  void end() {
    if (key && depth == keyDepth) {
      values.set(*key, text, textTooLong);
      key.reset();
    }
    if (inSet && depth == setDepth) {
      inSet = false;
      (*take)(itemOf(values, Format::Xml));
    }
    --depth;
  }

  void characters(const char* data, int length) {
    if (!key) return;
    const std::size_t room = kMaxOmmValue - std::min(kMaxOmmValue, text.size());
    const std::size_t size = static_cast<std::size_t>(length);
    text.append(data, std::min(room, size));
    if (size > room) textTooLong = true;
  }

  // After the parse: the set a malformed document broke off, or the place it broke.
  void finish() {
    if (failure.empty()) return;
    if (inSet) {
      values.error = failure;
      (*take)(itemOf(values, Format::Xml));
    } else {
      OmmValues v;
      v.line = line();
      v.fail(failure);
      (*take)(itemOf(v, Format::Xml));
    }
  }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  static_cast<XmlSets*>(data)->begin(name);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  static_cast<XmlSets*>(data)->end();
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
  static_cast<XmlSets*>(data)->characters(text, length);
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlSets*>(data)->stop(kDoctype);
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

void readXml(Input& in, const Take& take) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  XmlSets sets;
  sets.parser = parser.get();
  sets.linesBefore = in.linesBefore();
  sets.take = &take;
  XML_SetUserData(parser.get(), &sets);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onCharacters);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  MarkupLength markup;
  char chunk[kChunk];
  while (true) {
    const std::size_t got = static_cast<std::size_t>(in.sgetn(chunk, static_cast<std::streamsize>(kChunk)));
    std::size_t fed = got;
    bool tooLong = false;
    for (std::size_t i = 0; i < got; ++i) {
      if (!markup.next(chunk[i])) {
        fed = i;
        tooLong = true;
        break;
      }
    }
    const bool last = got == 0;
    if (XML_Parse(parser.get(), chunk, static_cast<int>(fed), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      if (sets.failure.empty())
        sets.failure = std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get()));
      break;
    }
    if (!sets.failure.empty()) break;
    if (tooLong) {
      sets.failure = std::string(kMarkupTooLong);
      break;
    }
    if (last) break;
  }
  sets.finish();
}

}  // namespace catalogue::detail
