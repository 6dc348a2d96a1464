// Holds each double-precision evaluation of the normal routines against the
// extended-precision one on every single-precision argument (all 2^32 bit
// patterns that are finite numbers), on all cores. Run by `make
// verify-exhaustive` after any change to those routines or to the number
// model; takes a few minutes. Prints each argument whose stored results
// differ and exits with status 1 if there is one.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fit/normal.h"

namespace probit {
namespace {

std::atomic<long> differing{0};

bool same(Single a, Single b) {
  const float x = a.value();
  const float y = b.value();
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// The stored result, or the fatal error's message.
struct Outcome {
  Single value;
  std::string error;
};

Outcome outcomeOf(const std::function<Single()>& evaluate) {
  try {
    return {evaluate(), ""};
  } catch (const FatalError& e) {
    return {Single(), e.message()};
  }
}

void report(const char* what, float argument) {
  if (differing++ < 20) std::printf("%s differs at %.9g\n", what, argument);
}

void checkRange(unsigned first, unsigned stride) {
  const Extended rootTwoPi = sqrt(2 * 3.1415927_s);
  for (std::uint64_t w = first; w < (1ULL << 32); w += stride) {
    const auto bits = static_cast<std::uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    const Single s = Single::fromFloat(f);

    const Outcome p = outcomeOf([&] { return normalProbability(s); });
    const Outcome pe = outcomeOf([&] { return normalProbabilityExtended(s); });
    if (p.error != pe.error || !same(p.value, pe.value)) {
      report("normalProbability", f);
    }
    const Outcome d = outcomeOf([&] { return normalDensity(s, rootTwoPi); });
    const Outcome de =
        outcomeOf([&] { return normalDensityExtended(s, rootTwoPi); });
    if (d.error != de.error || !same(d.value, de.value)) {
      report("normalDensity", f);
    }
    if (f > 0.0f && f < 0.5f) {
      Single fast;
      if (upperDeviateInDouble(s, fast) && !same(fast, upperDeviate(s))) {
        report("upperDeviate", f);
      }
    }
  }
}

}  // namespace
}  // namespace probit

int main() {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(probit::checkRange, t, threads);
  }
  for (std::thread& worker : workers) worker.join();
  const long count = probit::differing.load();
  std::printf("%ld arguments differ\n", count);
  return count == 0 ? 0 : 1;
}
