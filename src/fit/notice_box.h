#ifndef PROBIT_FIT_NOTICE_BOX_H_
#define PROBIT_FIT_NOTICE_BOX_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"

namespace probit {

// The boxed notices of a failed fit. The same text lines (each 59
// characters) are framed by asterisks in the report and by full blocks
// (code 219 of code page 437) on the screen, with a blank line inside the
// frame above and below the text.

// The full block of the screen's character set.
inline constexpr char kFullBlock = '\xDB';

// Writes the box to the report: three blanks, then 61 characters wide.
inline void writeStarredBox(ReportChannel& report,
                            std::initializer_list<std::string_view> lines) {
  const std::string edge = "   " + std::string(61, '*');
  const std::string empty = "   *" + std::string(59, ' ') + "*";
  printLine(report, edge);
  printLine(report, empty);
  for (std::string_view line : lines) {
    printLine(report, "   *" + std::string(line) + "*");
  }
  printLine(report, empty);
  printLine(report, edge);
}

// Writes the box to the screen: five blanks, then 61 characters wide.
inline void writeBlockBox(Console& console,
                          std::initializer_list<std::string_view> lines) {
  const std::string side(1, kFullBlock);
  const std::string edge = "     " + std::string(61, kFullBlock);
  const std::string empty = "     " + side + std::string(59, ' ') + side;
  printLine(console, edge);
  printLine(console, empty);
  for (std::string_view line : lines) {
    printLine(console, "     " + side + std::string(line) + side);
  }
  printLine(console, empty);
  printLine(console, edge);
}

}  // namespace probit

#endif  // PROBIT_FIT_NOTICE_BOX_H_
