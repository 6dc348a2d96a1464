#include "recheck/print_alike.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_set>

#include "fit/estimates.h"
#include "fit/probit_fit.h"
#include "fit/stat_tables.h"
#include "numbers/fatal_error.h"
#include "recheck/figure_region.h"
#include "recheck/rerun.h"
#include "records/data_set.h"

namespace probit {

// Why the search is built as it is. The figures of a report are the fit's
// in single precision: moving one concentration by a few units of its last
// stored digit moves the intercept and the slope (and the figures made from
// them) by up to some hundred units of their sixth decimal, one way or the
// other at random, while the LC/EC values, the predicted proportions and Mu
// move smoothly with the data. Over the printed intervals each figure is a
// straight line in the inputs plus that scatter, and a fit that takes a
// pass more or less lies on lines of its own. So the search fits those
// lines to fits drawn evenly over the intervals, a set for each number of
// passes; where every figure's line lies within its printed digits (widened
// by its scatter) the inputs form a thin region, and values are drawn over
// that region (most often where the scattering figures' lines lie nearest
// their digits) until the fit's rounding lands every figure on its printed
// digits. A draw counts only where the fit's own intercept, slope and rate
// print alike, and the other figures share their rounding, so their lines
// are those they follow on such draws. The region is then drawn again from
// fits within the stretch of it that the draws have covered, where the
// lines fit closer. Each draw is screened by the fit alone (the intercept,
// slope and rate), then by the figures computed without a report, and only
// then typed in again in full.

namespace {

// The draws end after kPrintAlikePasses passes of the fit (about a
// second): a fit of many passes costs as many draws.
constexpr long kPassBudget = kPrintAlikePasses;
// What the figures computed without a report cost, in passes of the fit
// (the fit alone decides most draws of a full report, but none of an
// abbreviated one, which prints no intercept or slope to screen by).
constexpr int kEstimatesCost = 40;
constexpr int kStarts = 16;  // starts tried where the fit fails
// Decimals typed beyond the printed ones: at least, and at most.
constexpr int kExtraDecimals = 4;
constexpr int kMostExtraDecimals = 9;
// A step of the inputs that stays within their single's last few digits:
// it changes the fit's rounding and nothing else.
constexpr double kJitter = 2e-6;
// The fits that give the straight lines of a region: at least this many,
// and this many for each input more.
constexpr int kLineFits = 400;
constexpr int kLineFitsPerInput = 40;
constexpr int kMoreLineFits = 8;
// A set of fits of one number of passes gives lines when it holds this
// many fits for each coefficient of a line.
constexpr int kFitsPerCoefficient = 3;
// A figure's line may miss its printed digits by this many times its
// scatter (by turns): the rounding may still land it on them.
constexpr double kScatters[] = {1.5, 2.5};
// A figure whose line and scatter spread less than this (in units of its
// last printed digit) prints alike anywhere within its slab.
constexpr double kLeastSpread = 0.5;
// The draws within a region before its lines are fitted again.
constexpr int kDrawsPerRegion = 10000;
// The stretch of a region that the draws covered is widened by this share
// of itself on each side for the next lines, this many times.
constexpr double kWidening = 0.1;
constexpr int kNarrowings = 2;
// The largest fraction of an interval: a concentration's upper end prints
// otherwise.
constexpr double kTop = 1 - 1e-6;

// A printed number that the figures computed without a report give a value
// for.
struct PrintedValue {
  std::string name;
  PrintedNumber printed;
};

// The decimals that type every single within an input's interval (each
// text reads back as the single it was written from), and at least
// kExtraDecimals beyond the printed ones.
int decimalsOfEverySingle(const UncarriedInput& input) {
  const float low = std::max(nearestSingle(input.from).value(),
                             std::numeric_limits<float>::min());
  const double step = std::nextafter(low, 2 * low) - low;
  const int needed = static_cast<int>(std::floor(-std::log10(step))) + 1;
  return std::clamp(needed, input.decimals + kExtraDecimals,
                    input.decimals + kMostExtraDecimals);
}

// What one search holds: the report's printed numbers and the inputs.
struct Search {
  Search(const ReadReport& r, const RebuiltAnalysis& b,
         const std::vector<UncarriedInput>& i)
      : report(r), base(b), inputs(i) {
    loadStatTables(tables);
    for (const UncarriedInput& input : inputs) {
      typedDecimals.push_back(decimalsOfEverySingle(input));
    }
  }
  const ReadReport& report;
  const RebuiltAnalysis& base;
  const std::vector<UncarriedInput>& inputs;
  // For each input, the decimals that it is typed with.
  std::vector<int> typedDecimals;
  StatTables tables{};
  std::vector<PrintedValue> targets;
  // The targets that the fit itself gives: the intercept, the slope, the
  // rate (estimated or typed), by index into targets.
  int intercept = -1;
  int slope = -1;
  int rate = -1;
  // The passes of every fit run so far.
  mutable long passes = 0;
};

// Sets one input of the analysis: a level's concentration (and its
// logarithm), or the rate typed by hand.
void setInput(const UncarriedInput& input, Single value,
              RebuiltAnalysis& analysis) {
  if (input.level > 0) {
    DataSet& data = analysis.request.data;
    data.concentration[input.level] = value;
    data.logConcentration[input.level] = logConcentrationOf(value);
  } else {
    analysis.request.naturalRate = value;
  }
}

// Whether `value` lies within what prints alike for `input` (a
// concentration's upper end prints otherwise).
bool printsAlike(const UncarriedInput& input, long double value) {
  return value >= input.from && value <= input.to &&
         !(input.level > 0 && value >= input.to);
}

// The analysis with the inputs at the values of `texts`, as typed.
std::optional<RebuiltAnalysis> withTypedInputs(
    const Search& s, const std::vector<std::string>& texts) {
  RebuiltAnalysis changed = s.base;
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    const auto value = typedValue(texts[i]);
    if (!value) return std::nullopt;
    const UncarriedInput& input = s.inputs[i];
    if (!printsAlike(input, value->value())) return std::nullopt;
    // The text itself within the interval too, and off its upper end for a
    // concentration: 0.29775 is stored as a single just below it, which
    // prints 0.2977 as the report does, but a reader rounds it to 0.2978.
    const long double typed = std::strtold(texts[i].c_str(), nullptr);
    const long double edge = 1e-12L * std::fabs(input.to);
    if (!printsAlike(input, typed) ||
        (input.level > 0 && typed >= input.to - edge)) {
      return std::nullopt;
    }
    setInput(input, *value, changed);
  }
  return changed;
}

// The analysis with the inputs at `values`, each the nearest single.
RebuiltAnalysis withInputs(const Search& s,
                           const std::vector<long double>& values) {
  RebuiltAnalysis changed = s.base;
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    setInput(s.inputs[i], nearestSingle(values[i]), changed);
  }
  return changed;
}

// The figures of the analysis from the fit and its estimates alone (no
// report is written: the values are those the report would print), by
// name. nullopt when the fit does not converge or its arithmetic fails.
// With `screen`, an empty map as soon as the intercept, the slope or the
// rate of the fit does not print as the report prints it. `passes`, when
// given, receives the fit's passes.
std::optional<std::map<std::string, long double>> figuresOf(
    const Search& s, const RebuiltAnalysis& analysis, bool screen,
    int* passes = nullptr) {
  AnalysisResult result;
  result.data = analysis.request.data;
  result.fit.naturalRate = analysis.request.naturalRate;
  result.fit.pi = 3.1415927_s;
  try {
    setUpFit(result.data, result.fit);
    const FitOutcome outcome = runFit(result.data, result.fit);
    const int taken = static_cast<int>(result.fit.iteration.value()) + 1;
    s.passes += taken;
    if (passes != nullptr) *passes = taken;
    if (outcome != FitOutcome::kConverged) return std::nullopt;
    if (screen) {
      const std::pair<int, Single> own[] = {{s.intercept, result.fit.intercept},
                                            {s.slope, result.fit.slope},
                                            {s.rate, result.fit.naturalRate}};
      for (const auto& [target, value] : own) {
        if (target >= 0 &&
            !printsAs(value.value(), s.targets[target].printed)) {
          return std::map<std::string, long double>{};
        }
      }
    }
    result.estimates = computeEstimates(result.data, result.fit, s.tables);
    result.end = AnalysisEnd::kFitted;
    s.passes += kEstimatesCost;
    return exactFigures(result);
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

// For each target, how far the analysis's value lies from the printed
// one, in units of the last printed digit (figuresOf); with `screen`, an
// empty vector where the screen fails.
std::optional<std::vector<long double>> residualsOf(
    const Search& s, const RebuiltAnalysis& analysis, bool screen,
    int* passes = nullptr) {
  const auto exact = figuresOf(s, analysis, screen, passes);
  if (!exact) return std::nullopt;
  if (exact->empty()) return std::vector<long double>{};
  std::vector<long double> residuals;
  for (const PrintedValue& t : s.targets) {
    const auto value = exact->find(t.name);
    if (value == exact->end() || !std::isfinite(value->second)) {
      return std::nullopt;
    }
    residuals.push_back((value->second - t.printed.value) / t.printed.unit);
  }
  return residuals;
}

// Whether the figures of the fit alone print as the report's targets.
bool printsEveryTarget(const Search& s, const RebuiltAnalysis& analysis) {
  const auto residuals = residualsOf(s, analysis, true);
  if (!residuals || residuals->empty()) return false;
  for (size_t k = 0; k < residuals->size(); ++k) {
    const PrintedNumber& p = s.targets[k].printed;
    if (!printsAs(p.value + (*residuals)[k] * p.unit, p)) return false;
  }
  return true;
}

// Whether the typed texts reproduce every printed figure: first the fit
// and its figures alone, then the whole analysis with its report.
bool reproduces(const Search& s, const std::vector<std::string>& texts) {
  const auto analysis = withTypedInputs(s, texts);
  return analysis && printsEveryTarget(s, *analysis) &&
         figuresNotReproduced(s.report, *analysis) == 0;
}

// The values at fractions `u` of the inputs' intervals.
std::vector<long double> valuesAt(const Search& s,
                                  const std::vector<double>& u) {
  std::vector<long double> values;
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    const UncarriedInput& input = s.inputs[i];
    values.push_back(input.from + (input.to - input.from) *
                                      std::clamp<long double>(u[i], 0, kTop));
  }
  return values;
}

// One fit at fractions of the intervals: its passes and how far each
// target lies from its printed value.
struct Sample {
  std::vector<double> at;
  int passes = 0;
  std::vector<double> residuals;
};

std::optional<Sample> sampleAt(const Search& s, const std::vector<double>& u) {
  int passes = 0;
  const auto residuals =
      residualsOf(s, withInputs(s, valuesAt(s, u)), false, &passes);
  if (!residuals) return std::nullopt;
  return Sample{u, passes,
                std::vector<double>(residuals->begin(), residuals->end())};
}

// A stretch of the inputs, as fractions of their intervals.
struct Box {
  std::vector<double> low;
  std::vector<double> high;
};

// Fits drawn evenly within `box`, by their number of passes; with `passes`
// at 0 or more, only those of that many.
std::map<int, std::vector<Sample>> samplesWithin(const Search& s,
                                                 const Box& box, int passes,
                                                 Draws& draws) {
  const size_t n = s.inputs.size();
  const int count =
      std::max(kLineFits, kLineFitsPerInput * static_cast<int>(n + 1));
  // Where the fit's passes vary so much that no number of them holds
  // enough fits for its lines (data at the edge of converging), more fits
  // are drawn, up to kMoreLineFits times as many.
  const size_t enough = 2 * kFitsPerCoefficient * (n + 1);
  std::map<int, std::vector<Sample>> byPasses;
  size_t most = 0;
  std::vector<double> u(n);
  for (int d = 0; d < count || (most < enough && d < kMoreLineFits * count);
       ++d) {
    for (size_t i = 0; i < n; ++i) {
      u[i] = box.low[i] + (box.high[i] - box.low[i]) * draws.uniform();
    }
    auto sample = sampleAt(s, u);
    if (!sample || (passes >= 0 && sample->passes != passes)) continue;
    std::vector<Sample>& group = byPasses[sample->passes];
    group.push_back(std::move(*sample));
    most = std::max(most, group.size());
  }
  return byPasses;
}

// The slabs where every target's straight line lies within its printed
// digits (half a unit of its last digit, widened by `scatters` times its
// scatter), and the sides of `box`.
std::optional<std::vector<Slab>> slabsOf(const Search& s,
                                         const std::vector<Sample>& samples,
                                         const Box& box, double scatters,
                                         bool given) {
  const size_t n = box.low.size();
  if (samples.size() < kFitsPerCoefficient * (n + 1)) return std::nullopt;
  std::vector<std::vector<double>> points;
  std::vector<std::vector<double>> values;
  for (const Sample& sample : samples) {
    points.push_back(sample.at);
    values.push_back(sample.residuals);
  }
  const auto fitted = fitStraightLines(points, values);
  if (!fitted) return std::nullopt;
  // With `given`: a draw is kept only where the fit's own intercept, slope
  // and rate print right, so the other figures are taken as they are on
  // such draws.
  const std::vector<StraightLine> lines =
      given
          ? linesGiven(*fitted, points, values, {s.intercept, s.slope, s.rate})
          : *fitted;
  std::vector<Slab> slabs;
  for (const StraightLine& line : lines) {
    // The rounding lands a figure on its digits the more often the nearer
    // its line lies to them: a figure that scatters prefers its middle.
    const double spread =
        std::sqrt(line.scatter * line.scatter + line.slack * line.slack / 3);
    slabs.push_back({line.constant, line.slopes,
                     0.5 + line.slack + scatters * line.scatter,
                     spread > kLeastSpread ? spread : 0});
  }
  for (size_t i = 0; i < n; ++i) {
    Slab side{-(box.low[i] + box.high[i]) / 2, std::vector<double>(n, 0),
              (box.high[i] - box.low[i]) / 2};
    side.gradient[i] = 1;
    if (side.halfWidth > 0) slabs.push_back(std::move(side));
  }
  return slabs;
}

// The inputs of one draw, as the singles that the analysis stores.
using Singles = std::vector<Single>;

// The texts that type `values` (each reads back as its single).
std::vector<std::string> textsOf(const Search& s, const Singles& values) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < values.size(); ++i) {
    texts.push_back(formatDecimal(values[i].value(), s.typedDecimals[i]));
  }
  return texts;
}

// What the draws of a search share: the generator and the values tried.
struct Drawing {
  Draws draws;
  std::unordered_set<std::uint64_t> tried;
};

// The singles at `u`, each nudged by a few units of its last digit (so
// that the fit's rounding is drawn afresh even where the region is
// narrower than that).
Singles singlesAt(const Search& s, const std::vector<double>& u, Draws& draws) {
  const std::vector<long double> values = valuesAt(s, u);
  Singles singles;
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    const UncarriedInput& input = s.inputs[i];
    long double v = values[i] * (1 + kJitter * (2 * draws.uniform() - 1));
    // Folded back into the interval, as a mirror does, where the nudge
    // took it beyond an end (a large concentration's few units of its last
    // digit are wider than its unprinted digits).
    if (v < input.from) v = std::min(2 * input.from - v, input.to);
    if (v >= input.to) v = std::max(2 * input.to - v, input.from);
    singles.push_back(nearestSingle(v));
  }
  return singles;
}

// Sets `work` to `values`; false when they were tried before or some
// value prints otherwise than the report's.
bool tryOnce(const Search& s, const Singles& values, Drawing& drawing,
             RebuiltAnalysis& work) {
  std::uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < values.size(); ++i) {
    const UncarriedInput& input = s.inputs[i];
    if (!printsAlike(input, values[i].value())) return false;
    std::uint32_t bits;
    const float f = values[i].value();
    std::memcpy(&bits, &f, sizeof bits);
    hash = (hash ^ bits) * 1099511628211ull;
    setInput(input, values[i], work);
  }
  return drawing.tried.insert(hash).second;
}

// Draws evenly over the region of `slabs` from `start` until one
// reproduces the report, for kDrawsPerRegion draws or until the fits have
// taken `budget` passes in all; `covered` grows to hold every draw.
std::optional<std::vector<std::string>> drawWithin(
    const Search& s, const std::vector<Slab>& slabs,
    const std::vector<double>& start, long budget, Drawing& drawing,
    Box& covered) {
  const size_t n = start.size();
  SlabWalk walk(slabs, start);
  RebuiltAnalysis work = s.base;
  for (int d = 0; d < kDrawsPerRegion && s.passes < budget; ++d) {
    const std::vector<double>& u = walk.step(drawing.draws);
    for (size_t i = 0; i < n; ++i) {
      covered.low[i] = std::min(covered.low[i], u[i]);
      covered.high[i] = std::max(covered.high[i], u[i]);
    }
    const Singles values = singlesAt(s, u, drawing.draws);
    if (!tryOnce(s, values, drawing, work) || !printsEveryTarget(s, work)) {
      continue;
    }
    const std::vector<std::string> texts = textsOf(s, values);
    if (reproduces(s, texts)) return texts;
  }
  return std::nullopt;
}

// The region of the fits of `samples` within `box`, drawn over from a
// point within it; then, kNarrowings times, the region again from fits
// within the stretch that the draws covered, where the lines fit closer.
std::optional<std::vector<std::string>> searchRegion(
    const Search& s, Box box, int passes, std::vector<Sample> samples,
    double scatters, long budget, Drawing& drawing, bool* drew) {
  const size_t n = s.inputs.size();
  for (int narrowing = 0; narrowing <= kNarrowings && s.passes < budget;
       ++narrowing) {
    std::vector<double> middle(n);
    for (size_t i = 0; i < n; ++i) middle[i] = (box.low[i] + box.high[i]) / 2;
    // The lines given the fit's own figures where they leave room, else
    // the lines of every figure alone.
    std::optional<std::vector<Slab>> slabs;
    std::optional<std::vector<double>> start;
    for (const bool given : {true, false}) {
      slabs = slabsOf(s, samples, box, scatters, given);
      if (slabs) start = pointWithinSlabs(*slabs, middle);
      if (start) break;
    }
    if (!start) return std::nullopt;
    *drew = true;
    Box covered{*start, *start};
    if (auto found = drawWithin(s, *slabs, *start, budget, drawing, covered)) {
      return found;
    }
    for (size_t i = 0; i < n; ++i) {
      const double margin = kWidening * (covered.high[i] - covered.low[i]);
      box.low[i] = std::max(0.0, covered.low[i] - margin);
      box.high[i] = std::min(kTop, covered.high[i] + margin);
    }
    samples = std::move(samplesWithin(s, box, passes, drawing.draws)[passes]);
  }
  return std::nullopt;
}

// The search in rounds until the budget is spent: each round fits the
// lines to fits drawn over the whole of the intervals and searches the
// region of each number of passes, the commonest first. The rounds widen
// the lines by turns by a scatter and a half and by two and a half: where
// the honest data's own figures lie far out on their scatter, the wider
// region holds them.
std::optional<std::vector<std::string>> searchRegions(const Search& s,
                                                      SearchEnd* end) {
  const size_t n = s.inputs.size();
  const long budget = s.passes + kPassBudget;
  Drawing drawing;
  const Box whole{std::vector<double>(n, 0), std::vector<double>(n, kTop)};
  for (int round = 0; s.passes < budget; ++round) {
    auto byPasses = samplesWithin(s, whole, -1, drawing.draws);
    std::vector<std::pair<size_t, int>> order;
    for (const auto& [passes, samples] : byPasses) {
      order.push_back({samples.size(), passes});
    }
    std::sort(order.rbegin(), order.rend());
    bool drew = false;
    for (const auto& [count, passes] : order) {
      if (auto found =
              searchRegion(s, whole, passes, std::move(byPasses[passes]),
                           kScatters[round % 2], budget, drawing, &drew)) {
        return found;
      }
    }
    // The lines leave no room anywhere: no draw could print every figure.
    if (!drew && round % 2 == 1) {
      *end = SearchEnd::kNoRoom;
      return std::nullopt;
    }
  }
  *end = SearchEnd::kSpent;
  return std::nullopt;
}

// The fewest decimals for each value that still reproduce the report.
std::vector<std::string> shortened(const Search& s,
                                   std::vector<std::string> texts) {
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    for (int d = s.inputs[i].decimals + 1; d < s.typedDecimals[i]; ++d) {
      std::vector<std::string> candidate = texts;
      candidate[i] = formatDecimal(std::strtold(texts[i].c_str(), nullptr), d);
      if (reproduces(s, candidate)) {
        texts = std::move(candidate);
        break;
      }
    }
  }
  return texts;
}

}  // namespace

int figuresNotReproduced(const ReadReport& report,
                         const RebuiltAnalysis& analysis) {
  Rerun run = rerun(analysis.request, analysis.refit);
  if (!run.report) return -1;
  int differing = 0;
  for (const FigureCheck& c :
       compareWithRerun(report, *run.report, run.result)) {
    if (c.verdict == Verdict::kDifferent) ++differing;
  }
  return differing;
}

std::optional<std::vector<std::string>> dataThatPrintAlike(
    const ReadReport& report, const RebuiltAnalysis& base,
    const std::vector<UncarriedInput>& inputs, SearchEnd* end) {
  SearchEnd ignored;
  if (end == nullptr) end = &ignored;
  *end = SearchEnd::kNoStart;
  if (inputs.empty()) return std::nullopt;
  Search s(report, base, inputs);
  // The figures at the middle of the intervals, or where the analysis at
  // the middle ends otherwise (a pass limit, a singular regression), at the
  // first of some values drawn within them at which the fit converges.
  Draws draws;
  std::optional<std::map<std::string, long double>> exact;
  for (int attempt = 0; attempt < kStarts && !exact; ++attempt) {
    std::vector<double> u;
    for (size_t i = 0; i < inputs.size(); ++i) {
      u.push_back(attempt == 0 ? 0.5 : draws.uniform());
    }
    exact = figuresOf(s, withInputs(s, valuesAt(s, u)), false);
  }
  if (!exact) return std::nullopt;
  // The targets: every printed number that the figures of the analysis
  // give a value for (the plot's characters, and a figure that the report
  // alone prints, are held by the full comparison only).
  for (const Figure& f : report.figures) {
    const auto printed = readPrintedNumber(f.text);
    if (!printed || !(printed->unit > 0) || exact->count(f.name) == 0) {
      continue;
    }
    const int index = static_cast<int>(s.targets.size());
    if (f.name == figure_name::kIntercept) s.intercept = index;
    if (f.name == figure_name::kSlope) s.slope = index;
    if (f.name == figure_name::kRate ||
        f.name == figure_name::kTheoreticalRate) {
      s.rate = index;
    }
    s.targets.push_back({f.name, *printed});
  }
  if (s.targets.empty()) return std::nullopt;
  const auto found = searchRegions(s, end);
  if (!found) return std::nullopt;
  *end = SearchEnd::kFound;
  return shortened(s, *found);
}

}  // namespace probit
