// What the module readers pad a file cut short with; and, for the readers
// whose parts are placed by offsets (S3M, IT), how far those parts reach:
// whether the file ends before them.
#pragma once

#include <algorithm>
#include <cstdint>

// A sample cut short by the end of the file is padded, but only this far in
// all: memory stays bounded by the file, not by what its headers claim.
constexpr uint64_t kMaxBytesPastEnd = uint64_t{1} << 22;

class TFileExtent {
 public:
  explicit TFileExtent(uint64_t fileSize) : FileSize(fileSize) {}

  // A part that reaches to end.
  void Reach(uint64_t end) {
    End = std::max(End, end);
    if (end > FileSize) Cut = true;
  }
  // The file's bytes from at on.
  uint64_t Held(uint64_t at) const { return at < FileSize ? FileSize - at : 0; }
  // Of bytes of sample data from at on: what the file holds and the pad the
  // rest gets, taken from what is left of the pad.
  uint64_t HeldOrPadded(uint64_t at, uint64_t bytes) {
    const uint64_t held = Held(at);
    const uint64_t pad = std::min(bytes > held ? bytes - held : 0, PadLeft);
    PadLeft -= pad;
    return held + pad;
  }

  uint64_t End = 0;  // the furthest any part reaches
  bool Cut = false;  // a part reaches past the file's end

 private:
  uint64_t FileSize;
  uint64_t PadLeft = kMaxBytesPastEnd;
};
