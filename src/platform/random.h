#pragma once
// Bytes from the operating system's random source, and the random UUIDs built from them.
// A failing random source is a broken platform: the process stops.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvolin {

void random_bytes(std::span<std::uint8_t> out);
// `count` random bytes as lower-case hex, two characters each.
std::string random_hex(std::size_t count);
// A version-4 UUID in its canonical 36-character lower-case form with hyphens.
std::string random_uuid_v4();

}  // namespace tarvolin
