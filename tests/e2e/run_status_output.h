#pragma once
// What a failed run writes: the status section alone on standard output, and
// its cause as one line on standard error.
#include <gtest/gtest.h>

#include <string>

#include "agent/run/run_status.h"
#include "tests/gatekeeper/agent_runner.h"

namespace tallowbright {

// `part` must be in the cause ("" for any non-empty cause).
inline void expectRunStatus(const gk::ProcessResult& r, const RunStep& step,
                            const std::string& part) {
  const std::string head = std::string(kRunStatusHeader) + "\n" + std::to_string(step.status) +
                           "|" + std::string(step.name) + "|";
  ASSERT_TRUE(r.out.starts_with(head)) << r.out.substr(0, 300);
  ASSERT_TRUE(r.out.ends_with("\n")) << r.out;
  const std::string cause = r.out.substr(head.size(), r.out.size() - head.size() - 1);
  EXPECT_FALSE(cause.empty());
  EXPECT_EQ(cause.find('\n'), std::string::npos) << "one line: " << cause;
  EXPECT_NE(cause.find(part), std::string::npos) << cause;
  EXPECT_EQ(r.err,
            "tallowbright_suite_agent: " + std::string(step.text) + " failed: " + cause + "\n");
}

}  // namespace tallowbright
