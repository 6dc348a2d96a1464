#ifndef PROBIT_CONSOLE_NUMBER_LAYOUT_H_
#define PROBIT_CONSOLE_NUMBER_LAYOUT_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "console/number_model.h"

namespace probit {

class Console;
class ReportChannel;

// A number handed to a layout. It is a stored Single, except where a result
// lies beyond the single-precision range and must still be written (an LC/EC
// value 10^m with m above about 38.5): then the extended value itself.
class LayoutValue {
 public:
  LayoutValue(Single s) : v_(s.value()) {}  // NOLINT
  static LayoutValue extended(Extended e) { return LayoutValue(e.value()); }
  long double value() const { return v_; }

 private:
  explicit LayoutValue(long double v) : v_(v) {}
  long double v_;
};

// The text of the numbers laid out through the template: literal characters
// as they stand, each number in the next "#", "##.##"-style field; the
// template starts again when numbers remain after its last field, and the
// text stops before the first field that gets no number.
std::string formatTemplate(std::string_view tmpl,
                           std::span<const LayoutValue> values);
std::string formatTemplate(std::string_view tmpl,
                           std::initializer_list<LayoutValue> values);

// The default layout of one number: the sign position, at most seven
// significant digits in fixed or exponent form, and one trailing blank
// (" 0 ", " .05 ", "-.5 ", " 1.234568E+07 ").
std::string formatNumber(LayoutValue value);

// Writes formatTemplate's text directly (never starting a new line of its
// own accord), then a line end when lineEnd is set.
void printTemplate(Console& console, std::string_view tmpl,
                   std::initializer_list<LayoutValue> values, bool lineEnd);
void printTemplate(ReportChannel& report, std::string_view tmpl,
                   std::initializer_list<LayoutValue> values, bool lineEnd);

}  // namespace probit

#endif  // PROBIT_CONSOLE_NUMBER_LAYOUT_H_
