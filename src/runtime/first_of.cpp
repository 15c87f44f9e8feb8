/*
 * Gives first_of a per-thread coin from a minstd_rand engine seeded once per thread with
 * random_bytes.
 */
#include "runtime/first_of.h"

#include <cstdint>
#include <random>

#include "platform/random.h"

namespace tarvolin {

bool coin_flip() {
  thread_local std::minstd_rand engine = [] {
    std::uint32_t seed = 0;
    random_bytes({reinterpret_cast<std::uint8_t*>(&seed), sizeof seed});
    return std::minstd_rand(seed);
  }();
  return (engine() & 1) != 0;
}

}  // namespace tarvolin
