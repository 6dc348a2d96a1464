#include "console/screen_box.h"

#include <cassert>
#include <string>

#include "console/console.h"

namespace probit {

namespace {

constexpr std::string_view kIndent = "     ";
constexpr std::size_t kInnerWidth = 59;

}  // namespace

void writeScreenBox(Console& console, std::span<const std::string_view> inner) {
  const std::string bar =
      std::string(kIndent) + std::string(kInnerWidth + 2, kBlock);
  printLine(console, bar);
  for (std::string_view text : inner) {
    assert(text.size() == kInnerWidth);
    std::string line(kIndent);
    line += kBlock;
    line += text;
    line += kBlock;
    printLine(console, line);
  }
  printLine(console, bar);
}

void writeBlankLines(Console& console, int count) {
  for (int i = 0; i < count; ++i) printLine(console, " ");
}

}  // namespace probit
