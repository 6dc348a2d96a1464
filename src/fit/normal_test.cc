#include "fit/normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace probit {
namespace {

struct ProbitCase {
  const char* name;
  Single r;
  Single n;
  Single naturalRate;
  Single iteration;
  double expected;
  double tolerance;  // 0: exact
};

// Expected deviates from the inverse normal in double precision
// (Φ⁻¹(0.975) = 1.959963985, Φ⁻¹(0.2) = -0.841621234, Φ⁻¹(1/9) =
// -1.220640349), plus 5.
const ProbitCase kProbitCases[] = {
    {"half responding", 5, 10, 0, 0, 5.0, 0},
    {"half of an odd count", 7, 14, 0, 3, 5.0, 0},
    {"none, starting pass", 0, 10, 0, 0, -100.0, 0},
    {"all, starting pass", 10, 10, 0, 0, 110.0, 0},
    {"none, later pass", 0, 10, 0, 2, -100.0, 0},
    {"at the rate, starting pass", 1, 10, 0.1_s, 0, -100.0, 0},
    {"at the rate, later pass", 1, 10, 0.1_s, 4, -100.0, 0},
    {"below the rate", 1, 10, 0.3_s, 1, -100.0, 0},
    {"all, starting pass, with a rate", 10, 10, 0.5_s, 0, 110.0, 0},
    {"0.975", 39, 40, 0, 0, 6.959963985, 2e-6},
    {"0.025", 1, 40, 0, 0, 3.040036015, 2e-6},
    {"0.2", 2, 10, 0, 0, 4.158378766, 2e-6},
    {"0.8", 8, 10, 0, 0, 5.841621234, 2e-6},
    {"0.2 corrected for 0.1", 2, 10, 0.1_s, 0, 3.779359651, 2e-6},
    {"0.01 of 100", 1, 100, 0, 0, 2.673652126, 4e-6},
    {"0.99 of 100", 99, 100, 0, 0, 7.326347874, 4e-6},
};

TEST(ProbitOfProportionTest, GivesTheProbitOrItsSentinel) {
  for (const ProbitCase& c : kProbitCases) {
    FitState fit;
    fit.naturalRate = c.naturalRate;
    fit.iteration = c.iteration;
    const double probit = probitOfProportion(c.r, c.n, fit).value();
    if (c.tolerance == 0) {
      EXPECT_EQ(probit, c.expected) << c.name;
    } else {
      EXPECT_NEAR(probit, c.expected, c.tolerance) << c.name;
    }
  }
}

TEST(ProbitOfProportionTest, IsSymmetricAboutFive) {
  FitState fit;
  for (int r = 1; r < 100; ++r) {
    const double low = probitOfProportion(r, 100, fit).value();
    const double high = probitOfProportion(100 - r, 100, fit).value();
    // Each side is rounded once to single precision near 5.
    EXPECT_NEAR(low - 5, 5 - high, 1e-6) << "r = " << r;
  }
}

struct NormalCase {
  Single z;
  double expected;
  double tolerance;  // 0: exact
};

// Values near the ends are quantised: e is held in single precision, so
// P = (1 ± e)/2 moves in steps of 2^-25 (2.98E-8) near 0 and reaches
// exactly 1 from about z = 5.35 on; then the clamp takes over.
const NormalCase kNormalCases[] = {
    {0, 0.5, 0},
    {1.96_s, 0.9750021, 1e-7},
    {-1.96_s, 0.0249979, 1e-7},
    {1, 0.8413447461, 1e-7},
    {-0.5_s, 0.3085375387, 1e-7},
    {5, 0.9999997, 1e-7},
    {-5, 10 * std::ldexp(1.0, -25), 0},  // about 2.98E-7, not clamped
    {5.4_s, static_cast<double>(0.999999f), 0},
    {-5.4_s, std::ldexp(1.0, -25), 0},  // about 2.98E-8, not clamped
    {-5.6_s, static_cast<double>(0.000001f), 0},
    {6, static_cast<double>(0.999999f), 0},    // tail range
    {-8, static_cast<double>(0.000001f), 0},   // tail range
    {20, static_cast<double>(0.999999f), 0},   // beyond 13.038 √2
    {-20, static_cast<double>(0.000001f), 0},  // beyond 13.038 √2
};

TEST(NormalProbabilityTest, GivesTheLowerTailProbability) {
  for (const NormalCase& c : kNormalCases) {
    const double p = normalProbability(c.z).value();
    if (c.tolerance == 0) {
      EXPECT_EQ(p, c.expected) << "z = " << c.z.value();
    } else {
      EXPECT_NEAR(p, c.expected, c.tolerance) << "z = " << c.z.value();
    }
  }
}

// Φ(z) in double precision, independent of the program's approximations.
double referencePhi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

TEST(NormalProbabilityTest, AgreesWithTheErrorFunctionOverAGrid) {
  // Steps of 1/64 cross all three ranges and both range thresholds.
  for (int i = -352; i <= 352; ++i) {
    const Single z = Single(Extended(i) / 64);
    const double p = normalProbability(z).value();
    const double reference = referencePhi(z.value());
    // Where the exact value lies between 0.000001 and 0.999999 the result
    // is within single-precision rounding of it; outside, it is one of the
    // quantised values between the exact value and the clamp.
    if (reference > 1e-6 && reference < 0.999999) {
      EXPECT_NEAR(p, reference, 1.2e-7) << "z = " << z.value();
    }
    EXPECT_GT(p, 0.0) << "z = " << z.value();
    EXPECT_LT(p, 1.0) << "z = " << z.value();
    if (z.value() < 0) {
      EXPECT_LE(p, 0.5) << "z = " << z.value();
    }
  }
}

TEST(NormalProbabilityTest, IsSymmetricInTheCentre) {
  // In the central and middle ranges P(z) + P(-z) = 1 up to the rounding
  // of each P.
  for (int i = 1; i <= 256; ++i) {
    const Single z = Single(Extended(i) / 64);
    const double sum =
        normalProbability(z).value() + normalProbability(-z).value();
    EXPECT_NEAR(sum, 1.0, 1.2e-7) << "z = " << z.value();
  }
}

// The double-precision evaluations must store exactly what the extended
// ones store (they were checked so on every single-precision argument);
// here on a spread of every 8192nd single and densely around the branch
// points of the error function (x = 0.46875, 4 and 13.038, z = x·√2) and
// the turn of the inverse normal at 0.5.
std::vector<float> spreadOfSingles(float from, float to) {
  std::vector<float> values;
  for (std::uint64_t w = 0; w < (1ULL << 32); w += 8191) {
    const auto bits = static_cast<std::uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f) && f > from && f < to) values.push_back(f);
  }
  return values;
}

void addAround(std::vector<float>& values, float centre, int count) {
  float below = centre;
  float above = centre;
  for (int i = 0; i < count; ++i) {
    values.push_back(below);
    values.push_back(above);
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
  }
}

bool sameBits(Single a, Single b) {
  const float x = a.value();
  const float y = b.value();
  return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST(CheckedDoubleEvaluation, NormalProbabilityStoresTheExtendedResult) {
  std::vector<float> zs = spreadOfSingles(-INFINITY, INFINITY);
  for (const float x : {0.46875f, 4.0f, 13.038f}) {
    addAround(zs, static_cast<float>(x * std::sqrt(2.0)), 2000);
    addAround(zs, static_cast<float>(-x * std::sqrt(2.0)), 2000);
  }
  addAround(zs, 0.0f, 2000);
  int differing = 0;
  for (const float z : zs) {
    const Single s = Single::fromFloat(z);
    if (!sameBits(normalProbability(s), normalProbabilityExtended(s)) &&
        ++differing <= 5) {
      ADD_FAILURE() << "z = " << z;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(CheckedDoubleEvaluation, NormalDensityStoresTheExtendedResult) {
  const Extended rootTwoPi = sqrt(2 * 3.1415927_s);
  std::vector<float> zs = spreadOfSingles(-INFINITY, INFINITY);
  addAround(zs, 0.0f, 2000);
  addAround(zs, 13.0f, 2000);  // where the density leaves the normal range
  int differing = 0;
  for (const float z : zs) {
    const Single s = Single::fromFloat(z);
    if (!sameBits(normalDensity(s, rootTwoPi),
                  normalDensityExtended(s, rootTwoPi)) &&
        ++differing <= 5) {
      ADD_FAILURE() << "z = " << z;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(CheckedDoubleEvaluation, UpperDeviateStoresTheExtendedResult) {
  std::vector<float> us = spreadOfSingles(0.0f, 0.5f);
  const std::size_t spread = us.size();
  // Near 0.5 the deviate nears 0 and its two terms cancel; there the
  // extended evaluation is often needed after all.
  addAround(us, std::nextafter(0.5f, 0.0f), 4000);
  int differing = 0;
  std::size_t decidedInSpread = 0;
  for (std::size_t i = 0; i < us.size(); ++i) {
    const float u = us[i];
    if (!(u > 0.0f && u < 0.5f)) continue;
    const Single s = Single::fromFloat(u);
    Single fast;
    if (!upperDeviateInDouble(s, fast)) continue;
    if (i < spread) ++decidedInSpread;
    if (!sameBits(fast, upperDeviate(s)) && ++differing <= 5) {
      ADD_FAILURE() << "u = " << u;
    }
  }
  EXPECT_EQ(differing, 0);
  // Elsewhere it decides nearly every case by itself.
  EXPECT_GT(decidedInSpread, spread * 999 / 1000);
}

}  // namespace
}  // namespace probit
