// PLACEHOLDER until the report is written.
#include "report/report_sections.h"
#include "report/plot.h"
namespace probit {
void writeProportionSection(ReportChannel&, const AnalysisOptions&, const DataSet&, const FitState&, const StatTables&, ReportQuantities&) {}
void writeEstimatesSection(ReportChannel&, const AnalysisOptions&, const DataSet&, const FitState&, ReportQuantities&) {}
void writeLcEcSection(ReportChannel&, const AnalysisOptions&, const DataSet&, const FitState&, const StatTables&, const ReportQuantities&) {}
void writePlot(ReportChannel&, Console&, const AnalysisOptions&, const DataSet&, const FitState&) {}
}  // namespace probit
