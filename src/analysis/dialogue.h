#ifndef PROBIT_ANALYSIS_DIALOGUE_H_
#define PROBIT_ANALYSIS_DIALOGUE_H_

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "analysis/flow.h"
#include "fit/fit_state.h"

namespace probit {

class Console;
class ReportChannel;

// The opening dialogue: the banner, the report mode, the output target and
// the title; opens the report on the target and writes the seven header
// lines; leaves the screen showing the description. Never ends the analysis.
void runOpeningDialogue(Console& console, ReportChannel& report,
                        AnalysisOptions& options);

// Data entry and editing: the control group, the level count, the levels,
// the table with its corrections and the control block. Fills `data` and
// sets fit.naturalRate. Returns kEndAnalysis when the level count is out of
// bounds (after its message); otherwise kContinue on a cleared screen.
Flow enterData(Console& console, DataSet& data, FitState& fit);

// The data checks: at least three distinct concentrations and two distinct
// concentrations with a partial response. Returns kEndAnalysis after the
// boxed notice when they fail.
Flow checkData(Console& console, const DataSet& data);

}  // namespace probit

#endif  // PROBIT_ANALYSIS_DIALOGUE_H_
