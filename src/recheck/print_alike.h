#ifndef PROBIT_RECHECK_PRINT_ALIKE_H_
#define PROBIT_RECHECK_PRINT_ALIKE_H_

#include <optional>
#include <string>
#include <vector>

#include "recheck/recheck.h"
#include "report/report_reader.h"

namespace probit {

// The search for data that print alike: values of the concentrations (and
// a rate typed by hand) within what the report's digits leave open, with
// which the analysis run again reproduces every printed figure.

// A value typed with more digits than the report carries.
struct UncarriedInput {
  std::string name;         // "level 2's concentration"
  std::string description;  // "level 2's concentration (printed 0.0120; ...)"
  RebuiltAnalysis low;
  RebuiltAnalysis high;
  int level = 0;         // the level of a concentration; 0: the rate
  long double from = 0;  // the values that print alike, from ...
  long double to = 0;    // ... to (not included for a concentration)
  int decimals = 0;      // the decimals printed
};

// The number of printed figures of `report` that the analysis of
// `analysis` does not reproduce as the re-check holds a figure to its
// report (the same text, the rounding of a value at the edge between two
// printed digits, or the known difference of the intercept); -1 when it
// reaches no report.
int figuresNotReproduced(const ReadReport& report,
                         const RebuiltAnalysis& analysis);

// How a search for data that print alike ended.
enum class SearchEnd {
  kFound,
  // Each figure's straight line in the inputs misses its printed digits
  // by more than its scatter everywhere within the intervals together:
  // no data there print the report.
  kNoRoom,
  // The fits of the budget were spent: values may exist that it did not
  // meet.
  kSpent,
  // The analysis converged at none of the values first tried (or there was
  // nothing to search): the search could not begin.
  kNoStart,
};

// The fits of one search at most, in passes of the fit.
inline constexpr long kPrintAlikePasses = 2000000;

// Values of `inputs` within what prints alike with which every printed
// figure of `report` is reproduced, as typed texts in the order of
// `inputs`, each with the fewest decimals that still reproduce it; nullopt
// when none were found, and *end (when given) says why. Deterministic (the
// same report gives the same values) and bounded: kPrintAlikePasses passes
// of the fit.
std::optional<std::vector<std::string>> dataThatPrintAlike(
    const ReadReport& report, const RebuiltAnalysis& base,
    const std::vector<UncarriedInput>& inputs, SearchEnd* end = nullptr);

}  // namespace probit

#endif  // PROBIT_RECHECK_PRINT_ALIKE_H_
