#include "console/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace probit {
namespace {

TEST(CodePage437Test, ScreenCharactersInUtf8) {
  struct Case {
    unsigned char ch;
    const char* utf8;
  };
  const Case kCases[] = {
      {'A', "A"},
      {' ', " "},
      {'~', "~"},
      {219, "\xE2\x96\x88"},  // full block
      {128, "\xC3\x87"},      // C cedilla
      {230, "\xC2\xB5"},      // micro
      {248, "\xC2\xB0"},      // degree
      {196, "\xE2\x94\x80"},  // box drawing, horizontal
      {225, "\xC3\x9F"},      // sharp s
      {255, "\xC2\xA0"},      // no-break space
      {127, "\xE2\x8C\x82"},  // house
      {1, "\xE2\x98\xBA"},    // smiling face
  };
  for (const Case& c : kCases) {
    std::string out;
    appendUtf8(out, c.ch);
    EXPECT_EQ(out, c.utf8) << int(c.ch);
  }
}

TEST(CodePage437Test, TypedCharactersBackToTheCodePage) {
  // Every printable character comes back as itself.
  for (int ch = 32; ch < 256; ++ch) {
    if (ch == 127) continue;
    EXPECT_EQ(cp437OfUnicode(unicodeOfCp437(static_cast<unsigned char>(ch))),
              ch)
        << ch;
  }
  EXPECT_FALSE(cp437OfUnicode(U'\u20AC').has_value());  // euro sign
  EXPECT_FALSE(cp437OfUnicode(U'\n').has_value());
  EXPECT_FALSE(cp437OfUnicode(U'\u263A').has_value());  // a control glyph
}

}  // namespace
}  // namespace probit
