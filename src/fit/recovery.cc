#include "fit/recovery.h"

#include <string_view>

#include "analysis/driver_helpers.h"
#include "console/console.h"
#include "console/report_channel.h"
#include "fit/notice_box.h"

namespace probit {

RecoveryChoice notConvergingRecovery(Console& console, ReportChannel& report,
                                     const AnalysisOptions& options,
                                     DataSet& data, FitState& fit) {
  constexpr std::string_view kLines[] = {
      "   Note : Iterations are not converging.  This usually     ",
      "          means that only one concentration is on the      ",
      "          linear portion of the concentration response     ",
      "          curve.                                           ",
  };
  console.clearScreen();
  printLine(console, " ");
  printLine(console, " ");
  writeBlockBox(console, {kLines[0], kLines[1], kLines[2], kLines[3]});
  printLine(console, "");
  printLine(console, "");

  // The offer is made only while the rate is estimated from the control
  // group; a rate held fixed has nothing to fall back to.
  if (hasControlGroup(data)) {
    printLine(console, "");
    printLine(console,
              "It may be possible to fit the data assuming the spontaneous");
    printLine(console, "control rate is zero.");
    printLine(console, "");
    if (askLetter(console, "Would you like to try", "NY", nullptr, "") == 'Y') {
      data.controlExposed = 0;
      data.controlResponders = 0;
      fit.naturalRate = 0;
      showWorking(console);
      return RecoveryChoice::kRefit;
    }
  }

  printLine(report, options.title);
  printLine(report, " ");
  printLine(report, " ");
  printLine(report, " ");
  writeStarredBox(report, {kLines[0], kLines[1], kLines[2], kLines[3]});
  printLine(console, " ");
  printLine(console, " ");
  return RecoveryChoice::kEndAnalysis;
}

}  // namespace probit
