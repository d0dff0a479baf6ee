// libarchive turns entry names into the locale's character set, and under the "C" locale
// it loses every UTF-8 name. While one of these lives, the calling thread (only it, so
// other tasks are unaffected) reads names as UTF-8.
#pragma once

namespace orvelo::archive {

class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  void* own_ = nullptr;
  void* saved_ = nullptr;
};

}  // namespace orvelo::archive
