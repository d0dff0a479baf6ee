// The name rules every unpacked file passes, whichever extractor took it out.
#pragma once

#include <string>

namespace orvelo::archive {

// One element of an entry's name split into a stem made safe as a Windows name (base::safe)
// and the extension kept beside it: from the last "." on, unless that holds a character
// Windows refuses in names (":" would open an alternate data stream of another file), ends
// in a dot or space (Windows drops those), or is too long to be one; then it is empty and
// the whole element is the stem.
struct CleanName {
  std::string stem, ext;
};
CleanName cleanEntryName(const std::string& element);

}  // namespace orvelo::archive
