// Reading archive entries piece by piece, within a budget of unpacked bytes, so that no
// entry is ever held whole and an archive that expands without end is stopped early.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::archive {

// Letters are PDFs of a few megabytes that hardly compress; an archive expanding past
// either limit is not a parcel of letters.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{512} << 20;
inline constexpr uint64_t kMaxRatio = 100;
// Below this much, small archives of text-like files may expand as they like.
inline constexpr uint64_t kRatioFreeBytes = uint64_t{32} << 20;

// The unpacked bytes one archive may still give.
class Budget {
 public:
  explicit Budget(uint64_t archiveSize) : archive_(archiveSize) {}
  // Whether `n` more bytes would still fit, without taking them (for declared sizes).
  base::Error check(uint64_t n) const;
  // Takes `n` bytes; an error wrapping errArchiveTooLarge once past a limit.
  base::Error take(uint64_t n);

 private:
  uint64_t archive_, used_ = 0;
};

// Where a walk hands the entries it reads.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual base::Error begin(const std::string& name) = 0;
  virtual base::Error write(std::string_view piece) = 0;
  // The entry was read whole and passed its check.
  virtual base::Error end() = 0;
  // The entry failed part-way: whatever was kept of it must go.
  virtual void drop() = 0;
};

// Walks the ZIP archive in `data` as its central directory lists it — in that order, under
// the names written there, a name listed twice given twice — handing each file entry to
// `sink` (folders are skipped). Stored and deflated entries are read; each is checked
// against its size and CRC-32 as it streams. The first failure (of the archive, an
// entry, the budget or the sink) ends the walk, after drop() of the entry it was on.
base::Error walkZip(std::string_view data, EntrySink& sink);

}  // namespace orvelo::archive
