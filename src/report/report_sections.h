#ifndef PROBIT_REPORT_REPORT_SECTIONS_H_
#define PROBIT_REPORT_REPORT_SECTIONS_H_

#include "analysis/analysis_options.h"
#include "analysis/data_set.h"
#include "fit/fit_state.h"
#include "report/report_quantities.h"
#include "report/stat_tables.h"

namespace probit {

class ReportChannel;

// The title, the table of observed, adjusted and (full mode) predicted
// proportions, and the heterogeneity test. Sets χ², df, t and h.
void writeProportionSection(ReportChannel& report,
                            const AnalysisOptions& options, const DataSet& data,
                            const FitState& fit, const StatTables& tables,
                            ReportQuantities& quantities);

// V_b, g, V_C and V_a (g held at the largest single when it would pass the
// single range); the slope note when g >= 1; in full mode Mu, Sigma, the
// parameter table and a page eject.
void writeEstimatesSection(ReportChannel& report,
                           const AnalysisOptions& options, const DataSet& data,
                           const FitState& fit, ReportQuantities& quantities);

// The LC/EC table with fiducial limits (abbreviated mode: the 1 % and 50 %
// points), its note line and a page eject.
void writeLcEcSection(ReportChannel& report, const AnalysisOptions& options,
                      const DataSet& data, const FitState& fit,
                      const StatTables& tables,
                      const ReportQuantities& quantities);

}  // namespace probit

#endif  // PROBIT_REPORT_REPORT_SECTIONS_H_
