#ifndef PROBIT_CONSOLE_SCREEN_BOX_H_
#define PROBIT_CONSOLE_SCREEN_BOX_H_

#include <initializer_list>
#include <span>
#include <string_view>

namespace probit {

class Console;

// The full-block character (code 219 of the screen's character set) that
// draws the boxes of the banner and of the notices.
inline constexpr char kBlock = '\xDB';

// Writes a box of lines of 66 characters to the console: a bar of 5 blanks
// and 61 block characters, then for each inner text 5 blanks, a block
// character, the text and a block character, then the bar again.
// REQUIRES: every inner text is 59 characters long.
void writeScreenBox(Console& console, std::span<const std::string_view> inner);
inline void writeScreenBox(Console& console,
                           std::initializer_list<std::string_view> inner) {
  writeScreenBox(console, std::span<const std::string_view>(inner.begin(),
                                                            inner.size()));
}

// Writes `count` lines that each hold a single blank.
void writeBlankLines(Console& console, int count);

}  // namespace probit

#endif  // PROBIT_CONSOLE_SCREEN_BOX_H_
