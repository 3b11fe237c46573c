#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks): the
// form in which the gatekeeper expects the password.
#include <string>
#include <string_view>

namespace tallowbright {

std::string base64Encode(std::string_view bytes);

}  // namespace tallowbright
