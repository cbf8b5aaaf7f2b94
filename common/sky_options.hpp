// The observer's own sky on the command line, one parser for every program that searches passes:
//
//   [--horizon FILE] [--refraction [--pressure HPA] [--temperature C]]
//
// A program names these to its command-line splitter (kSkyValueOptions as options with a value,
// kOptRefraction as a flag) and gives what it was given to parseSkyOptions; loadHorizon reads the
// file before any work. The forms, ranges and messages are the same in every program.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "search/horizon.hpp"
#include "search/search.hpp"

namespace common {

inline constexpr std::string_view kOptHorizon = "--horizon";
inline constexpr std::string_view kOptRefraction = "--refraction";
inline constexpr std::string_view kOptPressure = "--pressure";
inline constexpr std::string_view kOptTemperature = "--temperature";

inline constexpr std::string_view kSkyValueOptions[] = {kOptHorizon, kOptPressure, kOptTemperature};

struct SkyOptions {
  std::string horizonFile;                      // empty: no horizon
  std::optional<search::Atmosphere> refraction;  // --refraction with its air; nothing: none
};

// The sky's options among `values` (option name with its dashes -> value) and `flags` (the flags
// given); other options are ignored. The error is one line naming the option.
satellite::Result<SkyOptions> parseSkyOptions(const std::map<std::string, std::string>& values,
                                              const std::set<std::string>& flags);

// The horizon of `file` (nothing for an empty name); the error is the reader's one line
// ("FILE:LINE: ..." or "cannot read FILE: ...").
satellite::Result<std::shared_ptr<const search::Horizon>> loadHorizon(const std::string& file);

}  // namespace common
