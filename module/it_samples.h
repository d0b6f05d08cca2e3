// Sample data of the S3M and IT layouts: plain PCM of 8 or 16 bits, signed
// or unsigned, plain or delta, and Impulse Tracker's compressed blocks
// (IT2.14, and IT2.15 with its second delta). Only the first channel of a
// stereo sample is kept: a DMI holds one. Each gives the sample its values
// first, so bytes missing at the end decode as zeros.
#pragma once

#include <cstdint>

class TByteReader;
class TSample;

struct TPcmFormat {
  bool Bits16 = false;
  bool Signed = true;
  bool Delta = false;  // each value adds to the one before
  bool BigEndian = false;
};

// frames values of the first channel from bytes; false only when the values
// could not be given.
bool ReadPcmSample(const TByteReader& bytes, TSample& sample, uint32_t frames, TPcmFormat format);
// frames values of the first channel of compressed blocks, decoded as
// Impulse Tracker and libopenmpt decode them, broken blocks included;
// end is where the blocks read end (past the end of bytes for blocks cut
// short).
// A stereo sample's second channel follows the first in blocks of its own:
// length is the declared length, which those blocks cover.
bool ReadCompressedSample(const TByteReader& bytes, TSample& sample, uint32_t frames, bool bits16, bool it215,
                          uint64_t& end, bool stereo = false, uint32_t length = 0);
