// PLACEHOLDER until the dialogue is written.
#include "analysis/dialogue.h"
namespace probit {
void runOpeningDialogue(Console&, ReportChannel&, AnalysisOptions&) {}
Flow enterData(Console&, DataSet&, FitState&) { return Flow::kEndAnalysis; }
Flow checkData(Console&, const DataSet&) { return Flow::kEndAnalysis; }
}  // namespace probit
