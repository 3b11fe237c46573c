#include "agent/session/request_body.h"

#include <gtest/gtest.h>

namespace tallowbright {

namespace {

// Only ReqType is set; the rest of the output shows the defaults, including a null filter.
TEST(RequestBody, ConfigRequestIsCompactWithEveryMemberInOrder) {
  ConfigRequest r;
  r.ReqType = "SystemCounter";
  EXPECT_EQ(writeConfigRequest(r),
            R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":"SystemCounter",)"
            R"("Component":"CFGPROXY","MsgType":"test"})");
}

TEST(RequestBody, ListAndTextsAreWrittenAsJson) {
  ConfigRequest r;
  r.Call.MsgType = "a\"b";
  r.Call.RegListFilter = std::vector<std::string>{"x", "<y>"};
  // Assigned as strings: GCC 12 at -O3 warns falsely on a literal assigned here.
  r.ReqType = std::string("Q");
  // Empty strings replace the CFGPROXY and test defaults and are written as empty fields.
  r.Component = std::string();
  r.MsgType = std::string();
  EXPECT_EQ(writeConfigRequest(r),
            R"({"Call":{"MsgType":"a\"b","RegListFilter":["x","\u003cy\u003e"]},"ReqType":"Q",)"
            R"("Component":"","MsgType":""})");
  // An empty list is written as [], not as null.
  r.Call.RegListFilter = std::vector<std::string>{};
  EXPECT_NE(writeConfigRequest(r).find(R"("RegListFilter":[])"), std::string::npos);
}

TEST(RequestBody, StringMapIsOrderedByKey) {
  // password comes before username whatever order the pairs are given in.
  EXPECT_EQ(writeStringMap({{"username", "admin"}, {"password", "p&w"}}),
            R"({"password":"p\u0026w","username":"admin"})");
  EXPECT_EQ(writeStringMap({}), "{}");
}

}  // namespace

}  // namespace tallowbright
