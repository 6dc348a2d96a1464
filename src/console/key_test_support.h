#ifndef PROBIT_CONSOLE_KEY_TEST_SUPPORT_H_
#define PROBIT_CONSOLE_KEY_TEST_SUPPORT_H_

#include <string>

#include "console/console.h"

namespace probit {

// A key as text for the keyboard tests: a character as it is ("\xE6" for
// code 230), the others by name.
inline std::string render(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kCharacter:
      return std::string(1, static_cast<char>(key.character));
    case Key::Kind::kEnter:
      return "[Enter]";
    case Key::Kind::kBackspace:
      return "[BS]";
    case Key::Kind::kBreak:
      return "[Break]";
    case Key::Kind::kEnd:
      return "[End]";
  }
  return "?";
}

}  // namespace probit

#endif  // PROBIT_CONSOLE_KEY_TEST_SUPPORT_H_
