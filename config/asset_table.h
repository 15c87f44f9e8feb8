#pragma once
// The layout of the generated asset table (written at build time by the embed tool).

#include <cstddef>
#include <string_view>

namespace tarvolin::embedded {

struct Entry {
  std::string_view path;    // "/index.html", "/assets/index-….js"
  std::string_view packed;  // Brotli stream
  std::size_t unpacked_size;
};

extern const Entry kAssets[];
extern const std::size_t kAssetCount;
extern const std::string_view kIconPng;

}  // namespace tarvolin::embedded
