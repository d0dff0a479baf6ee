// Keeping the password out of everything the session writes: the portal may echo it back in
// an answer page, and a form sent by GET carries it in URLs, each time in another encoding.
#pragma once

#include <string>
#include <string_view>

namespace orvelo::portal {

// What stands for the password wherever the session writes something down.
inline constexpr std::string_view kPasswordMask = "(contraseña)";

// `text` with every stretch that spells `secret` replaced by `mask`. A stretch spells it when
// each byte is written as itself, percent-encoded once or twice (hexadecimal digits in either
// case), as "+" for a space (also "%2B" once more encoded), behind a backslash or as a
// "\uXXXX" escape, or when each character is an HTML character reference (named, decimal or
// hexadecimal); the forms may mix within one stretch, as encoders that leave some characters
// alone produce them. The longest stretch that starts leftmost wins. An empty secret masks
// nothing.
std::string maskSecret(std::string_view text, std::string_view secret, std::string_view mask);

}  // namespace orvelo::portal
