// The page's files, built into the program (skyweb/web, turned into byte arrays by embed.cmake):
// a request names one of these paths or nothing is served; no path ever reaches the file system.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace skyweb {

struct Asset {
  std::string_view path;         // as requested, "/app.js"
  std::string_view contentType;  // with its charset where it is text
  const unsigned char* data;
  std::size_t size;  // bytes
};

// Every file of the page; "/" is index.html.
std::span<const Asset> assets();

// The file of `path`, or nullptr.
const Asset* findAsset(std::string_view path);

}  // namespace skyweb
