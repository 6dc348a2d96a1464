#ifndef PROBIT_CONSOLE_CODE_PAGE_437_H_
#define PROBIT_CONSOLE_CODE_PAGE_437_H_

#include <optional>
#include <string>

namespace probit {

// The screen holds characters of the PC character set (code page 437); a
// terminal or a transcript shows them in UTF-8.

// The Unicode character shown for a screen character: codes 32 to 126 as
// they are, the upper half (128 to 255) and the glyphs of the control codes
// 1 to 31 and 127 as the PC draws them; 0 as a blank.
char32_t unicodeOfCp437(unsigned char ch);

// Appends the UTF-8 bytes of the screen character ch to out.
void appendUtf8(std::string& out, unsigned char ch);

// The screen character for a typed Unicode character: printable ASCII as it
// is, and the characters of the upper half of code page 437. nullopt for a
// character that code page has not, and for the control codes.
std::optional<unsigned char> cp437OfUnicode(char32_t code);

}  // namespace probit

#endif  // PROBIT_CONSOLE_CODE_PAGE_437_H_
