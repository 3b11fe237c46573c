#pragma once
// Environment variables set or removed for the scope of a test.
#include <cstdlib>
#include <optional>
#include <string>

namespace tallowbright {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Keeps the machine's proxy and CA variables out of a test.
struct CleanHttpEnv {
  ScopedEnv a{"HTTPS_PROXY", std::nullopt}, b{"https_proxy", std::nullopt};
  ScopedEnv c{"NO_PROXY", std::nullopt}, d{"no_proxy", std::nullopt};
  ScopedEnv e{"SSL_CERT_FILE", std::nullopt}, f{"SSL_CERT_DIR", std::nullopt};
  ScopedEnv g{"ALL_PROXY", std::nullopt}, h{"all_proxy", std::nullopt};
};

}  // namespace tallowbright
