#include "agent/platform/url_userinfo.h"

#include <gtest/gtest.h>

namespace tallowbright {

namespace {

TEST(RedactUserInfo, KnownUrlsLoseTheirCredentialsHoweverTheyAreFormed) {
  const struct {
    std::string known, text, expected;
  } cases[] = {
      {"http://svc:Pr0xy Secret@proxy:3128",
       "Unsupported proxy syntax in 'http://svc:Pr0xy Secret@proxy:3128'",
       "Unsupported proxy syntax in 'http://***@proxy:3128'"},
      {"svc:pw@proxy:99999", "Unsupported proxy syntax in 'svc:pw@proxy:99999'",
       "Unsupported proxy syntax in '***@proxy:99999'"},
      // The last '@' ends the user information, as libcurl reads it.
      {"http://svc:p@ss@proxy", "bad 'http://svc:p@ss@proxy' and again http://svc:p@ss@proxy",
       "bad 'http://***@proxy' and again http://***@proxy"},
      // A short user name elsewhere in the text is left alone.
      {"http://a@proxy", "a proxy at http://a@proxy", "a proxy at http://***@proxy"},
      {"http://proxy:3128", "no 'http://proxy:3128' here", "no 'http://proxy:3128' here"},
      {"", "nothing known", "nothing known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactUserInfo(c.text, {c.known}), c.expected);
  }
}

TEST(RedactUserInfo, AnyOtherSchemeUrlLosesItsUserInformation) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {R"(refused redirect to another origin "https://admin:pw@host:1/x")",
       R"(refused redirect to another origin "https://***@host:1/x")"},
      {R"(to "https://a b@host/x")", R"(to "https://***@host/x")"},  // quoted: blanks inside
      {"at https://u:p@host?q=a@b", "at https://***@host?q=a@b"},    // an '@' in the query stays
      {"at https://host/path@x", "at https://host/path@x"},
      {"socks5h://u:p@h and http://v:q@i/", "socks5h://***@h and http://***@i/"},
      {"https://u@h", "https://***@h"},
      {"no url: a@b", "no url: a@b"},
      {"https://", "https://"},
      {"x://@h", "x://***@h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactUserInfo(c.text, {}), c.expected);
  }
}

}  // namespace

}  // namespace tallowbright
