#include "agent/settings/options.h"

#include <variant>

namespace tallowbright {

namespace {

// Each option field carries its definition as one annotation: the option name,
// a comma, then the help text.
struct OptionField {
  const char* annotation;
  std::variant<std::string API::*, int64_t API::*, bool API::*> field;
};

const OptionField kOptionFields[] = {
    {"u,username to use for the authgatekeeper.", &API::Username},
    {"p,password to use for the authgatekeeper. (base64)", &API::Password},
    {"url,IP-Address (v4/v6) to connect to (Default: localhost).", &API::URL},
    {"port,authgatekeeper port to connect to (Default: 3216).", &API::Port},
    {"cfg,Authgatekeeper config path (Default: /opt/Tallowbright/kelto/cfg/gatekeeper.cfg).",
     &API::CfgPath},
    {"l,Enable logging", &API::Logging},
    {"debug,more log output", &API::Debug},
    {"cafile,file of trusted CA certificates (PEM), in place of the system store.", &API::CaFile},
    {"cadir,directory of trusted CA certificates (hashed names), in place of the system store.",
     &API::CaDir},
    {"proxy,proxy URL for the connection, or none for a direct one (Default: $HTTPS_PROXY).",
     &API::Proxy},
    {"timeout,the whole run's deadline in seconds, 5 to 3600 (Default: 50).", &API::Timeout},
    {"logfile,write the diagnostic log to this file (switches the log on).", &API::LogFile},
    {"password-fd,read the password in plain text from this descriptor (0: standard input).",
     &API::PasswordFd},
    {"special-agent,run as Checkmk's special agent: settings from the command line only.",
     &API::SpecialAgent},
};

}  // namespace

std::vector<Flag> defineOptions(API& api) {
  std::vector<Flag> flags;
  for (const OptionField& o : kOptionFields) {
    std::string_view annotation = o.annotation;
    size_t comma = annotation.find(',');
    Flag flag;
    flag.name = std::string(annotation.substr(0, comma));
    flag.help = std::string(annotation.substr(comma + 1));
    std::visit([&](auto member) { flag.target = &(api.*member); }, o.field);
    flags.push_back(std::move(flag));
  }
  return flags;
}

std::string optionsUsage(std::string_view program) {
  API unused;
  return flagUsage(program, defineOptions(unused));
}

}  // namespace tallowbright
