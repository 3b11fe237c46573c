#include "agent/settings/password_descriptor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "agent/platform/base64.h"

namespace tallowbright {

namespace {

TEST(PasswordDescriptorTest, PlainTextBecomesTheBase64Form) {
  struct Case {
    std::string sent;
    std::optional<std::string> password;  // none: refused
  };
  const Case cases[] = {
      {"demo-password", "ZGVtby1wYXNzd29yZA=="},
      {"demo-password\n", "ZGVtby1wYXNzd29yZA=="},    // echo's line break
      {"demo-password\r\n", "ZGVtby1wYXNzd29yZA=="},  // and a Windows one
      {" pw with blanks ", "IHB3IHdpdGggYmxhbmtzIA=="},
      {std::string(4096, 'p'), base64Encode(std::string(4096, 'p'))},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"first\nsecond", std::nullopt},
      {std::string(4097, 'p'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 20));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    close(fds[1]);
    API api;
    api.PasswordFd = fds[0];
    Error err =
        readPasswordFromDescriptor(api, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    close(fds[0]);
    if (c.password) {
      EXPECT_EQ(err, std::nullopt);
      EXPECT_EQ(api.Password, *c.password);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(api.Password, "");
      EXPECT_EQ(err->find("first"), std::string::npos);
      EXPECT_EQ(err->find("ppp"), std::string::npos);
      EXPECT_NE(err->find("descriptor " + std::to_string(fds[0])), std::string::npos) << *err;
    }
  }
}

TEST(PasswordDescriptorTest, WithoutTheOptionThePasswordStays) {
  API api;
  api.Password = "given";
  EXPECT_EQ(readPasswordFromDescriptor(api, std::chrono::steady_clock::now()), std::nullopt);
  EXPECT_EQ(api.Password, "given");
}

}  // namespace

}  // namespace tallowbright
