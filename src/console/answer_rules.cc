// PLACEHOLDER until the answer rules are written.
#include "console/answer_rules.h"
namespace probit {
std::optional<std::string> readTextAnswer(std::string_view line) { return std::string(line); }
NumberAnswer readNumberAnswer(std::string_view) { return {NumberAnswer::Status::kAccepted, Single()}; }
std::string_view refusalMessage(NumberAnswer::Status) { return ""; }
}  // namespace probit
