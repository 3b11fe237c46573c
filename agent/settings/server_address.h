#pragma once
// Which server addresses a run accepts, and how one goes into a URL.
#include <string>
#include <string_view>

namespace tallowbright {

// Whether `text` is a server address, which is then used as it is written:
// - an IPv6 address, bare or in square brackets, without a zone id;
// - an IPv4 address as four decimal parts 0..255 without leading zeros;
// - a host name: dot-separated labels of letters, digits, '-' and '_' of at
//   most 63 bytes (253 in all), none starting or ending with '-', no trailing
//   dot, and a last label that is not a number (all digits, or 0x and hex
//   digits), which resolvers would read as an IPv4 address in number form.
// Anything else would change the request address beyond its host (a '/', '?'
// or '#' moves the port into the path, an '@' names another host) or reach
// another host than the one it names ("192.168.001.010" is 192.168.1.8).
bool isServerAddress(std::string_view text);

// The address as the host of a URL: a bare IPv6 address gets its brackets.
std::string urlHost(const std::string& address);

}  // namespace tallowbright
