#ifndef PROBIT_ANALYSIS_FLOW_H_
#define PROBIT_ANALYSIS_FLOW_H_

namespace probit {

// What a step of the analysis tells the driver: go on with the next step, or
// end the analysis early and go straight to the closing question. Callers
// must look at it.
enum class [[nodiscard]] Flow { kContinue, kEndAnalysis };

}  // namespace probit

#endif  // PROBIT_ANALYSIS_FLOW_H_
