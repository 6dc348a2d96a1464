#ifndef PROBIT_FIT_NOTICE_BOX_H_
#define PROBIT_FIT_NOTICE_BOX_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_box.h"

namespace probit {

// The boxed notices of a failed fit. The same text lines (each 59
// characters) are framed by asterisks in the report and by full blocks
// (code 219 of code page 437) on the screen, with a blank line inside the
// frame above and below the text.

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
  const std::string empty(59, ' ');
  std::vector<std::string_view> inner{empty};
  inner.insert(inner.end(), lines.begin(), lines.end());
  inner.push_back(empty);
  writeScreenBox(console, inner);
}

}  // namespace probit

#endif  // PROBIT_FIT_NOTICE_BOX_H_
