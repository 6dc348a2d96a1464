/*
 * Tests printed probit reports by typing their table in again, rerunning the analysis and giving
 * each figure a verdict. checkArchive hands the entries of an archive to checkReport, which
 * gathers one ReportCheck for each. A fitted report is turned into a request by rebuildAnalysis,
 * rerun, and compared by compareWithRerun. The order then matters: differing figures are first
 * traced to digits the report leaves open, and only if the report still disagrees and no count
 * contradicts its own proportion does the search for data that print alike begin. The tally of
 * verdicts comes last, once the list of figures is complete.
 */
#include "recheck/recheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "fit/normal.h"
#include "numbers/fatal_error.h"
#include "output/report_channel.h"
#include "recheck/print_alike.h"
#include "recheck/rerun.h"
#include "records/analysis_end.h"
#include "records/data_set.h"
#include "report/report_header.h"
#include "text/answer_rules.h"
#include "text/number_layout.h"
#include "text/trim.h"

namespace probit {

namespace {

// The name under which the analysis run again writes its report in memory.
constexpr char kMemoryReport[] = "recheck";

// The figures whose reference-method values differ from this program's by
// design.
const std::string kInterceptFigures[] = {
    figure_name::errorOf(figure_name::kIntercept),
    figure_name::lowerLimitOf(figure_name::kIntercept),
    figure_name::upperLimitOf(figure_name::kIntercept)};
// Becomes a figure's cause only when its text equals the one referenceIntercept works out, which
// is what lets it say "reproduced exactly".
constexpr std::string_view kInterceptCause =
    "known difference: this program's variance of the intercept includes the "
    "covariance of slope and natural rate, which the reference method leaves "
    "out; the report's figure is the reference method's, reproduced exactly";

std::string lineText(int line) { return "line " + std::to_string(line); }

// The shortest decimal within [low, high]: 0.02 rather than 0.0200 or
// 0.02003. Empty when the interval is empty or outside 0 to 1.
std::string simplestDecimal(double low, double high) {
  // Cutting to 0 to 1 first also turns an interval wholly outside into a crossed one: 1.2 to 1.3
  // becomes 1.2 to 1 and is refused as empty.
  low = std::max(low, 0.0);
  high = std::min(high, 1.0);
  if (low > high) return "";
  // Going from coarse to fine makes the first hit the shortest. For 0.0196 to 0.0204, no whole
  // number and no tenth lies inside, but with two decimals the middle rounds to 0.02, which does.
  for (int decimals = 0; decimals <= 9; ++decimals) {
    const double step = std::pow(10.0, -decimals);
    // The multiple nearest the middle is preferred because it keeps furthest from both ends, where
    // a figure would print differently.
    const double middle = std::round((low + high) / 2 / step) * step;
    double candidate = middle;
    if (candidate < low || candidate > high) {
      candidate = std::ceil(low / step) * step;
    }
    if (candidate >= low && candidate <= high) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", decimals, candidate);
      return text;
    }
  }
  // An interval too narrow to hold a number of nine decimals also gives an empty text, so
  // rebuildAnalysis treats it like an empty interval.
  return "";
}

// The rates that print a proportion p adjusted as `adjusted` (four
// decimals): p' = (p - C)/(1 - C) falls as C rises.
void narrowRate(double p, std::string_view adjusted, double& low,
                double& high) {
  const auto printed = readPrintedNumber(adjusted);
  // A proportion of 1 stays 1 at any rate, since (1 - C)/(1 - C) cancels, and so says nothing
  // about C; low and high are then left as they were.
  if (!printed || p >= 1) return;
  const double half = static_cast<double>(printed->unit) / 2;
  const double a = static_cast<double>(printed->value);
  const double aLow = a - half;
  const double aHigh = a + half;
  // Solved for C, the adjustment reads C = (p - p')/(1 - p'), so the highest p' gives the lowest
  // rate. With p = 0.5 printed as 0.4898, p' lies between 0.48975 and 0.48985 and C between about
  // 0.01990 and 0.02009. A bound at 1 or more would divide by zero or change the sign, so it is
  // not used. Taking max and min means repeated calls can only narrow the interval.
  if (aHigh < 1) low = std::max(low, (p - aHigh) / (1 - aHigh));
  if (aLow < 1) high = std::min(high, (p - aLow) / (1 - aLow));
}

// The decimals of a printed number whose last digit stands for `unit`.
int decimalsOf(long double unit) {
  int decimals = 0;
  // Testing against 0.5 rather than 1 absorbs the rounding of repeated multiplication: 0.0001
  // reaches about 1 after four steps and gives 4. The cap of 12 ends the loop for a unit of 0.
  while (decimals < 12 && unit < 0.5L) {
    unit *= 10;
    ++decimals;
  }
  return decimals;
}

// "from A to B", the lower first.
std::string rangeText(long double a, long double b, int decimals) {
  if (b < a) std::swap(a, b);
  return "from " + formatDecimal(a, decimals) + " to " +
         formatDecimal(b, decimals);
}

// The concentrations and the rate as far as the report's digits leave them
// open: the two ends of what prints alike.
std::vector<UncarriedInput> uncarriedInputs(const ReadReport& report,
                                            const RebuiltAnalysis& base) {
  std::vector<UncarriedInput> inputs;
  for (size_t j = 0; j < report.levels.size(); ++j) {
    const auto printed = readPrintedNumber(report.levels[j].concentration);
    if (!printed) continue;
    const long double half = printed->unit / 2;
    const long double low = printed->value - half;
    // The upper end itself would round to the next printed number, so the trial value stops just
    // short of it: for 0.0120 the two trials are 0.01195 and 0.01204995.
    const long double high = printed->value + half * 0.999L;
    // A concentration must stay above 0 and finite in single precision. One printed as 0.0000 has
    // a low end of -0.00005 and is left out, as it could not be run.
    if (!(nearestSingle(low) > 0) || !std::isfinite(static_cast<float>(high))) {
      continue;
    }
    // Levels count from 1, which leaves 0 free to mark the rate in UncarriedInput.
    const int level = static_cast<int>(j) + 1;
    const int decimals = decimalsOf(printed->unit);
    const std::string name =
        "level " + std::to_string(level) + "'s concentration";
    // The ends lie half a unit away from the printed value, so their texts need one decimal more
    // than the report prints.
    inputs.push_back({name,
                      name + " (printed " + report.levels[j].concentration +
                          "; typed values from " +
                          formatDecimal(low, decimals + 1) + " to " +
                          formatDecimal(printed->value + half, decimals + 1) +
                          " print alike)",
                      withConcentration(base, level, nearestSingle(low)),
                      withConcentration(base, level, nearestSingle(high)),
                      level, low, printed->value + half, decimals});
  }
  // The rate text is empty when the report has a control row, and "0" means that no rate needs
  // explaining; neither leaves an input to vary.
  if (!base.rateText.empty() && base.rateText != "0") {
    RebuiltAnalysis low = base;
    RebuiltAnalysis high = base;
    low.request.naturalRate = nearestSingle(base.rateLow);
    high.request.naturalRate = nearestSingle(base.rateHigh);
    inputs.push_back({"the rate typed by hand",
                      "the rate typed by hand (taken as " + base.rateText +
                          ": " + base.rateSource + ")",
                      std::move(low), std::move(high), 0, base.rateLow,
                      base.rateHigh, 4});
  }
  return inputs;
}

// 2000000 as "2,000,000".
std::string groupedThousands(long value) {
  // Commas go in from the right, so the positions still to come do not shift: 2000000 becomes
  // 2000,000 and then 2,000,000.
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(at, ",");
  }
  return digits;
}

// What the re-check says of a search for data that print alike that found
// none.
std::string searchEndText(SearchEnd end) {
  if (end == SearchEnd::kNoStart) {
    return "the search for data that print alike could not begin: the "
           "analysis converged at none of the values it first tried within "
           "the printed intervals";
  }
  if (end == SearchEnd::kNoRoom) {
    return "no data within the printed intervals print the figures that "
           "differ: the search for data that print alike found no values "
           "at which each figure comes within its printed digits";
  }
  // Reached when the budget was spent. The wording must leave the question open, because values
  // the search did not meet may still exist.
  return "the search for data that print alike ended after " +
         groupedThousands(kPrintAlikePasses) +
         " passes of the fit without finding values; it cannot rule them "
         "out: the report may yet be honest";
}

// Returns null when the report does not print the figure, which callers must test. The pointer
// leads into the report's own list and lasts no longer than that list.
const Figure* findFigure(const ReadReport& report, std::string_view name) {
  for (const Figure& f : report.figures) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Marks each different figure that moves when an uncarried input moves
// within what prints alike: the report cannot tell which value was typed.
// Returns the descriptions of the inputs that move any of them.
std::vector<std::string> explainByUncarriedDigits(
    const ReadReport& report, const RebuiltAnalysis& base,
    const ReadReport& recomputed, std::vector<FigureCheck>& checks,
    std::vector<UncarriedInput>* moving) {
  std::vector<std::string> used;
  // Each input costs two reruns of the analysis, so nothing is run unless some figure printed on
  // both sides differs.
  const bool anyDifferent =
      std::any_of(checks.begin(), checks.end(), [](const FigureCheck& c) {
        return c.verdict == Verdict::kDifferent && !c.reported.empty() &&
               !c.recomputed.empty();
      });
  if (!anyDifferent) return used;
  // Inputs are moved one at a time while the others keep their rebuilt values, so a figure that
  // shifts only when two move together is not marked here.
  for (const UncarriedInput& input : uncarriedInputs(report, base)) {
    bool movesAny = false;
    std::vector<ReadReport> variants;
    for (const RebuiltAnalysis* variant : {&input.low, &input.high}) {
      Rerun run = rerun(variant->request, variant->refit);
      // An end at which the rerun gives no report is dropped; if both ends fail, the input counts
      // as moving nothing.
      if (run.report) variants.push_back(std::move(*run.report));
    }
    for (FigureCheck& check : checks) {
      if (check.verdict != Verdict::kDifferent || check.recomputed.empty()) {
        continue;
      }
      const Figure* own = findFigure(recomputed, check.name);
      if (own == nullptr) continue;
      // The variants are held against the rerun's own text, not the reported one. This shows that
      // the figure is sensitive to the input, not that the input can reach the printed value,
      // which is why the verdict stays kDifferent.
      const bool moves = std::any_of(
          variants.begin(), variants.end(), [&](const ReadReport& v) {
            // A figure that disappears at one end of the interval counts as moved too.
            const Figure* moved = findFigure(v, check.name);
            return moved == nullptr || moved->text != own->text;
          });
      if (!moves) continue;
      movesAny = true;
      // The first input writes the opening words and later ones are joined by commas, so a cause
      // may end "level 2's concentration, level 3's concentration".
      check.cause += check.cause.empty()
                         ? "may come from digits the report does not carry: "
                         : ", ";
      check.cause += input.name;
    }
    if (movesAny) {
      used.push_back("digits not carried: " + input.description +
                     " move figures that differ");
      moving->push_back(input);
    }
  }
  return used;
}

// The concentrations that the four decimals carry with fewer than five
// significant digits.
std::string shortConcentrations(const ReadReport& report) {
  std::string list;
  for (size_t j = 0; j < report.levels.size(); ++j) {
    const auto printed = readPrintedNumber(report.levels[j].concentration);
    // Below 1, four decimals hold at most four significant digits (0.0120 holds three), while
    // 1.0000 already holds five.
    if (!printed || printed->value >= 1) continue;
    list += list.empty() ? "" : ", ";
    list += "level " + std::to_string(j + 1) + " (" +
            report.levels[j].concentration + ")";
  }
  return list;
}

// The counts whose printed observed proportion is not their quotient: the
// report contradicts itself (an edited or damaged table), said once for
// each row.
std::vector<std::string> contradictedCounts(const ReadReport& report) {
  std::vector<std::string> found;
  const auto check = [&found](const PrintedGroup& row, std::string_view shown,
                              const std::string& what) {
    const auto r = typedValue(row.responders);
    const auto n = typedValue(row.exposed);
    const auto p = readPrintedNumber(shown);
    // A row with an unreadable number, or with none exposed to divide by, is passed over here
    // rather than called a contradiction.
    if (!r || !n || !p || !(*n > 0)) return;
    const long double quotient =
        static_cast<long double>(r->value()) / n->value();
    // The quotient is judged by the digits the report shows: 9 of 50 is 0.18, so 0.1800 passes and
    // 0.1600 is reported.
    if (printsAs(quotient, *p)) return;
    found.push_back(what + " (line " + std::to_string(row.line) +
                    "): " + row.responders + " of " + row.exposed + " is " +
                    formatDecimal(quotient, decimalsOf(p->unit)) +
                    ", but the report prints " + std::string(shown) +
                    " beside it: the count contradicts its own printed "
                    "proportion");
  };
  if (report.hasControl) {
    // The control row's proportion is found among the figures by name, unlike those of the levels,
    // which have a list of their own.
    if (const Figure* f = findFigure(report, "control observed proportion")) {
      check(report.control, f->text, "the control row");
    }
  }
  for (size_t j = 0; j < report.levels.size() && j < report.observed.size();
       ++j) {
    check(report.levels[j], report.observed[j],
          "level " + std::to_string(j + 1));
  }
  return found;
}

// Meant for the two notice ends alone: anything other than kNoConvergence is worded as a singular
// regression.
std::string_view noticeName(ReportEnd end) {
  return end == ReportEnd::kNoConvergence
             ? "no convergence in 25 iterations"
             : "iterations are not converging (a singular regression)";
}

std::string_view endName(AnalysisEnd end) { return endWords(end).recheck; }

}  // namespace

// Collects the rerun's values before rounding, under the same names as the printed figures, so
// that compareFigures can tell a rounding at the edge of a digit from a real difference.
std::map<std::string, long double> exactFigures(const AnalysisResult& result) {
  namespace name = figure_name;
  std::map<std::string, long double> exact;
  // Without a finished fit there are no estimates to trust, and the empty map leaves the
  // comparison to the printed texts.
  if (result.end != AnalysisEnd::kFitted) return exact;
  const Estimates& e = result.estimates;
  auto put = [&](std::string_view figure, Extended v) {
    exact[std::string(figure)] = v.value();
  };
  if (e.hasControlRow) {
    put(name::controlProportion(name::kObserved), e.control.observed);
    put(name::controlProportion(name::kAdjusted), e.control.adjusted);
    put(name::controlProportion(name::kPredicted), e.control.predicted);
  }
  for (int j = 1; j <= levelTotal(result.data); ++j) {
    const LevelProportions& row = e.levels[j];
    put(name::levelProportion(j, name::kObserved), row.observed);
    put(name::levelProportion(j, name::kAdjusted), row.adjusted);
    // Values flagged as stopped are left out throughout; a figure without an exact value can match
    // by identical text but not by precision.
    if (!row.predictedStop) {
      put(name::levelProportion(j, name::kPredicted), row.predicted);
    }
  }
  put(name::kChiSquare, e.chiSquare);
  put(name::kTabularChiSquare, e.tabularChiSquare);
  if (!e.muStop) put(name::kMu, e.mu);
  if (!e.sigmaStop) put(name::kSigma, e.sigma);
  auto row = [&](std::string_view estimate, const ParameterRow& r) {
    put(estimate, r.estimate);
    // The estimate is entered before this test, since a stop concerns only the error and the
    // limits.
    if (r.stop) return;
    put(name::errorOf(estimate), r.error);
    put(name::lowerLimitOf(estimate), r.lower);
    put(name::upperLimitOf(estimate), r.upper);
  };
  row(name::kIntercept, e.intercept);
  row(name::kSlope, e.slope);
  // Without a control group the rate was typed, not estimated: it has no error or limits and goes
  // by another name.
  if (hasControlGroup(result.data)) {
    row(name::kRate, e.rate);
  } else {
    put(name::kTheoreticalRate, e.rate.estimate);
  }
  for (int i = 0; i < kResponseLevels; ++i) {
    const LcEcRow& r = e.lcEc[i];
    if (r.stop) continue;
    const std::string point = name::lcEc(i);
    put(point, r.point);
    if (r.hasLimits) {
      put(name::lowerLimitOf(point), r.lower);
      put(name::upperLimitOf(point), r.upper);
    }
  }
  return exact;
}

// The texts must stand in the order of the Verdict values, which index them directly.
std::string_view verdictName(Verdict verdict) {
  constexpr std::string_view kNames[kVerdicts] = {
      "identical", "within printed precision", "known difference", "different"};
  return kNames[static_cast<int>(verdict)];
}

bool ReportCheck::agrees() const {
  // Both outcomes may leave the list of figures empty, and none_of is true for an empty list, so
  // without this test they would pass as agreement. Header-only reports and intact notices do
  // agree in that way.
  if (outcome == CheckOutcome::kUnreadable ||
      outcome == CheckOutcome::kStopped) {
    return false;
  }
  return std::none_of(figures.begin(), figures.end(), [](const FigureCheck& c) {
    return c.verdict == Verdict::kDifferent;
  });
}

ReportVerdict ReportCheck::verdict() const {
  if (agrees()) return ReportVerdict::kAgrees;
  // Data that print alike soften a disagreement only after a real comparison; the figures
  // themselves keep their different verdicts.
  if (outcome == CheckOutcome::kCompared && !alike.empty()) {
    return ReportVerdict::kAgreesAlike;
  }
  return ReportVerdict::kDiffers;
}

std::string_view reportVerdictName(ReportVerdict verdict) {
  constexpr std::string_view kNames[] = {
      "agrees", "agrees with data that print alike", "differs"};
  return kNames[static_cast<int>(verdict)];
}

std::optional<RebuiltAnalysis> rebuildAnalysis(const ReadReport& report,
                                               std::string* error) {
  // Returning nullopt from here lets each refusal be a single return statement. The caller's error
  // pointer must not be null, and it is written only on refusal.
  auto refuse = [&](int line, const std::string& why) {
    *error = lineText(line) + ": " + why;
    return std::nullopt;
  };
  RebuiltAnalysis rebuilt;
  AnalysisOptions& options = rebuilt.request.options;
  options.fullReport = report.fullReport;
  options.title = report.title;
  options.outputName = report.target == PrintedTarget::kPrinter
                           ? std::string(kPrinterName)
                           : std::string(kMemoryReport);

  // Without a control row both counts go to makeDataSet as 0.
  Single controlResponders = 0;
  Single controlExposed = 0;
  if (report.hasControl) {
    const auto n = typedValue(report.control.exposed);
    const auto r = typedValue(report.control.responders);
    if (!n || !r)
      return refuse(report.control.line, "the control row's counts");
    // A control row with no responders is refused, as are more responders than exposed.
    if (!(*r > 0) || *r > *n) {
      return refuse(report.control.line,
                    "a control row needs responders, and no more than were "
                    "exposed");
    }
    controlResponders = *r;
    controlExposed = *n;
  }

  const int groups =
      static_cast<int>(report.levels.size()) + (report.hasControl ? 1 : 0);
  if (report.levels.size() < 3) {
    return refuse(report.levels.front().line,
                  "the table holds fewer than three levels");
  }
  // The control row takes up one of the groups, so a full kMaxLevels of levels passes only without
  // it.
  if (groups > kMaxLevels) {
    return refuse(report.levels.front().line,
                  "the table holds more than 20 groups");
  }
  std::vector<LevelCounts> levels;
  for (const PrintedGroup& level : report.levels) {
    const auto c = typedValue(level.concentration);
    const auto n = typedValue(level.exposed);
    const auto r = typedValue(level.responders);
    if (!c || !n || !r) return refuse(level.line, "a level's numbers");
    if (!(*c > 0)) return refuse(level.line, "a concentration not above 0");
    if (!(*n > 0)) return refuse(level.line, "a level with none exposed");
    if (*r < 0 || *r > *n) {
      return refuse(level.line, "more responding than exposed");
    }
    levels.push_back({*c, *r, *n});
  }
  rebuilt.request.data = makeDataSet(controlResponders, controlExposed, levels);

  // The rate typed by hand, without a control group: the report prints it
  // in full mode (four decimals) and shows it in every adjusted proportion.
  Single typedRate = 0;
  if (!report.hasControl) {
    // The search for the typed rate starts from the whole range 0 to 1, and each printed figure
    // that depends on the rate cuts it down.
    double low = 0;
    double high = 1;
    std::string source;
    if (!report.theoreticalRate.empty()) {
      if (const auto printed = readPrintedNumber(report.theoreticalRate)) {
        const double half = static_cast<double>(printed->unit) / 2;
        low = std::max(low, static_cast<double>(printed->value) - half);
        high = std::min(high, static_cast<double>(printed->value) + half);
      }
      source = "printed " + report.theoreticalRate;
    }
    for (size_t j = 0; j < report.levels.size(); ++j) {
      const double p = levels[j].responders.value() /
                       static_cast<double>(levels[j].exposed.value());
      // The observed proportion is worked out again from the counts, as the printed one is itself
      // rounded. If the rate is printed as 0.0200, leaving 0.01995 to 0.02005, a level with p =
      // 0.5 and 0.4898 adjusted narrows it no further, and simplestDecimal gives 0.02.
      narrowRate(p, report.adjusted[j], low, high);
    }
    source += source.empty() ? "from the adjusted proportions"
                             : ", and the adjusted proportions";
    std::string text = simplestDecimal(low, high);
    if (text.empty()) {
      // No one rate prints every figure of the table: the printed rate, or
      // none; the comparison shows which figures disagree.
      text = report.theoreticalRate.empty() ? "0" : report.theoreticalRate;
      source += " (which no single rate gives)";
    }
    rebuilt.rateText = text;
    // The ends are kept even when they have crossed: low above high is how checkReport recognises
    // that no single rate fits the table.
    rebuilt.rateLow = std::max(low, 0.0);
    rebuilt.rateHigh = std::min(high, 1.0);
    rebuilt.rateSource = source;
    // A text that cannot be read as a typed value leaves the rate at 0.
    if (const auto value = typedValue(text)) typedRate = *value;
  }
  rebuilt.request.naturalRate =
      enteredNaturalRate(rebuilt.request.data, typedRate);
  // A report with a control row shows a fit that used it: no refit. Without
  // one the answer is never asked for (nor can the report tell a test
  // without a control group from one refitted without it: both print the
  // same).
  rebuilt.refit = false;
  return rebuilt;
}

std::optional<InterceptTexts> referenceIntercept(const AnalysisResult& result) {
  // The covariance left out by the reference method exists only where the natural rate was
  // estimated, so without a control group there is nothing to reproduce.
  if (result.end != AnalysisEnd::kFitted || !hasControlGroup(result.data)) {
    return std::nullopt;
  }
  const FitState& fit = result.fit;
  const Estimates& q = result.estimates;
  const Single C = fit.naturalRate;
  // The variance sums three parts: the mean response, the slope carried to x = 0 by the squared
  // mean, and the natural rate. Their covariance is left out on purpose. The steps stay in Single
  // and in this order because the result must match a printed text to its last digit.
  Single Va = 1 / fit.sumNW + fit.meanX * fit.meanX * q.varianceSlope;
  Va += fit.meanQ * fit.meanQ * q.varianceRate / ((1 - C) * (1 - C));
  // The heterogeneity factor scales the variance, so it belongs under the root; the limits then
  // lie tMultiplier errors on either side of the intercept.
  const Single error = sqrt(Va * q.heterogeneity);
  const Single lower = fit.intercept - q.tMultiplier * error;
  const Single upper = fit.intercept + q.tMultiplier * error;
  auto text = [](Single v) {
    return std::string(trimmed(formatTemplate("####.######", {v})));
  };
  return InterceptTexts{text(error), text(lower), text(upper)};
}

std::vector<FigureCheck> compareFigures(
    const ReadReport& reported, const ReadReport& recomputed,
    const std::map<std::string, long double>& exact,
    const std::optional<InterceptTexts>& reference) {
  // Looks up the rerun's figures by name. Entries are erased as they are matched, so what remains
  // at the end is what only the rerun prints; a name reported twice finds no partner the second
  // time and stays different. The pointers need recomputed to outlive the map.
  std::map<std::string, const Figure*> own;
  for (const Figure& f : recomputed.figures) own[f.name] = &f;
  std::vector<FigureCheck> checks;
  for (const Figure& f : reported.figures) {
    // Starts as different, so a figure the rerun does not print needs no case of its own and keeps
    // an empty recomputed text.
    FigureCheck check{f.name, f.kind, Verdict::kDifferent, f.text, "",
                      f.line, ""};
    const auto found = own.find(f.name);
    if (found != own.end()) {
      check.recomputed = found->second->text;
      own.erase(found);
      const auto printed = readPrintedNumber(check.reported);
      const auto value = exact.find(f.name);
      // Identical text comes first because it also settles figures that are not numbers. Otherwise
      // the rerun's unrounded value is tested against the digits the report shows.
      if (check.reported == check.recomputed) {
        check.verdict = Verdict::kIdentical;
      } else if (printed && value != exact.end() &&
                 printsAs(value->second, *printed)) {
        check.verdict = Verdict::kWithinPrecision;
      }
      // Tried last, so that the known difference explains only what is still unexplained. Name and
      // text must both match; an intercept limit with any other digits stays different.
      if (check.verdict == Verdict::kDifferent && reference) {
        const std::string_view texts[] = {reference->error, reference->lower,
                                          reference->upper};
        for (int i = 0; i < 3; ++i) {
          if (f.name == kInterceptFigures[i] && f.text == texts[i]) {
            check.verdict = Verdict::kKnownDifference;
            check.cause = std::string(kInterceptCause);
          }
        }
      }
    }
    checks.push_back(std::move(check));
  }
  // Figures that only the analysis run again prints, in its order.
  for (const Figure& f : recomputed.figures) {
    if (own.count(f.name) == 0) continue;
    checks.push_back({f.name, f.kind, Verdict::kDifferent, "", f.text, 0, ""});
  }
  return checks;
}

std::vector<FigureCheck> compareWithRerun(const ReadReport& reported,
                                          const ReadReport& recomputed,
                                          const AnalysisResult& result) {
  std::map<std::string, long double> exact;
  std::optional<InterceptTexts> reference;
  // These extra calculations can fail although the rerun printed its report. Both results are then
  // dropped, even exact figures already worked out, and the comparison rests on the texts alone.
  try {
    exact = exactFigures(result);
    reference = referenceIntercept(result);
  } catch (const FatalError&) {
    exact.clear();
    reference.reset();
  }
  return compareFigures(reported, recomputed, exact, reference);
}

ReportCheck checkReport(const ArchiveEntry& entry) {
  ReportCheck check;
  check.firstLine = entry.firstLine;
  if (!entry.report) {
    check.outcome = CheckOutcome::kUnreadable;
    check.message = entry.failure;
    check.messageLine = entry.failureLine;
    return check;
  }
  const ReadReport& report = *entry.report;
  check.title = report.title;
  check.fullReport = report.fullReport;
  check.target = report.target;
  check.hasControl = report.hasControl;
  check.levels = static_cast<int>(report.levels.size());
  switch (report.end) {
    case ReportEnd::kHeaderOnly:
      check.outcome = CheckOutcome::kHeaderOnly;
      check.message =
          "the analysis ended before the fit (the number of levels or the "
          "data checks, whose notices go to the screen only): the report "
          "holds its header and no data";
      return check;
    // A notice holds no table to type in, so the check ends here without figures, and agrees()
    // accepts it.
    case ReportEnd::kNoConvergence:
    case ReportEnd::kSingular:
      check.outcome = CheckOutcome::kNotice;
      check.message = "ended early: " + std::string(noticeName(report.end)) +
                      "; the notice is intact, and the report carries no "
                      "data to analyse again";
      return check;
    case ReportEnd::kFitted:
      break;
  }

  std::string error;
  const auto rebuilt = rebuildAnalysis(report, &error);
  if (!rebuilt) {
    check.outcome = CheckOutcome::kUnreadable;
    check.message = "the table cannot be typed in again: " + error;
    return check;
  }
  check.rate = rebuilt->rateText;
  if (!report.hasControl && rebuilt->rateText != "0") {
    // Crossed ends mean that no one rate gives the table, so the sentence about any rate between
    // them is left out.
    const bool oneRate = rebuilt->rateLow <= rebuilt->rateHigh;
    check.limits.push_back(
        "the rate typed by hand is taken as " + rebuilt->rateText + " (" +
        rebuilt->rateSource + ")" +
        (oneRate ? ": any rate " +
                       rangeText(rebuilt->rateLow, rebuilt->rateHigh, 6) +
                       " prints the same table"
                 : "") +
        (report.fullReport ? "" : "; an abbreviated report does not print it"));
  }
  const std::string shortList = shortConcentrations(report);
  if (!shortList.empty()) {
    // This must remain the last limit added before the uncarried digits are examined, because it
    // may be taken off the end again below.
    check.limits.push_back(
        "concentrations are printed to four decimals, which leaves fewer than "
        "five significant digits for " +
        shortList + "; a value typed with more digits can give other figures");
  }

  Rerun run = rerun(rebuilt->request, rebuilt->refit);
  if (!run.report) {
    check.outcome = CheckOutcome::kStopped;
    check.message = "the analysis run again stopped: " + run.failure;
    return check;
  }
  check.outcome = CheckOutcome::kCompared;
  check.figures = compareWithRerun(report, *run.report, run.result);
  // A rerun that ends without a fit may share few figures with the report, so the different ending
  // is itself entered as a difference, ahead of the others and before agreement is judged.
  if (run.result.end != AnalysisEnd::kFitted) {
    check.figures.insert(
        check.figures.begin(),
        {"outcome", FigureKind::kNote, Verdict::kDifferent, "fitted",
         std::string(endName(run.result.end)), report.firstLine, ""});
  }
  check.contradictions = contradictedCounts(report);
  std::vector<UncarriedInput> moving;
  const std::vector<std::string> uncarried = explainByUncarriedDigits(
      report, *rebuilt, *run.report, check.figures, &moving);
  // The general warning about short concentrations gives way to the notes that name the inputs
  // which move a figure.
  if (!uncarried.empty() && !shortList.empty()) check.limits.pop_back();
  check.limits.insert(check.limits.end(), uncarried.begin(), uncarried.end());
  // Digits the report does not print may account for every difference:
  // data within the printed intervals that reproduce every figure. A count
  // that contradicts its own proportion is no such digit. Where no input
  // moves a differing figure from one end of its interval to the other
  // (a figure that only the fit's rounding moves, or an analysis that ends
  // otherwise at the printed data), every input is searched.
  if (!check.agrees() && check.contradictions.empty()) {
    // Searching only the inputs known to matter spends the limited passes of the fit on fewer
    // unknowns.
    const std::vector<UncarriedInput> searched =
        moving.empty() ? uncarriedInputs(report, *rebuilt) : moving;
    SearchEnd end = SearchEnd::kNoStart;
    if (const auto texts =
            dataThatPrintAlike(report, *rebuilt, searched, &end)) {
      for (size_t i = 0; i < searched.size(); ++i) {
        // The texts come back in the order of the searched inputs, so one index pairs each name
        // with its value, as in "level 2's concentration 0.01203".
        check.alike.push_back(searched[i].name + " " + (*texts)[i]);
      }
    } else {
      check.limits.push_back(searchEndText(end));
    }
  }
  for (const FigureCheck& f : check.figures) {
    ++check.counts[static_cast<int>(f.kind)][static_cast<int>(f.verdict)];
  }
  return check;
}

// Keeps the order of the archive. An entry that could not be read still gets a check, with its
// failure as the message, and does not keep the following ones from being examined.
std::vector<ReportCheck> checkArchive(std::string_view bytes) {
  std::vector<ReportCheck> checks;
  for (const ArchiveEntry& entry : readArchive(bytes)) {
    checks.push_back(checkReport(entry));
  }
  return checks;
}

}  // namespace probit
