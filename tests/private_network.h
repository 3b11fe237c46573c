#pragma once
// A private network for a test process: a user, network and mount namespace
// of its own with loopback up, and /etc/resolv.conf replaced (in that
// namespace only) by a name server on loopback that takes queries and never
// answers, with the resolver's patience set high. Nothing leaves the machine:
// the namespace has no interface but loopback.
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace privnet {

inline constexpr const char* kNameServer = "127.0.0.53";
// What the resolver waits with: 30 s per query, three attempts.
inline constexpr const char* kResolvConf = "nameserver 127.0.0.53\noptions timeout:30 attempts:3\n";

inline bool writeWhole(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Enters the namespaces (the calling process must be single-threaded) and
// binds the silent name server; its socket stays open, without close-on-exec,
// for the life of the process and of a program it executes. The error text,
// "" on success.
inline std::string enter() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return std::string("unshare: ") + std::strerror(errno);
  }
  if (!writeWhole("/proc/self/setgroups", "deny") ||
      !writeWhole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeWhole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return "cannot map the user";
  }
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
            (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
  if (s >= 0) ::close(s);
  if (!up) return "cannot bring loopback up";
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  char path[] = "/tmp/private_resolv.XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  std::string conf = kResolvConf;
  bool written = ::write(fd, conf.data(), conf.size()) == static_cast<ssize_t>(conf.size());
  ::close(fd);
  bool bound = written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  ::unlink(path);
  if (!bound) return "cannot put the resolver configuration in place";
  int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(53);
  ::inet_pton(AF_INET, kNameServer, &addr.sin_addr);
  if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::string("cannot bind the name server: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace privnet
