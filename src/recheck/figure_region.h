#ifndef PROBIT_RECHECK_FIGURE_REGION_H_
#define PROBIT_RECHECK_FIGURE_REGION_H_

#include <cstdint>
#include <optional>
#include <vector>

namespace probit {

// The region of the unprinted inputs where every figure of a report can
// print as the report prints it, with each figure taken as a straight-line
// function of the inputs plus a scatter of its own; and draws spread evenly
// over that region. The inputs are fractions of their intervals (0 to 1).

// A generator of draws: xorshift64 with a fixed seed, so that a search
// gives the same values every time.
class Draws {
 public:
  double uniform();   // in (0, 1)
  double gaussian();  // standard normal, two at a time (Box and Muller)

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
  bool spare_ = false;
  double second_ = 0;
};

// One figure as a straight line in the inputs: constant + Σ slope_i u_i,
// and the standard deviation of the samples about that line.
struct StraightLine {
  double constant = 0;
  std::vector<double> slopes;
  double scatter = 0;
  // How far the line may stray besides: for a line given other figures
  // (linesGiven), what their landing anywhere within half a unit of their
  // printed value moves it by.
  double slack = 0;
};

// The least-squares line of each column of `values` (one row per point)
// over `points` (one row per point, one column per input); nullopt when
// the points do not determine the lines (fewer points than coefficients,
// or all in one plane).
std::optional<std::vector<StraightLine>> fitStraightLines(
    const std::vector<std::vector<double>>& points,
    const std::vector<std::vector<double>>& values);

// The lines of `lines` (fitted to `points` and `values`) for the fits on
// which the figures `given` land on their lines' zero: the part of each
// other figure's scatter that goes with the given figures' scatter (their
// rounding shares the same sums) is taken out of its scatter and moved
// into its line (and its slack). A given figure without scatter, or one that no
// sample holds apart from its line, gives nothing to go by and is left out.
std::vector<StraightLine> linesGiven(
    const std::vector<StraightLine>& lines,
    const std::vector<std::vector<double>>& points,
    const std::vector<std::vector<double>>& values,
    const std::vector<int>& given);

// The condition |constant + Σ gradient_i u_i| <= halfWidth, and a
// preference for its middle: with `spread` above 0, points are drawn the
// more often the nearer the value lies to 0, as a normal distribution of
// that standard deviation has it.
struct Slab {
  double constant = 0;
  std::vector<double> gradient;
  double halfWidth = 0;
  double spread = 0;
};

// How far `u` lies within `slab`: the value constant + gradient·u.
double slabValue(const Slab& slab, const std::vector<double>& u);

// A point that meets every slab (with a little room to spare), found by
// least squares of the amounts by which the slabs are missed, from
// `start`; nullopt when the slabs leave no room in common (as far as a
// bounded number of steps can tell).
std::optional<std::vector<double>> pointWithinSlabs(
    const std::vector<Slab>& slabs, std::vector<double> start);

// A walk within the slabs (hit and run): each step goes along a random
// direction to a point drawn from the chord that the slabs leave, evenly
// where no slab has a preference, so that the points spread over the
// region however thin it is.
class SlabWalk {
 public:
  // REQUIRES: `start` meets every slab; the slabs bound every input.
  SlabWalk(std::vector<Slab> slabs, std::vector<double> start);
  // The next point of the walk.
  const std::vector<double>& step(Draws& draws);

 private:
  // A point of the chord from `from` to `to` (rates: how fast each slab's
  // value changes along it).
  double along(double from, double to, const std::vector<double>& rates,
               Draws& draws) const;

  std::vector<Slab> slabs_;
  std::vector<double> point_;
  std::vector<double> values_;  // slabValue of each slab at point_
  long steps_ = 0;
};

}  // namespace probit

#endif  // PROBIT_RECHECK_FIGURE_REGION_H_
