#include "console/terminal_keyboard.h"

#include <unistd.h>

#include "console/system_signals.h"

namespace probit {

namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take
// to arrive after its first byte; a lone Escape key waits this long.
constexpr int kSequenceTimeoutMs = 50;
// The console takes at most this many characters on a line.
constexpr int kMaxLineLength = 255;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd), input_(fd) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                   IXON | INPCK);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  registerKeyboardRestore(fd_, saved_);
  // TCSANOW keeps what was typed ahead.
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  if (!raw_) unregisterKeyboardRestore();
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() {
  if (!raw_) return;
  raw_ = false;
  tcsetattr(fd_, TCSANOW, &saved_);
  unregisterKeyboardRestore();
}

void TerminalKeyboard::swallowEscapeSequence() {
  const InputBytes::Result first = input_.next(kSequenceTimeoutMs);
  if (first.status == InputBytes::Status::kBreak) {
    input_.deferBreak();
    return;
  }
  if (first.status != InputBytes::Status::kByte) return;  // a lone Escape
  if (first.byte == '[') {
    // Control sequence: parameters and intermediates, then a final byte.
    for (;;) {
      const InputBytes::Result r = input_.next(kSequenceTimeoutMs);
      if (r.status == InputBytes::Status::kBreak) input_.deferBreak();
      if (r.status != InputBytes::Status::kByte) return;
      if (r.byte >= 0x40 && r.byte <= 0x7e) return;
      if (r.byte < 0x20 || r.byte > 0x3f) {
        input_.unread(r.byte);  // not part of a sequence after all
        return;
      }
    }
  }
  if (first.byte == 'O') {
    // SS3: one more byte names the key.
    const InputBytes::Result r = input_.next(kSequenceTimeoutMs);
    if (r.status == InputBytes::Status::kBreak) input_.deferBreak();
    if (r.status == InputBytes::Status::kByte &&
        (r.byte < 0x40 || r.byte > 0x7e)) {
      input_.unread(r.byte);
    }
    return;
  }
  // Alt with a printable key; anything else is a key of its own.
  if (first.byte < 0x20 || first.byte > 0x7e) input_.unread(first.byte);
}

Key TerminalKeyboard::readKey() {
  for (;;) {
    const InputBytes::Result r = input_.next();
    if (r.status == InputBytes::Status::kBreak) return Key{Key::Kind::kBreak};
    if (r.status != InputBytes::Status::kByte) return Key{Key::Kind::kEnd};
    const unsigned char byte = r.byte;
    const bool afterCr = afterCarriageReturn_;
    afterCarriageReturn_ = byte == '\r';
    switch (byte) {
      case '\n':
        if (afterCr) continue;  // CR LF is one Enter
        [[fallthrough]];
      case '\r':
        lineLength_ = 0;
        return Key{Key::Kind::kEnter};
      case 0x7f:
      case 0x08:
        if (lineLength_ > 0) --lineLength_;
        return Key{Key::Kind::kBackspace};
      case 0x03:
        return Key{Key::Kind::kBreak};
      case 0x04:
        if (lineLength_ == 0) return Key{Key::Kind::kEnd};
        continue;
      case 0x1b:
        swallowEscapeSequence();
        continue;
      default:
        break;
    }
    if (byte < 32) continue;
    const std::optional<unsigned char> ch =
        byte < 0x80 ? byte
                    : readUtf8Character(input_, byte, kSequenceTimeoutMs);
    if (!ch) continue;
    if (lineLength_ < kMaxLineLength) ++lineLength_;
    return Key{Key::Kind::kCharacter, *ch};
  }
}

}  // namespace probit
