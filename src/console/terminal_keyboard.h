#ifndef PROBIT_CONSOLE_TERMINAL_KEYBOARD_H_
#define PROBIT_CONSOLE_TERMINAL_KEYBOARD_H_

#include <termios.h>

#include "console/console.h"
#include "console/input_bytes.h"

namespace probit {

// Keys from a terminal, which is put in raw mode (no echo, no line editing
// by the terminal, no signals from Ctrl+C) for as long as the keyboard
// lives; the modes are restored by the destructor, by restore(), and by the
// handlers of the signals that end the program.
//
// Printable characters (UTF-8 as typed, turned into code page 437) are
// kCharacter; Enter (CR or LF, CR LF once) kEnter; Backspace (0x7f, 0x08)
// kBackspace; Ctrl+C kBreak; Ctrl+D on an empty line kEnd (mid-line it is
// dropped); the escape sequences of arrow and function keys are swallowed;
// the end of the input or a read error gives kEnd.
class TerminalKeyboard : public Keyboard {
 public:
  // Does not take ownership of fd, which must be a terminal.
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  Key readKey() override;
  // Puts the terminal modes back as they were; idempotent.
  void restore();

 private:
  void swallowEscapeSequence();

  int fd_;
  InputBytes input_;
  termios saved_{};
  bool raw_ = false;
  bool afterCarriageReturn_ = false;
  // The characters of the line being typed, as the console counts them
  // (at most 255): Ctrl+D only ends an empty line.
  int lineLength_ = 0;
};

}  // namespace probit

#endif  // PROBIT_CONSOLE_TERMINAL_KEYBOARD_H_
