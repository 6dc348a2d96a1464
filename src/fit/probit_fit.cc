// PLACEHOLDER until the fit is written.
#include "fit/probit_fit.h"
#include "fit/recovery.h"
namespace probit {
void setUpFit(const DataSet&, FitState&) {}
FitOutcome runFit(Console&, ReportChannel&, const AnalysisOptions&, const DataSet&, FitState&) { return FitOutcome::kNotConverged; }
RecoveryChoice notConvergingRecovery(Console&, ReportChannel&, const AnalysisOptions&, DataSet&, FitState&) { return RecoveryChoice::kEndAnalysis; }
}  // namespace probit
