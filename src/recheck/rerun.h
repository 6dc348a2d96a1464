#ifndef PROBIT_RECHECK_RERUN_H_
#define PROBIT_RECHECK_RERUN_H_

#include <optional>
#include <string>
#include <string_view>

#include "analysis/analyse_data_set.h"
#include "numbers/number_model.h"
#include "recheck/recheck.h"
#include "report/report_reader.h"

namespace probit {

// The analysis of a rebuilt request run again in memory, and the small
// conversions between a report's texts and the values typed in again.

// The analysis run again, and its report read back.
struct Rerun {
  AnalysisResult result;
  std::optional<ReadReport> report;
  std::string failure;  // a fatal error, or the new report unreadable
};

// Runs the analysis of `request` with its report written in memory,
// answering the recovery question with `refit`. Never throws: a fatal
// error is the failure.
Rerun rerun(const AnalysisRequest& request, bool refit);

// A field's text as a typed number answer reads it (a trailing % dropped);
// nullopt when the answer would be refused.
std::optional<Single> typedValue(std::string_view text);

// The single nearest to v.
Single nearestSingle(long double v);

// v with `decimals` decimals ("%.*Lf").
std::string formatDecimal(long double v, int decimals);

// Whether `value` prints as `printed`: it rounds to the printed digits, or
// misses them by no more than a millionth of itself (some units of single
// precision, as a value at the edge between two printed digits may; for a
// figure of many digits, such as a parameter of six decimals above 1, that
// is more than a unit of its last digit).
bool printsAs(long double value, const PrintedNumber& printed);

// The request with one level's concentration (from 1) set to `value`.
RebuiltAnalysis withConcentration(const RebuiltAnalysis& base, int level,
                                  Single value);

}  // namespace probit

#endif  // PROBIT_RECHECK_RERUN_H_
