// libarchive on Windows keeps names as UTF-16 and hands out their UTF-8 form whatever the
// locale, so nothing needs changing.
#include "archive/utf8_names.hpp"

namespace orvelo::archive {

Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

}  // namespace orvelo::archive
