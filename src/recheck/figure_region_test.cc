#include "recheck/figure_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace probit {
namespace {

std::vector<std::vector<double>> pointsIn(int count, int inputs, Draws& d) {
  std::vector<std::vector<double>> points(count, std::vector<double>(inputs));
  for (auto& p : points) {
    for (double& u : p) u = d.uniform();
  }
  return points;
}

TEST(DrawsTest, TheSameSequenceEveryTimeWithTheirOwnSpread) {
  Draws a, b;
  double sum = 0, squares = 0, low = 1, high = 0;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    const double u = a.uniform();
    EXPECT_EQ(u, b.uniform());
    low = std::min(low, u);
    high = std::max(high, u);
    const double g = a.gaussian();
    EXPECT_EQ(g, b.gaussian());
    sum += g;
    squares += g * g;
  }
  EXPECT_GT(low, 0);
  EXPECT_LT(high, 1);
  EXPECT_NEAR(sum / kCount, 0, 0.03);
  EXPECT_NEAR(std::sqrt(squares / kCount), 1, 0.03);
}

TEST(FitStraightLinesTest, FindsEachLineAndItsScatter) {
  Draws d;
  const auto points = pointsIn(2000, 3, d);
  std::vector<std::vector<double>> values;
  for (const auto& u : points) {
    // A line with a scatter of 0.1 about it, and one without.
    values.push_back({2 + 3 * u[0] - u[1] + 0.5 * u[2] + 0.1 * d.gaussian(),
                      -7 + 40 * u[2]});
  }
  const auto lines = fitStraightLines(points, values);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  const StraightLine& noisy = (*lines)[0];
  EXPECT_NEAR(noisy.constant, 2, 0.03);
  EXPECT_NEAR(noisy.slopes[0], 3, 0.03);
  EXPECT_NEAR(noisy.slopes[1], -1, 0.03);
  EXPECT_NEAR(noisy.slopes[2], 0.5, 0.03);
  EXPECT_NEAR(noisy.scatter, 0.1, 0.01);
  const StraightLine& exact = (*lines)[1];
  EXPECT_NEAR(exact.constant, -7, 1e-9);
  EXPECT_NEAR(exact.slopes[0], 0, 1e-9);
  EXPECT_NEAR(exact.slopes[2], 40, 1e-9);
  EXPECT_LT(exact.scatter, 1e-9);
}

TEST(FitStraightLinesTest, NoLinesFromTooFewPointsOrPointsInOnePlane) {
  Draws d;
  const auto few = pointsIn(3, 3, d);
  EXPECT_FALSE(fitStraightLines(few, {{1}, {2}, {3}}));
  // Every point with the same second input: its slope is not determined.
  auto flat = pointsIn(50, 2, d);
  std::vector<std::vector<double>> values;
  for (auto& p : flat) {
    p[1] = 0.25;
    values.push_back({p[0]});
  }
  EXPECT_FALSE(fitStraightLines(flat, values));
}

TEST(LinesGivenTest, TakesTheSharedScatterIntoTheLine) {
  // Figure A scatters by e about 10 u0; figure B by 2e + f about u1 (f of
  // 0.1). Where A lands on its line's zero, e = -10 u0, so B lies on
  // u1 - 20 u0 with the scatter of f alone, and A's landing anywhere within
  // half a unit moves B by up to 2 x 0.5 = 1.
  Draws d;
  const auto points = pointsIn(4000, 2, d);
  std::vector<std::vector<double>> values;
  for (const auto& u : points) {
    const double e = d.gaussian();
    values.push_back({10 * u[0] + e, u[1] + 2 * e + 0.1 * d.gaussian()});
  }
  const auto lines = fitStraightLines(points, values);
  ASSERT_TRUE(lines);
  const auto given = linesGiven(*lines, points, values, {0});
  ASSERT_EQ(given.size(), 2u);
  EXPECT_NEAR(given[0].slopes[0], 10, 0.2);  // A's own line as it was
  EXPECT_EQ(given[0].slack, 0);
  const StraightLine& b = given[1];
  // The shares lean a little toward 0 (a ridge of 1 %).
  EXPECT_NEAR(b.constant, 0, 0.1);
  EXPECT_NEAR(b.slopes[0], -20, 0.5);
  EXPECT_NEAR(b.slopes[1], 1, 0.1);
  EXPECT_NEAR(b.scatter, 0.1, 0.03);
  EXPECT_NEAR(b.slack, 1, 0.03);
  // A given figure without scatter, or none given at all, changes nothing.
  const auto none = linesGiven(*lines, points, values, {-1});
  EXPECT_EQ(none[1].slopes, (*lines)[1].slopes);
}

std::vector<Slab> thinDiagonal() {
  // |u0 + u1 - 1| <= 0.001 within the unit square.
  std::vector<Slab> slabs = {
      {-1, {1, 1}, 0.001}, {-0.5, {1, 0}, 0.5}, {-0.5, {0, 1}, 0.5}};
  return slabs;
}

TEST(PointWithinSlabsTest, FindsAPointInAThinRegionOrSaysThereIsNone) {
  const auto point = pointWithinSlabs(thinDiagonal(), {0.9, 0.9});
  ASSERT_TRUE(point);
  for (const Slab& slab : thinDiagonal()) {
    EXPECT_LE(std::fabs(slabValue(slab, *point)), slab.halfWidth);
  }
  // u0 within 0.1 of 0 and within 0.1 of 1: no room in common.
  const std::vector<Slab> apart = {{0, {1}, 0.1}, {-1, {1}, 0.1}};
  EXPECT_FALSE(pointWithinSlabs(apart, {0.5}));
}

TEST(SlabWalkTest, StaysWithinTheSlabsAndReachesEveryPartOfThem) {
  const auto slabs = thinDiagonal();
  const auto start = pointWithinSlabs(slabs, {0.5, 0.5});
  ASSERT_TRUE(start);
  SlabWalk walk(slabs, *start);
  Draws d;
  double low = 1, high = 0, sum = 0;
  int belowTenth = 0;
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; ++i) {
    const std::vector<double>& u = walk.step(d);
    for (const Slab& slab : slabs) {
      ASSERT_LE(std::fabs(slabValue(slab, u)), slab.halfWidth * (1 + 1e-9));
    }
    low = std::min(low, u[0]);
    high = std::max(high, u[0]);
    sum += u[0];
    if (u[0] < 0.1) ++belowTenth;
  }
  // Evenly along the whole diagonal, however thin it is.
  EXPECT_LT(low, 0.01);
  EXPECT_GT(high, 0.99);
  EXPECT_NEAR(sum / kSteps, 0.5, 0.05);
  EXPECT_NEAR(belowTenth / double(kSteps), 0.1, 0.03);
}

}  // namespace
}  // namespace probit
