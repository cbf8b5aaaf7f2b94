/*
 * Turns passes into table text. passColumns gives the headers and passCells the matching cells of
 * one pass; formatTable lays out such rows, measuring all of them before it writes the first.
 * Headers and cells must be given the same TimeStamps, or the zone named above a time would not be
 * the one it is written in.
 */
#include "common/passes.hpp"

#include <algorithm>
#include <cstdio>

#include "common/fixed3.hpp"
#include "common/lookfile.hpp"

namespace passes {

namespace {
constexpr std::string_view kColumnGap = "  ";
constexpr std::size_t kTimeWidth = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kAngleWidth = 7;  // "359.999", "-90.000"
constexpr std::size_t kDurationWidth = 9;
}  // namespace

// 3725 seconds give 1:02:05: one hour, then 125 left for 2 minutes and 5 seconds. Needs zero or
// more, as a negative remainder would put a sign inside the fields.
std::string formatDuration(Seconds seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string formatAngle(double degrees) {
  constexpr std::string_view kNegativeZero = "-0.000";
  std::string text = common::fixed3(degrees);
  // Tested after rounding, so only a value whose digits are all zero loses its sign; -0.0006 reads
  // -0.001 and keeps it.
  if (text == kNegativeZero) text.erase(0, 1);
  return text;
}

std::string formatTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    widths[c] = std::max(columns[c].minWidth, columns[c].header.size());
    for (const auto& row : rows) {
      if (c < row.size()) widths[c] = std::max(widths[c], row[c].size());
    }
  }
  std::string table;
  const auto appendRow = [&](auto cell) {
    std::string line;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& text = cell(c);
      // Cannot wrap below zero, since the widths were taken over these same headers and cells.
      const std::string padding(widths[c] - text.size(), ' ');
      if (c > 0) line += kColumnGap;
      line += columns[c].rightAligned ? padding + text : text + padding;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  };
  appendRow([&](std::size_t c) -> const std::string& { return columns[c].header; });
  // Declared outside the loop because the lambda returns a reference to it.
  const std::string empty;
  for (const auto& row : rows) {
    appendRow([&](std::size_t c) -> const std::string& { return c < row.size() ? row[c] : empty; });
  }
  return table;
}

std::vector<TableColumn> passColumns(const common::TimeStamps& stamps) {
  // The zone can outgrow the minimum width: "Acquisition (UTC)" has 17 characters and is padded to
  // 19, "Acquisition (Europe/Paris)" has 26 and widens the column.
  const std::string zone = " (" + stamps.zoneName() + ")";
  return {
      {"Acquisition" + zone, false, kTimeWidth},
      {"Az", true, kAngleWidth},
      {"Culmination" + zone, false, kTimeWidth},
      {"Az", true, kAngleWidth},
      {"Max El", true, kAngleWidth},
      {"Loss" + zone, false, kTimeWidth},
      {"Az", true, kAngleWidth},
      {"Duration", true, kDurationWidth},
  };
}

// The order must follow passColumns, as formatTable pairs cells with headers by position alone.
std::vector<std::string> passCells(const PassEvents& pass, const common::TimeStamps& stamps) {
  return {stamps.format(pass.acquisition.time), formatAngle(pass.acquisition.azimuth),
          stamps.format(pass.culmination.time), formatAngle(pass.culmination.azimuth),
          formatAngle(pass.culmination.elevation), stamps.format(pass.loss.time),
          formatAngle(pass.loss.azimuth),          formatDuration(pass.loss.time - pass.acquisition.time)};
}

}  // namespace passes
