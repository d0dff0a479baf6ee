// Keys: drawn from the cryptographic random source, used for keyed digests, and compared
// without telling by the time taken where two of them differ.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelo::base {

// `bytes` bytes from the cryptographic random source, as lower-case hexadecimal; empty
// when the source cannot be opened.
std::string randomHex(size_t bytes);

// HMAC-SHA256 of `message` under `key`, as lower-case hexadecimal.
std::string hmacHex(std::string_view key, std::string_view message);

// Comparison whose time does not depend on where the texts differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace orvelo::base
