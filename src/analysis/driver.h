#ifndef PROBIT_ANALYSIS_DRIVER_H_
#define PROBIT_ANALYSIS_DRIVER_H_

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "analysis/flow.h"
#include "fit/fit_state.h"
#include "report/report_quantities.h"
#include "report/stat_tables.h"

namespace probit {

class Console;
class ReportChannel;

// The records of one analysis, owned by the driver and cleared together at
// a restart (`analysis = Analysis{}`).
struct Analysis {
  AnalysisOptions options;
  DataSet data;
  FitState fit;
  StatTables tables;
  ReportQuantities quantities;
};

// Runs analyses until the closing question is answered N, then closes the
// report. A FatalError passes through to the caller.
void runProgram(Console& console, ReportChannel& report);

// One analysis, from the setting of the natural rate and π to the answer of
// the closing question. Returns true when another analysis is wanted; the
// records and the report have then been cleared and closed and the screen
// cleared.
bool runAnalysis(Console& console, ReportChannel& report, Analysis& analysis);

// The part of an analysis after the data checks: the statistical tables,
// the fit (with its recovery and refits) and the report. Returns kEndAnalysis
// when the fit ended the analysis with its notices. REQUIRES: the report is
// open, the data are entered and checked, fit.pi and fit.naturalRate set.
Flow fitAndReport(Console& console, ReportChannel& report, Analysis& analysis);

// The closing question "Fit another data set ", asked at row 15, column 1.
bool askFitAnother(Console& console);

}  // namespace probit

#endif  // PROBIT_ANALYSIS_DRIVER_H_
