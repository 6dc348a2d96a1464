#include "fit/normal.h"

#include <array>
#include <cmath>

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
      if (!upperDeviateInDouble(u, deviate)) deviate = upperDeviate(u);
      if (corrected < 0.5_s) deviate = -deviate;
    }
  }
  return deviate + 5;
}

Single upperDeviate(Single u) {
  const Single t = sqrt(ln(1 / (u * u)));
  const Single h1 = (t * kInverseP[4] + kInverseP[3]) * t;
  const Single h2 = (h1 + kInverseP[2]) * t;
  const Single h3 = (h2 + kInverseP[1]) * t;
  const Single numerator = h3 + kInverseP[0];
  const Single k1 = (t * kInverseQ[4] + kInverseQ[3]) * t;
  const Single k2 = (k1 + kInverseQ[2]) * t;
  const Single k3 = (k2 + kInverseQ[1]) * t;
  const Single denominator = k3 + kInverseQ[0];
  return t + numerator / denominator;
}

bool upperDeviateInDouble(Single u, Single& deviate) {
  // Every step as upperDeviate takes it, in double precision, each stored
  // result checked against a bound on its error. The product of two singles
  // is exact in double precision, as it is in extended.
  const double uu = static_cast<double>(u.value()) * u.value();
  if (!(uu > 0)) return false;
  // The quotient and the root are within half a unit of their last place,
  // the logarithm (at least ln 4 here) within one.
  const double root = std::sqrt(std::log(1 / uu));
  Single t;
  if (!storeFromDouble(root, relativeBound(root), t)) return false;
  const double tv = t.value();
  // The coefficients of each polynomial share their sign, so no sum loses
  // digits to cancellation: each step is within a unit or two of its last
  // place.
  const auto step = [](double value, Single& out) {
    return storeFromDouble(value, relativeBound(value), out);
  };
  const auto p = [](int i) { return static_cast<double>(kInverseP[i].value()); };
  const auto q = [](int i) { return static_cast<double>(kInverseQ[i].value()); };
  Single h1, h2, h3, numerator, k1, k2, k3, denominator;
  if (!step((tv * p(4) + p(3)) * tv, h1) ||
      !step((h1.value() + p(2)) * tv, h2) ||
      !step((h2.value() + p(1)) * tv, h3) ||
      !step(h3.value() + p(0), numerator) ||
      !step((tv * q(4) + q(3)) * tv, k1) ||
      !step((k1.value() + q(2)) * tv, k2) ||
      !step((k2.value() + q(1)) * tv, k3) ||
      !step(k3.value() + q(0), denominator)) {
    return false;
  }
  // t and the quotient nearly cancel as u nears 0.5, so this bound is taken
  // from the operands rather than from the result.
  const double quotient =
      static_cast<double>(numerator.value()) / denominator.value();
  const double sum = tv + quotient;
  return storeFromDouble(
      sum, (std::fabs(tv) + std::fabs(quotient)) * 0x1p-48, deviate);
}

Single normalProbabilityExtended(Single z) {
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

namespace {

// rationalSums in double precision, every stored power and partial sum
// checked against its bound; false when one is too near a rounding boundary.
// The powers come from at most seven multiplications (a few units of the
// last place); each partial sum adds an exact product to a single and rounds
// once.
template <std::size_t kSize>
bool rationalSumsInDouble(double variable, int step,
                          const std::array<Single, kSize>& num,
                          const std::array<Single, kSize>& den,
                          RationalSums& sums) {
  sums = {num[0], den[0]};
  double raised = 1;
  for (std::size_t j = 1; j < kSize; ++j) {
    for (int i = 0; i < step; ++i) raised *= variable;
    Single term;
    if (!storeFromDouble(raised, relativeBound(raised), term)) return false;
    const double t = term.value();
    const double numerator = sums.numerator.value() + num[j].value() * t;
    const double denominator = sums.denominator.value() + den[j].value() * t;
    if (!storeFromDouble(numerator, relativeBound(numerator), sums.numerator) ||
        !storeFromDouble(denominator, relativeBound(denominator),
                         sums.denominator)) {
      return false;
    }
  }
  return true;
}

// 1 - complement stored, the complement known to a relative error well
// within 2^-50: the bound adds that error to the rounding of the difference.
bool storeOneLess(double complement, Single& e) {
  const double value = 1 - complement;
  return storeFromDouble(
      value, std::fabs(complement) * 0x1p-48 + relativeBound(value), e);
}

// normalProbability in double precision, as normalProbabilityExtended takes
// its steps; false when a stored step cannot be decided.
bool normalProbabilityInDouble(Single z, Single& probability) {
  const double root2 = std::sqrt(2.0);
  const double magnitude = std::fabs(static_cast<double>(z.value())) / root2;
  Single x;
  if (!storeFromDouble(magnitude, relativeBound(magnitude), x)) return false;
  const double xv = x.value();

  Single e;
  RationalSums sums;
  if (x > 4.0_d) {
    Single v;
    const double inverse = 1 / (xv * xv);
    if (!storeFromDouble(inverse, relativeBound(inverse), v) ||
        !rationalSumsInDouble(v.value(), 1, kTailE, kTailG, sums)) {
      return false;
    }
    double complement = 0;
    if (x < 13.038_d) {
      // s is at least 0.54: its two terms do not cancel.
      const double s = static_cast<double>(0.3989423_s .value()) * root2 +
                       v.value() * (static_cast<double>(sums.numerator.value()) /
                                    sums.denominator.value());
      complement = std::exp(-(xv * xv)) * s / xv;
    }
    if (!storeOneLess(complement, e)) return false;
  } else if (x < 0.46875_d) {
    if (!rationalSumsInDouble(xv, 2, kCentralA, kCentralB, sums)) return false;
    const double value = xv * (static_cast<double>(sums.numerator.value()) /
                               sums.denominator.value());
    if (!storeFromDouble(value, relativeBound(value), e)) return false;
  } else {
    if (!rationalSumsInDouble(xv, 1, kMiddleC, kMiddleD, sums)) return false;
    const double complement =
        std::exp(-(xv * xv)) *
        (static_cast<double>(sums.numerator.value()) / sums.denominator.value());
    if (!storeOneLess(complement, e)) return false;
  }

  if (e.value() == 1.0f) {
    // Exactly 0 or 1 on either path, moved inside the interval.
    probability = z < 0 ? 0.000001_s : 0.999999_s;
    return true;
  }
  const double ev = e.value();
  const double p = z < 0 ? (1 - ev) / 2 : (1 + ev) / 2;
  // From 2^-29 up, 1 ± e is exact in double precision (and in extended): both
  // paths then round the same exact value, often a halfway case, to the same
  // single. Below, 1 ± e rounds and is held to its bound.
  const double bound = ev >= 0x1p-29 ? 0 : relativeBound(p);
  if (!storeFromDouble(p, bound, probability)) return false;
  if (probability <= 0) probability = 0.000001_s;
  if (probability >= 1) probability = 0.999999_s;
  return true;
}

}  // namespace

Single normalDensityExtended(Single z, Extended rootTwoPi) {
  return exp(-0.5_s * z * z) / rootTwoPi;
}

Single normalDensity(Single z, Extended rootTwoPi) {
  // The exponential is within a unit of its last place; z² and its half are
  // exact, the root of 2π (to double) and the quotient rounded once each.
  const double zv = z.value();
  const double value =
      std::exp(-0.5 * zv * zv) / static_cast<double>(rootTwoPi.value());
  Single density;
  if (storeFromDouble(value, relativeBound(value), density)) return density;
  return normalDensityExtended(z, rootTwoPi);
}

Single normalProbability(Single z) {
  Single p;
  if (normalProbabilityInDouble(z, p)) return p;
  return normalProbabilityExtended(z);
}

}  // namespace probit
