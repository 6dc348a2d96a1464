#include "console/stream_keyboard.h"

namespace probit {

Key StreamKeyboard::readKey() {
  for (;;) {
    const InputBytes::Result r = input_.next();
    switch (r.status) {
      case InputBytes::Status::kBreak:
        return Key{Key::Kind::kBreak, 0};
      case InputBytes::Status::kEnd:
      case InputBytes::Status::kTimeout:
        if (lineStarted_) {
          lineStarted_ = false;
          return Key{Key::Kind::kEnter, 0};
        }
        return Key{Key::Kind::kEnd, 0};
      case InputBytes::Status::kByte:
        break;
    }
    const unsigned char byte = r.byte;
    if (byte == '\n') {
      lineStarted_ = false;
      return Key{Key::Kind::kEnter, 0};
    }
    if (byte == 0x08 || byte == 0x7f) {
      lineStarted_ = true;
      return Key{Key::Kind::kBackspace, 0};
    }
    if (byte < 32) continue;
    const std::optional<unsigned char> ch =
        byte < 0x80 ? byte : readUtf8Character(input_, byte, -1);
    if (!ch) continue;
    lineStarted_ = true;
    return Key{Key::Kind::kCharacter, *ch};
  }
}

}  // namespace probit
