#pragma once
// Bytes from the operating system's random source, and the random UUIDs built from them.
// A failing random source is a broken platform: the process stops.

#include <cstdint>
#include <span>
#include <string>

namespace tarvolin {

void random_bytes(std::span<std::uint8_t> out);
// A version-4 UUID in its canonical 36-character lower-case form with hyphens.
std::string random_uuid_v4();

}  // namespace tarvolin
