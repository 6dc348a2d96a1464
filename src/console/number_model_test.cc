#include "console/number_model.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <cmath>
#include <limits>
#include <string>

namespace probit {
namespace {

static_assert(LDBL_MANT_DIG == 64,
              "expressions are evaluated with a 64-bit significand");

std::string fatalMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.message();
  }
  return "";
}

TEST(NumberModel, ExpressionsAreEvaluatedInExtendedPrecision) {
  // In float arithmetic 1 + 2^24 rounds back to 2^24, and the difference is
  // 0; evaluated in extended precision and stored once, it is exactly 1.
  const Single one = 1;
  const Single big = 16777216;
  const Single stored = (one + big) - big;
  EXPECT_EQ(stored.value(), 1.0f);

  // Storing a sum rounds it: 1 + 2^-30 is 1 in single precision, although
  // an unstored comparison still sees the difference.
  const Single tiny = Single(Extended::of(ldexpl(1.0L, -30)));
  const Single sum = one + tiny;
  EXPECT_EQ(sum.value(), 1.0f);
  EXPECT_TRUE(one + tiny > one);
  EXPECT_FALSE(sum > one);
}

TEST(NumberModel, StoringRoundsToNearestSingle) {
  const Single third = Extended(1) / 3;
  EXPECT_EQ(third.value(), 1.0f / 3.0f);
  Single s = 10;
  s += Extended(1) / 4;
  EXPECT_EQ(s.value(), 10.25f);
}

TEST(NumberModel, ConstantsAreTheNearestValuesOfTheirPrecision) {
  EXPECT_EQ((0.2_s).value(), 0.2f);
  EXPECT_EQ((3.1415927_s).value(), 3.1415927f);
  EXPECT_EQ((2.3025851_d).value(), static_cast<long double>(2.3025851));
  EXPECT_EQ((0.000001_s).value(), 9.99999997e-7f);
}

TEST(NumberModel, FatalErrorsOfArithmetic) {
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {"store beyond float range",
       [] { Single s = Extended::of(1e39L); (void)s; }, "Overflow"},
      {"store of infinity",
       [] { Single s = Extended::of(std::numeric_limits<long double>::infinity()); (void)s; },
       "Overflow"},
      {"division by zero", [] { (void)(Extended(1) / Single()); },
       "Division by zero"},
      {"square root of a negative", [] { (void)sqrt(Extended(-1)); },
       "Illegal function call"},
      {"logarithm of zero", [] { (void)ln(Single()); },
       "Illegal function call"},
      {"logarithm of a negative", [] { (void)ln(Extended(-2)); },
       "Illegal function call"},
      {"index beyond the int range",
       [] { (void)roundIndex(Extended::of(1e12L)); }, "Overflow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatalMessage(c.action), c.message) << c.name;
  }
  // The largest single-precision value itself stores without complaint.
  EXPECT_EQ(fatalMessage([] {
              Single s = Extended::of(static_cast<long double>(FLT_MAX));
              (void)s;
            }),
            "");
}

TEST(NumberModel, IndicesRoundHalfToEven) {
  struct Case {
    long double value;
    int index;
  };
  const Case cases[] = {{2.5L, 2}, {3.5L, 4}, {1.5L, 2}, {0.5L, 0},
                        {2.4999L, 2}, {2.5001L, 3}, {-2.5L, -2}, {-3.5L, -4},
                        {38.0L, 38}};
  for (const Case& c : cases) {
    EXPECT_EQ(roundIndex(Extended::of(c.value)), c.index) << c.value;
  }
}

}  // namespace
}  // namespace probit

namespace probit {
namespace {

TEST(NumberModel, PowersOfTenRoundAsTheExactPowerDoes) {
  // Against the library's general power function, stored the same way, over
  // the exponents an LC/EC table meets (log concentrations from -12 to 38).
  for (int i = -1200; i <= 3850; ++i) {
    const Single m = Extended(i) / 100;
    const float expected =
        static_cast<float>(powl(10.0L, static_cast<long double>(m.value())));
    const Single stored = powerOfTen(m);
    EXPECT_EQ(stored.value(), expected) << "10^" << m.value();
  }
  // Beyond the single range the extended value is still there to lay out.
  EXPECT_GT(powerOfTen(Extended(50)).value(), 9.99e49L);
}

}  // namespace
}  // namespace probit
