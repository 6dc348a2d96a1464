#include "fit/normal.h"

#include <array>

namespace probit {

namespace {

// The rational approximation of the inverse normal: numerator p_k and
// denominator q_k, k = 0 to 4.
const std::array<Single, 5> kInverseP = {-0.322232431088_s, -1.0_s,
                                         -0.342242088547_s, -0.0204231210245_s,
                                         -0.453642210148E-4_s};
const std::array<Single, 5> kInverseQ = {0.0993484626060_s, 0.588581570495_s,
                                         0.531103462366_s, 0.103537752850_s,
                                         0.38560700634E-2_s};

// The error function below 0.46875, in powers of x².
const std::array<Single, 4> kCentralA = {
    242.66795523053175_s, 21.979261618294152_s, 6.9963834886191355_s,
    -0.035609843701815385_s};
const std::array<Single, 4> kCentralB = {
    215.05887586986120_s, 91.164905404514901_s, 15.082797630407787_s, 1.0_s};

// The complementary error function from 0.46875 to 4, in powers of x.
const std::array<Single, 8> kMiddleC = {
    300.4592610201616_s,  451.9189537118729_s,    339.3208167343437_s,
    152.9892850469404_s,  43.16222722205674_s,    7.211758250883094_s,
    0.5641955174789740_s, -1.368648573827167E-7_s};
const std::array<Single, 8> kMiddleD = {
    300.4592609569833_s, 790.9509253278980_s,
    931.3540948506096_s, 638.9802644656312_s,
    277.5854447439876_s, 77.00015293522947_s,
    12.78272731962942_s, 1.0_s};

// The complementary error function above 4, in powers of 1/x².
const std::array<Single, 5> kTailE = {
    -2.99610707703542174E-3_s, -4.94730910623250734E-2_s,
    -2.26956593539686930E-1_s, -2.78661308609647788E-1_s,
    -2.23192459734184686E-2_s};
const std::array<Single, 5> kTailG = {
    1.06209230528467918E-2_s, 1.91308926107829841E-1_s, 1.05167510706793207_s,
    1.98733201817135256_s, 1.0_s};

// A rational function of `variable`: the numerator starts at num[0] and the
// denominator at den[0]; term j adds num[j]·variable^(j·step) and
// den[j]·variable^(j·step). Each power and each partial sum is stored, so the
// two sums come out exactly as the single-precision evaluation gives them.
struct RationalSums {
  Single numerator;
  Single denominator;
};

template <std::size_t kSize>
RationalSums rationalSums(Single variable, int step,
                          const std::array<Single, kSize>& num,
                          const std::array<Single, kSize>& den) {
  RationalSums sums{num[0], den[0]};
  // The power is formed by repeated multiplication in extended precision and
  // only then stored: with a 64-bit significand the product of a few factors
  // rounds to the same single-precision value as the exact power, at a small
  // part of the cost of a general power function.
  Extended raised = 1;
  for (std::size_t j = 1; j < kSize; ++j) {
    for (int i = 0; i < step; ++i) raised = raised * variable;
    const Single term = raised;
    sums.numerator += num[j] * term;
    sums.denominator += den[j] * term;
  }
  return sums;
}

}  // namespace

Single probitOfProportion(Single r, Single n, const FitState& fit) {
  const Single c = fit.naturalRate;
  const Single p = r / n;

  Single deviate;
  if (fit.iteration == 0 && r == 0) {
    deviate = -105;
  } else if (fit.iteration == 0 && r == n) {
    deviate = 105;
  } else if (p <= c) {
    deviate = -105;
  } else {
    const Single corrected = (p - c) / (1 - c);
    Single u = corrected;
    if (corrected > 0.5_s) u = 1 - corrected;
    if (u == 0.5_s) {
      deviate = 0;
    } else {
      const Single t = sqrt(ln(1 / (u * u)));
      const Single h1 = (t * kInverseP[4] + kInverseP[3]) * t;
      const Single h2 = (h1 + kInverseP[2]) * t;
      const Single h3 = (h2 + kInverseP[1]) * t;
      const Single numerator = h3 + kInverseP[0];
      const Single k1 = (t * kInverseQ[4] + kInverseQ[3]) * t;
      const Single k2 = (k1 + kInverseQ[2]) * t;
      const Single k3 = (k2 + kInverseQ[1]) * t;
      const Single denominator = k3 + kInverseQ[0];
      deviate = t + numerator / denominator;
      if (corrected < 0.5_s) deviate = -deviate;
    }
  }
  return deviate + 5;
}

Single normalProbability(Single z) {
  static const Extended root2 = sqrt(Extended(2));
  const Single x = z < 0 ? Single(-z / root2) : Single(z / root2);

  Single e;
  if (x > 4.0_d) {
    const Single v = 1 / (x * x);
    const RationalSums sums = rationalSums(v, 1, kTailE, kTailG);
    Extended complement = 0;
    if (x < 13.038_d) {
      // 1/√π formed from the single-precision 1/√(2π).
      const Extended s =
          0.3989423_s * root2 + v * (sums.numerator / sums.denominator);
      complement = exp(-(x * x)) * s / x;
    }
    e = 1 - complement;
  } else if (x < 0.46875_d) {
    const RationalSums sums = rationalSums(x, 2, kCentralA, kCentralB);
    e = x * (sums.numerator / sums.denominator);
  } else {
    const RationalSums sums = rationalSums(x, 1, kMiddleC, kMiddleD);
    Extended complement = 0;
    if (x < 13.038_d) {
      complement = exp(-(x * x)) * (sums.numerator / sums.denominator);
    }
    e = 1 - complement;
  }

  Single p = z < 0 ? Single((1 - e) / 2) : Single((1 + e) / 2);
  // e is held in single precision, so P reaches exactly 0 or 1 far out in
  // the tails; only those two values are moved inside the interval.
  if (p <= 0) p = 0.000001_s;
  if (p >= 1) p = 0.999999_s;
  return p;
}

}  // namespace probit
