#include "agent/platform/base64.h"

#include <gtest/gtest.h>

namespace tallowbright {

namespace {

TEST(Base64Test, EncodesAsTheGatekeeperExpects) {
  struct Case {
    std::string plain, encoded;
  };
  const Case cases[] = {
      // RFC 4648, section 10: every padding length
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // bytes above 0x7F, the last two letters of the alphabet, no line breaks
      {"p\xC3\xA4ss:w\xC3\xB6rd", "cMOkc3M6d8O2cmQ="},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string(60, 'a'),
       "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64Encode(c.plain), c.encoded) << c.plain;
}

}  // namespace

}  // namespace tallowbright
