// PLACEHOLDER until the number layout is written.
#include "console/number_layout.h"
namespace probit {
std::string formatTemplate(std::string_view, std::span<const LayoutValue>) { return ""; }
std::string formatTemplate(std::string_view t, std::initializer_list<LayoutValue> v) { return formatTemplate(t, std::span<const LayoutValue>(v.begin(), v.size())); }
std::string formatNumber(LayoutValue) { return " 0 "; }
void printTemplate(Console&, std::string_view, std::initializer_list<LayoutValue>, bool) {}
void printTemplate(ReportChannel&, std::string_view, std::initializer_list<LayoutValue>, bool) {}
}  // namespace probit
