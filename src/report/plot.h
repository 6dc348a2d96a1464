#ifndef PROBIT_REPORT_PLOT_H_
#define PROBIT_REPORT_PLOT_H_

#include <array>

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "fit/fit_state.h"

namespace probit {

class Console;
class ReportChannel;

// The 51-by-71 character grid of the plot: row 1 is probit 10, row 51 probit
// 0; a cell holds 0 (empty), 'o' (a level) or '.' (the fitted line).
struct PlotGrid {
  static constexpr int kRows = 51;
  static constexpr int kColumns = 71;
  std::array<std::array<char, kColumns + 1>, kRows + 1> cells{};  // [1..][1..]
};

// Full mode: the plot of adjusted probits and the fitted line, its axis and
// labels, and a page eject. Both modes: when the report went to a disk file,
// "Output stored in " and the name at row 12, column 30 of the screen.
void writePlot(ReportChannel& report, Console& console,
               const AnalysisOptions& options, const DataSet& data,
               const FitState& fit);

}  // namespace probit

#endif  // PROBIT_REPORT_PLOT_H_
