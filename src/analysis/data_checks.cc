#include <vector>

#include "analysis/dialogue.h"
#include "console/screen_box.h"
#include "console/console.h"

namespace probit {

namespace {

// The number of distinct values among `values`, compared for exact
// equality: a value counts when it equals none listed before it.
int countDistinct(const std::vector<Single>& values) {
  std::vector<Single> listed;
  for (Single value : values) {
    bool seen = false;
    for (Single other : listed) {
      if (value == other) {
        seen = true;
        break;
      }
    }
    if (!seen) listed.push_back(value);
  }
  return static_cast<int>(listed.size());
}

void showPartialResponseNotice(Console& console) {
  console.clearScreen();
  writeBlankLines(console, 2);
  writeScreenBox(
      console, {"                                                           ",
                "   Note : data file must contain at least two              ",
                "          concentrations for which the percent             ",
                "          responding is between 0% and 100%                ",
                "                                                           "});
  writeBlankLines(console, 2);
}

void showUniqueLevelNotice(Console& console) {
  console.clearScreen();
  writeBlankLines(console, 2);
  writeScreenBox(
      console, {"                                                           ",
                "   Note : data file must contain at least three            ",
                "          unique concentration levels.                     ",
                "                                                           "});
}

}  // namespace

Flow checkData(Console& console, const DataSet& data) {
  const int k = levelTotal(data);
  std::vector<Single> levels;
  std::vector<Single> partial;  // some, but not all, responded
  for (int j = 1; j <= k; ++j) {
    levels.push_back(data.concentration[j]);
    if (data.responders[j] > 0 && data.responders[j] < data.exposed[j]) {
      partial.push_back(data.concentration[j]);
    }
  }
  const int uniqueLevels = countDistinct(levels);
  if (partial.size() < 2) {
    showPartialResponseNotice(console);
    return Flow::kEndAnalysis;
  }
  const int partialLevels = countDistinct(partial);
  if (partialLevels >= 2 && uniqueLevels >= 3) return Flow::kContinue;
  // When both counts are too small, the partial responses are what the
  // notice speaks of.
  if (partialLevels < 2) {
    showPartialResponseNotice(console);
  } else {
    showUniqueLevelNotice(console);
  }
  return Flow::kEndAnalysis;
}

}  // namespace probit
