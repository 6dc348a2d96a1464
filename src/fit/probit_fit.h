#ifndef PROBIT_FIT_PROBIT_FIT_H_
#define PROBIT_FIT_PROBIT_FIT_H_

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "fit/fit_state.h"

namespace probit {

class Console;
class ReportChannel;

// How a fit ended.
enum class [[nodiscard]] FitOutcome {
  kConverged,     // the report follows
  kNotConverged,  // the notices are written; the analysis ends
  kSingular,      // S_xx was 0: notConvergingRecovery takes over
};

// Before the first pass: which levels take part in the starting regression
// (w_j = 1 or 0), and q_j = 0.
void setUpFit(const DataSet& data, FitState& fit);

enum class [[nodiscard]] RegressionResult { kSolved, kSingular };

// The weighted regression that begins every pass; on the starting pass it
// also stores the empirical probits. Moves C when the rate is estimated.
RegressionResult regressionStep(const DataSet& data, FitState& fit);

// Recomputes every level's expected and working probit, rate variate and
// weight from the current a, b and C.
void updateStep(const DataSet& data, FitState& fit);

// Sets fit.converged when the pass has converged. Past the pass limit it
// writes the no-convergence notices to the screen and the report and
// returns false (the analysis ends); otherwise true.
[[nodiscard]] bool convergenceTest(Console& console, ReportChannel& report,
                                   const AnalysisOptions& options,
                                   FitState& fit);

// The iteration, from pass 0 until it converges, passes its limit or meets
// a singular regression.
FitOutcome runFit(Console& console, ReportChannel& report,
                  const AnalysisOptions& options, const DataSet& data,
                  FitState& fit);

}  // namespace probit

#endif  // PROBIT_FIT_PROBIT_FIT_H_
