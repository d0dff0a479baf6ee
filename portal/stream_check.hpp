// The completeness test followed along a download, so that a large PDF is not read back:
// the first bytes tell the kind, and the end marker is watched for across chunk borders.
// Archives are still checked on the finished file by their readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvelo::portal {

class StreamCheck {
 public:
  void add(std::string_view data);
  // What pdfComplete would say of the file the stream was written to.
  bool complete(const std::filesystem::path& file) const;

 private:
  std::string head_;   // the first bytes
  std::string carry_;  // the last bytes seen, for a marker split between chunks
  uint64_t size_ = 0;
  bool sawEOF_ = false;
};

}  // namespace orvelo::portal
