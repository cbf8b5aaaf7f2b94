// The line-based OMM encodings: CSV (a header row, then one element set a row; RFC 4180) and KVN
// (`KEYWORD = value` lines, one message from each CCSDS_OMM_VERS line to the next).
#include <vector>

#include "catalogue/omm.hpp"

namespace catalogue::detail {

namespace {

// Bytes are held as int until they have been compared with this, since a char of 0xFF could not be
// told from the end.
constexpr int kEnd = std::char_traits<char>::eof();

// Most fields of a CSV record kept; more make the record unusable.
constexpr std::size_t kMaxCsvFields = 1024;

// Longest KVN line kept (bytes, line end excluded).
constexpr std::size_t kMaxKvnLine = kMaxOmmValue + 128;

constexpr std::string_view kNoHeader =
    "no CSV header naming the OMM columns (OBJECT_NAME,...,EPOCH,...,NORAD_CAT_ID,...)";
constexpr std::string_view kVersionKey = "CCSDS_OMM_VERS";
constexpr std::string_view kCommentKey = "COMMENT";

std::string_view trimmed(std::string_view text) {
  // '\r' is included because readKvn splits at '\n' alone, which leaves the '\r' of a "\r\n" at
  // the end of the line.
  constexpr std::string_view kWhite = " \t\r";
  const std::size_t begin = text.find_first_not_of(kWhite);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kWhite) - begin + 1);
}

// A line of commas is not blank, since it has several fields. A cut field is not blank either:
// what was dropped from it may have held text.
bool blankRecord(const CsvRecord& record) {
  return record.fields.size() == 1 && trimmed(record.fields[0]).empty() && !record.cut[0];
}

}  // namespace

// The first record that is not blank is the header and fixes which column holds which key; each
// later one becomes an item, usable or not.
void readCsv(Input& in, const Take& take) {
  CsvRecord record;
  std::vector<std::optional<Key>> columns;
  bool header = false;
  // The line is noted before each read because a quoted field can spread a record over several
  // lines, and the item should name the first.
  for (std::size_t line = in.line(); nextCsvRecord(in, record, kMaxOmmValue, kMaxCsvFields); line = in.line()) {
    if (blankRecord(record)) continue;
    if (!header) {
      header = true;
      // Unknown columns are kept as empty entries, so that an index into `columns` is also the
      // index into a row's fields.
      for (const std::string& f : record.fields) columns.push_back(keyNamed(trimmed(f)));
      bool epoch = false;
      bool number = false;
      for (const std::optional<Key>& k : columns) {
        epoch = epoch || k == Key::Epoch;
        number = number || k == Key::NoradCatId;
      }
      if (!epoch || !number) {
        OmmValues v;
        v.line = line;
        v.fail(std::string(kNoHeader));
        take(itemOf(v, Format::Csv));
        // Without these two columns no row could become a set, so one item says so and the rest is
        // left unread.
        return;
      }
      continue;
    }
    OmmValues v;
    v.line = line;
    // Comes before the values, so that a malformed record is the reason given and not an odd value
    // that results from it.
    if (!record.error.empty()) v.fail(record.error);
    // A short row leaves its last keys unset, which itemOf reports if one is required; fields
    // beyond the header are ignored.
    for (std::size_t i = 0; i < columns.size() && i < record.fields.size(); ++i)
      if (columns[i]) v.set(*columns[i], record.fields[i], record.cut[i]);
    take(itemOf(v, Format::Csv));
  }
}

void readKvn(Input& in, const Take& take) {
  OmmValues message;
  bool open = false;  // a message is under way
  auto finish = [&] {
    if (open) take(itemOf(message, Format::Kvn));
    open = false;
  };
  std::string line;
  while (true) {
    const std::size_t number = in.line();
    line.clear();
    bool tooLong = false;
    bool any = false;
    int c = in.sbumpc();
    // Reads on to the line end even when nothing more is kept, so that the rest of a long line is
    // not taken for a new one.
    for (; c != kEnd && c != '\n'; c = in.sbumpc()) {
      any = true;
      if (line.size() < kMaxKvnLine)
        line.push_back(static_cast<char>(c));
      else
        tooLong = true;
    }
    // A last line without a line end still counts, and an empty line stops at '\n', so only the
    // true end leaves the loop.
    if (!any && c == kEnd) break;
    const std::string_view text = trimmed(line);
    if (text.empty() && !tooLong) continue;
    // The word must stand alone: "COMMENT text" is skipped, but "COMMENTS = x" goes on as a
    // keyword line.
    if (text.substr(0, kCommentKey.size()) == kCommentKey &&
        (text.size() == kCommentKey.size() || text[kCommentKey.size()] == ' ' ||
         text[kCommentKey.size()] == '\t'))
      continue;
    // Without a '=' this is npos and the key is the whole text, so a bare CCSDS_OMM_VERS also
    // starts a message.
    const std::size_t equals = text.find('=');
    const std::string_view key = trimmed(text.substr(0, equals));
    if (key == kVersionKey && !tooLong) {
      finish();
      message = OmmValues{};
      message.line = number;
      open = true;
      continue;
    }
    if (!open) {
      // Text before the first message: one unusable item for it, up to the next message.
      message = OmmValues{};
      message.line = number;
      open = true;
      message.fail("no CCSDS_OMM_VERS line before line " + std::to_string(number));
    }
    // The line is not used even in part, but the message stays open, so its other keys are still
    // collected and can identify the item.
    if (tooLong) {
      message.fail("line " + std::to_string(number) + " longer than " + std::to_string(kMaxKvnLine) +
                   " bytes");
      continue;
    }
    if (equals == std::string_view::npos) {
      message.fail("line " + std::to_string(number) + " is no KEYWORD = value line");
      continue;
    }
    const std::optional<Key> k = keyNamed(key);
    if (!k) continue;
    std::string_view value = trimmed(text.substr(equals + 1));
    // A unit in brackets after a number: "15.49203550 [rev/day]" (names may hold brackets).
    if (!textKey(*k) && !value.empty() && value.back() == ']') {
      const std::size_t bracket = value.rfind('[');
      if (bracket != std::string_view::npos) value = trimmed(value.substr(0, bracket));
    }
    message.set(*k, value, value.size() > kMaxOmmValue);
  }
  // No version line follows the last message, so it is handed over here.
  finish();
}

}  // namespace catalogue::detail

namespace catalogue {

// Reads one record into `record`, replacing what it held, and returns false only when there was no
// byte left. Problems go into record.error while reading continues to the record's end, so the
// next call starts at a new record.
bool nextCsvRecord(std::streambuf& in, CsvRecord& record, std::size_t maxFieldBytes, std::size_t maxFields) {
  constexpr int kEnd = std::char_traits<char>::eof();
  // There is a field from the start, and `cut` grows in step with `fields`, so back() is valid on
  // both at any time.
  record.fields.assign(1, std::string());
  record.cut.assign(1, false);
  record.lineEnds = 0;
  record.error.clear();
  enum class State { FieldStart, Unquoted, Quoted, AfterQuote } state = State::FieldStart;
  bool any = false;
  auto append = [&](char c) {
    if (record.fields.back().size() < maxFieldBytes)
      record.fields.back().push_back(c);
    else
      record.cut.back() = true;
  };
  for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
    any = true;
    const char ch = static_cast<char>(c);
    if (state == State::Quoted) {
      if (ch != '"') {
        // Counts only line ends inside quotes; the one that closes the record is not included.
        if (ch == '\n') ++record.lineEnds;
        append(ch);
      } else if (in.sgetc() == '"') {
        // A doubled quote stands for one: "a""b" yields a"b. Peeking first leaves any other byte
        // for the next round, where it is judged as text after the quote.
        in.sbumpc();
        append('"');
      } else {
        state = State::AfterQuote;
      }
      continue;
    }
    // Drops the '\r' of a "\r\n"; a '\r' on its own is kept as part of the field.
    if (ch == '\r' && in.sgetc() == '\n') continue;
    if (ch == '\n') return true;
    if (ch == ',') {
      // Past the limit no field is added and further text goes to the last one, which has its own
      // byte limit, so the record's size stays bounded.
      if (record.fields.size() < maxFields) {
        record.fields.emplace_back();
        record.cut.push_back(false);
      } else if (record.error.empty()) {
        record.error = "more than " + std::to_string(maxFields) + " fields";
      }
      state = State::FieldStart;
      continue;
    }
    // A quote opens a quoted field only as its first byte; in ab"c it is ordinary text.
    if (state == State::FieldStart && ch == '"') {
      state = State::Quoted;
      continue;
    }
    if (state == State::AfterQuote && record.error.empty())
      record.error = "text after the closing quote of field " + std::to_string(record.fields.size());
    // After the error the text still joins the field, so "ab"c is kept as abc.
    state = State::Unquoted;
    append(ch);
  }
  if (state == State::Quoted && record.error.empty()) record.error = "quoted field not closed at the end";
  // True for a last record without a line end, false for an empty rest.
  return any;
}

}  // namespace catalogue
