#ifndef PROBIT_FIT_RECOVERY_H_
#define PROBIT_FIT_RECOVERY_H_

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "fit/fit_state.h"

namespace probit {

class Console;
class ReportChannel;

enum class [[nodiscard]] RecoveryChoice {
  kRefit,        // the control group is set to zero; fit again from setUpFit
  kEndAnalysis,  // the notes are written; the closing question follows
};

// After a singular regression: the boxed note, and when the rate was being
// estimated the offer to fit again with the natural rate at zero. On kRefit
// N_c, R_c and C are 0 and the screen shows "Working ..." again.
RecoveryChoice notConvergingRecovery(Console& console, ReportChannel& report,
                                     const AnalysisOptions& options,
                                     DataSet& data, FitState& fit);

}  // namespace probit

#endif  // PROBIT_FIT_RECOVERY_H_
