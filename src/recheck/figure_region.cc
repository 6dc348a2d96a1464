#include "recheck/figure_region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace probit {

namespace {

using Matrix = std::vector<std::vector<double>>;

// A figure's scatter below this (in units of its last printed digit) is
// none to speak of.
constexpr double kLeastScatter = 0.05;
// The ridge of the shares of the given figures, as a part of their mean
// square scatter.
constexpr double kRidge = 0.01;
// Draws of the normal distribution along a chord before falling back.
constexpr int kNormalAttempts = 16;
// The steps of the least squares that look for a point within the slabs.
constexpr int kCentringSteps = 100;
// The share of its half width that the search aims a missed slab at, so
// that the point found has a little room about it.
constexpr double kAim = 0.995;
// The walk's values are worked out afresh after this many steps, so that
// rounding does not pile up in them.
constexpr int kRefreshSteps = 1000;

// The LU factors of a square matrix with partial pivoting, for solving
// with several right-hand sides.
struct Factors {
  Matrix lu;
  std::vector<size_t> order;
};

// nullopt when the matrix is singular, or so nearly that rounding decides
// the solution (a pivot below 1e-12 of the largest element).
std::optional<Factors> factorize(Matrix a) {
  const size_t n = a.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  double largest = 0;
  for (const auto& row : a) {
    for (double v : row) largest = std::max(largest, std::fabs(v));
  }
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 1e-12 * largest)) return std::nullopt;
    std::swap(a[c], a[pivot]);
    std::swap(order[c], order[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      a[r][c] /= a[c][c];
      for (size_t k = c + 1; k < n; ++k) a[r][k] -= a[r][c] * a[c][k];
    }
  }
  return Factors{std::move(a), std::move(order)};
}

std::vector<double> solve(const Factors& f, const std::vector<double>& b) {
  const size_t n = b.size();
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    double v = b[f.order[i]];
    for (size_t k = 0; k < i; ++k) v -= f.lu[i][k] * x[k];
    x[i] = v;
  }
  for (size_t i = n; i-- > 0;) {
    double v = x[i];
    for (size_t k = i + 1; k < n; ++k) v -= f.lu[i][k] * x[k];
    x[i] = v / f.lu[i][i];
  }
  return x;
}

// The amount by which `value` misses its slab, as a share of the half
// width, and where the search aims it: 0 when it is within.
double missed(const Slab& slab, double value, double* aim) {
  if (std::fabs(value) <= kAim * slab.halfWidth) return 0;
  *aim = value > 0 ? kAim * slab.halfWidth : -kAim * slab.halfWidth;
  return (value - *aim) / slab.halfWidth;
}

double missedSquares(const std::vector<Slab>& slabs,
                     const std::vector<double>& u) {
  double sum = 0;
  for (const Slab& slab : slabs) {
    double aim = 0;
    const double m = missed(slab, slabValue(slab, u), &aim);
    sum += m * m;
  }
  return sum;
}

bool withinEvery(const std::vector<Slab>& slabs, const std::vector<double>& u) {
  return std::all_of(slabs.begin(), slabs.end(), [&](const Slab& slab) {
    return std::fabs(slabValue(slab, u)) <= slab.halfWidth;
  });
}

}  // namespace

double Draws::uniform() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
}

double Draws::gaussian() {
  if (spare_) {
    spare_ = false;
    return second_;
  }
  const double radius = std::sqrt(-2 * std::log(uniform()));
  const double angle = 6.283185307179586 * uniform();
  second_ = radius * std::sin(angle);
  spare_ = true;
  return radius * std::cos(angle);
}

std::optional<std::vector<StraightLine>> fitStraightLines(
    const std::vector<std::vector<double>>& points,
    const std::vector<std::vector<double>>& values) {
  if (points.empty() || values.size() != points.size()) return std::nullopt;
  const size_t inputs = points[0].size();
  const size_t m = inputs + 1;
  if (points.size() <= m) return std::nullopt;
  const size_t columns = values[0].size();
  // The normal equations of the design [1, u].
  Matrix normal(m, std::vector<double>(m, 0));
  Matrix right(columns, std::vector<double>(m, 0));
  std::vector<double> row(m);
  for (size_t p = 0; p < points.size(); ++p) {
    row[0] = 1;
    for (size_t i = 0; i < inputs; ++i) row[i + 1] = points[p][i];
    for (size_t a = 0; a < m; ++a) {
      for (size_t b = 0; b < m; ++b) normal[a][b] += row[a] * row[b];
    }
    for (size_t c = 0; c < columns; ++c) {
      for (size_t a = 0; a < m; ++a) right[c][a] += row[a] * values[p][c];
    }
  }
  const auto factors = factorize(normal);
  if (!factors) return std::nullopt;
  std::vector<StraightLine> lines(columns);
  for (size_t c = 0; c < columns; ++c) {
    const std::vector<double> coefficients = solve(*factors, right[c]);
    StraightLine& line = lines[c];
    line.constant = coefficients[0];
    line.slopes.assign(coefficients.begin() + 1, coefficients.end());
    double squares = 0;
    for (size_t p = 0; p < points.size(); ++p) {
      double fitted = line.constant;
      for (size_t i = 0; i < inputs; ++i) {
        fitted += line.slopes[i] * points[p][i];
      }
      squares += (values[p][c] - fitted) * (values[p][c] - fitted);
    }
    line.scatter = std::sqrt(squares / static_cast<double>(points.size() - m));
  }
  return lines;
}

std::vector<StraightLine> linesGiven(
    const std::vector<StraightLine>& lines,
    const std::vector<std::vector<double>>& points,
    const std::vector<std::vector<double>>& values,
    const std::vector<int>& given) {
  std::vector<int> used;
  for (int g : given) {
    if (g >= 0 && static_cast<size_t>(g) < lines.size() &&
        lines[g].scatter > kLeastScatter) {
      used.push_back(g);
    }
  }
  if (used.empty()) return lines;
  const size_t m = used.size();
  // Each sample's distance from each line.
  const auto off = [&](size_t p, size_t t) {
    double fitted = lines[t].constant;
    for (size_t i = 0; i < points[p].size(); ++i) {
      fitted += lines[t].slopes[i] * points[p][i];
    }
    return values[p][t] - fitted;
  };
  std::vector<std::vector<double>> givenOff(points.size(),
                                            std::vector<double>(m));
  Matrix normal(m, std::vector<double>(m, 0));
  for (size_t p = 0; p < points.size(); ++p) {
    for (size_t a = 0; a < m; ++a) givenOff[p][a] = off(p, used[a]);
    for (size_t a = 0; a < m; ++a) {
      for (size_t b = 0; b < m; ++b) {
        normal[a][b] += givenOff[p][a] * givenOff[p][b];
      }
    }
  }
  // A ridge: the given figures' scatters run nearly together (the
  // intercept and the slope turn about the data's centre), and along the
  // direction where they part the shares would rest on next to nothing.
  double trace = 0;
  for (size_t a = 0; a < m; ++a) trace += normal[a][a];
  for (size_t a = 0; a < m; ++a) normal[a][a] += kRidge * trace / m;
  const auto factors = factorize(normal);
  if (!factors || points.size() <= m + lines[0].slopes.size() + 1) {
    return lines;
  }
  std::vector<StraightLine> result = lines;
  for (size_t t = 0; t < lines.size(); ++t) {
    if (std::find(used.begin(), used.end(), static_cast<int>(t)) !=
        used.end()) {
      continue;
    }
    std::vector<double> own(points.size());
    std::vector<double> right(m, 0);
    for (size_t p = 0; p < points.size(); ++p) {
      own[p] = off(p, t);
      for (size_t a = 0; a < m; ++a) right[a] += givenOff[p][a] * own[p];
    }
    const std::vector<double> share = solve(*factors, right);
    double squares = 0;
    for (size_t p = 0; p < points.size(); ++p) {
      double e = own[p];
      for (size_t a = 0; a < m; ++a) e -= share[a] * givenOff[p][a];
      squares += e * e;
    }
    StraightLine& line = result[t];
    for (size_t a = 0; a < m; ++a) {
      const StraightLine& g = lines[used[a]];
      line.constant -= share[a] * g.constant;
      line.slack += std::fabs(share[a]) / 2;
      for (size_t i = 0; i < line.slopes.size(); ++i) {
        line.slopes[i] -= share[a] * g.slopes[i];
      }
    }
    const size_t freedom = points.size() - (m + lines[t].slopes.size() + 1);
    line.scatter = std::sqrt(squares / static_cast<double>(freedom));
  }
  return result;
}

double slabValue(const Slab& slab, const std::vector<double>& u) {
  double v = slab.constant;
  for (size_t i = 0; i < u.size(); ++i) v += slab.gradient[i] * u[i];
  return v;
}

std::optional<std::vector<double>> pointWithinSlabs(
    const std::vector<Slab>& slabs, std::vector<double> u) {
  const size_t n = u.size();
  for (int step = 0; step < kCentringSteps; ++step) {
    if (withinEvery(slabs, u)) return u;
    // Gauss-Newton on the slabs missed now: each is aimed just inside.
    Matrix normal(n, std::vector<double>(n, 0));
    std::vector<double> right(n, 0);
    for (const Slab& slab : slabs) {
      double aim = 0;
      const double m = missed(slab, slabValue(slab, u), &aim);
      if (m == 0) continue;
      for (size_t i = 0; i < n; ++i) {
        const double gi = slab.gradient[i] / slab.halfWidth;
        right[i] -= gi * m;
        for (size_t j = 0; j < n; ++j) {
          normal[i][j] += gi * slab.gradient[j] / slab.halfWidth;
        }
      }
    }
    double trace = 0;
    for (size_t i = 0; i < n; ++i) trace += normal[i][i];
    for (size_t i = 0; i < n; ++i) {
      normal[i][i] += 1e-9 * trace / static_cast<double>(n) + 1e-300;
    }
    const auto factors = factorize(normal);
    if (!factors) return std::nullopt;
    const std::vector<double> delta = solve(*factors, right);
    // Halved until the slabs are missed by less.
    const double before = missedSquares(slabs, u);
    std::vector<double> next(n);
    double length = 1;
    for (int halving = 0; halving < 30; ++halving, length /= 2) {
      for (size_t i = 0; i < n; ++i) next[i] = u[i] + length * delta[i];
      if (missedSquares(slabs, next) < before) break;
    }
    u = next;
  }
  if (withinEvery(slabs, u)) return u;
  return std::nullopt;
}

double SlabWalk::along(double from, double to, const std::vector<double>& rates,
                       Draws& draws) const {
  // The preferences along the chord: -log density = (a t² + 2 b t) / 2.
  double a = 0;
  double b = 0;
  for (size_t s = 0; s < slabs_.size(); ++s) {
    const double spread = slabs_[s].spread;
    if (!(spread > 0)) continue;
    a += rates[s] * rates[s] / (spread * spread);
    b += values_[s] * rates[s] / (spread * spread);
  }
  if (a > 0) {
    const double mean = -b / a;
    const double deviation = 1 / std::sqrt(a);
    for (int attempt = 0; attempt < kNormalAttempts; ++attempt) {
      const double t = mean + deviation * draws.gaussian();
      if (t >= from && t <= to) return t;
    }
    // Most of the preferred spread lies beyond the chord: its nearer end.
    if (mean < from || mean > to) {
      const double end = mean < from ? from : to;
      return end + (mean < from ? 1 : -1) * std::min(to - from, deviation) *
                       draws.uniform();
    }
  }
  return from + (to - from) * draws.uniform();
}

SlabWalk::SlabWalk(std::vector<Slab> slabs, std::vector<double> start)
    : slabs_(std::move(slabs)), point_(std::move(start)) {
  for (const Slab& slab : slabs_) values_.push_back(slabValue(slab, point_));
}

const std::vector<double>& SlabWalk::step(Draws& draws) {
  const size_t n = point_.size();
  std::vector<double> direction(n);
  for (double& d : direction) d = draws.gaussian();
  std::vector<double> rates(slabs_.size());
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
  for (size_t s = 0; s < slabs_.size(); ++s) {
    double rate = 0;
    for (size_t i = 0; i < n; ++i) rate += slabs_[s].gradient[i] * direction[i];
    rates[s] = rate;
    if (rate == 0) continue;
    double a = (-slabs_[s].halfWidth - values_[s]) / rate;
    double b = (slabs_[s].halfWidth - values_[s]) / rate;
    if (a > b) std::swap(a, b);
    from = std::max(from, a);
    to = std::min(to, b);
  }
  if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) {
    return point_;
  }
  const double t = along(from, to, rates, draws);
  for (size_t i = 0; i < n; ++i) point_[i] += t * direction[i];
  for (size_t s = 0; s < slabs_.size(); ++s) values_[s] += t * rates[s];
  if (++steps_ % kRefreshSteps == 0) {
    for (size_t s = 0; s < slabs_.size(); ++s) {
      values_[s] = slabValue(slabs_[s], point_);
    }
  }
  return point_;
}

}  // namespace probit
