#pragma once
// A test suite sharing one throwaway PKI (test CA and server certificates),
// made once for the suite: key generation is the slow part of these tests.
#include <gtest/gtest.h>

#include <memory>

#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

class TestPkiSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new gk::TempDir("test-pki");
    auto made = gk::makeTestPki(dir_->path());
    ASSERT_EQ(made.error, std::nullopt);
    pki_ = std::make_shared<const gk::TestPki>(made.value);
  }
  static void TearDownTestSuite() {
    pki_.reset();
    delete dir_;
    dir_ = nullptr;
  }

  static inline gk::TempDir* dir_ = nullptr;
  static inline std::shared_ptr<const gk::TestPki> pki_;
};

}  // namespace tallowbright
