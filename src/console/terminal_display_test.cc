#include "console/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "console/console.h"

namespace probit {
namespace {

// The terminal's bytes go into a pipe.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string drain() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds_[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    return text;
  }

  int fds_[2] = {-1, -1};
};

std::string cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

const std::string kRestore =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[?7h";

TEST_F(TerminalDisplayTest, ClearMoveWriteWrapScrollOnALargeTerminal) {
  TerminalDisplay display(fds_[1], {30, 100}, TerminalPosition{3, 1});
  EXPECT_EQ(display.startRow(), 3);
  EXPECT_EQ(display.startColumn(), 1);
  ScriptedKeyboard keys;
  Console console(keys, &display);
  console.moveCursor(display.startRow(), display.startColumn());
  console.write("ab");
  console.lineEnd();
  console.clearScreen();
  console.moveCursor(2, 5);
  console.write("\xDB");
  console.moveCursor(4, 79);
  console.write("xyz");  // wraps after column 80
  console.moveCursor(25, 1);
  printLine(console, "q");  // scrolls
  console.write("r");
  display.restore();
  EXPECT_EQ(drain(),
            // Taking over: no terminal wrap, rows 1 to 25 scroll.
            "\x1b[?7l"
            "\x1b[1;25r" +
                cup(3, 1) + cup(3, 1) + "ab" + cup(4, 1) + "\x1b[2J" +
                cup(1, 1) + cup(2, 5) + "\xE2\x96\x88" + cup(4, 79) + "xy" +
                cup(5, 1) + "z" + cup(25, 1) + "q" + cup(25, 1) + "\n" + "r" +
                // Giving back, the cursor where the screen's cursor is.
                cup(25, 2) + kRestore);
}

TEST_F(TerminalDisplayTest, BackspaceBlanksTheCell) {
  TerminalDisplay display(fds_[1], {30, 100}, TerminalPosition{1, 1});
  ScriptedKeyboard keys({"st\b"});
  Console console(keys, &display);
  console.askText("P");
  display.flush();
  EXPECT_EQ(drain(), "\x1b[?7l\x1b[1;25r" + cup(1, 1) + "P? st" + cup(1, 5) +
                         " " + cup(1, 5) + cup(2, 1));
  EXPECT_EQ(console.screen().trimmedRow(1), "P? s");
}

TEST_F(TerminalDisplayTest, SmallTerminalShowsTheRowsAroundTheCursor) {
  // 10 rows of 40 columns, cursor position unknown: the terminal is cleared.
  TerminalDisplay display(fds_[1], {10, 40}, std::nullopt);
  EXPECT_EQ(display.startRow(), 1);
  ScriptedKeyboard keys;
  Console console(keys, &display);
  console.moveCursor(15, 1);  // below the view: rows 6 to 15 are shown
  printLine(console, "hi");   // the view follows by a line feed: 7 to 16
  const std::string wide = "0123456789012345678901234567890123456789abcde";
  printLine(console, wide);  // columns past 40 are not shown; 8 to 17
  console.moveCursor(7, 1);  // above the view: rows 7 to 16, drawn again
  display.flush();
  EXPECT_EQ(drain(), "\x1b[?7l\x1b[2J\x1b[1;10r" + cup(1, 1) + "\x1b[2J" +
                         cup(10, 1) + "hi" + cup(10, 1) + "\n" + cup(10, 1) +
                         wide.substr(0, 40) + cup(10, 1) + "\n" + cup(10, 1) +
                         "\x1b[2J" + cup(9, 1) + "hi" + cup(10, 1) +
                         wide.substr(0, 40) + cup(1, 1));
}

TEST_F(TerminalDisplayTest, CursorBelowRow25ScrollsTheTerminalFirst) {
  // On a 40-row terminal with the cursor at row 35, column 4, the screen
  // continues at row 25 with what was above it kept above.
  TerminalDisplay display(fds_[1], {40, 80}, TerminalPosition{35, 4});
  EXPECT_EQ(display.startRow(), 25);
  EXPECT_EQ(display.startColumn(), 4);
  display.flush();
  EXPECT_EQ(drain(), "\x1b[?7l\x1b[r" + cup(40, 1) + std::string(10, '\n') +
                         "\x1b[1;25r" + cup(25, 4));
}

// The cursor position report, with a pseudo-terminal playing the terminal.
TEST(CursorProbeTest, ReadsTheReportAndTimesOut) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);

  // No echo of what the terminal sends, as when the keyboard is raw.
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfmakeraw(&modes);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);

  // The answer is waiting already, after a key typed ahead.
  const std::string answer = "x\x1b[7;3R";
  ASSERT_EQ(write(master, answer.data(), answer.size()),
            static_cast<ssize_t>(answer.size()));
  const std::optional<TerminalPosition> position =
      probeCursorPosition(slave, 1000);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->row, 7);
  EXPECT_EQ(position->column, 3);
  char query[16] = {};
  EXPECT_EQ(read(master, query, sizeof query), 4);
  EXPECT_EQ(std::string(query, 4), "\x1b[6n");

  // No answer: nullopt after the time given.
  EXPECT_FALSE(probeCursorPosition(slave, 50).has_value());
  close(slave);
  close(master);
}

}  // namespace
}  // namespace probit
