#include "module/mod_tags.h"

#include <array>

namespace {

constexpr size_t kTaggedHeaderSize = 1084;
// Digital Tracker writes four more bytes after its tag.
constexpr size_t kDigitalTrackerHeaderSize = 1088;

struct TTagRow {
  // '#' stands for a digit; the digits, in order, give the channels.
  const char* Mark;
  int Channels;  // 0: the digits give them, from 1 up to MaxChannels
  int MaxChannels;
  size_t HeaderSize;
  bool PairedPatterns;
  TTrackerFamily Family;
};

using enum TTrackerFamily;

// The first row that matches is the tag's; digits out of its range make no
// tag.
constexpr std::array<TTagRow, 22> kTags = {{
    {"M.K.", 4, 0, kTaggedHeaderSize, false, ProTracker},
    {"M!K!", 4, 0, kTaggedHeaderSize, false, ProTrackerPast64Patterns},
    {"M&K!", 4, 0, kTaggedHeaderSize, false, HisMastersNoiseTracker},
    {"N.T.", 4, 0, kTaggedHeaderSize, false, NoiseTracker},
    {"FEST", 4, 0, kTaggedHeaderSize, false, HisMastersNoiseTracker},
    {"OCTA", 8, 0, kTaggedHeaderSize, false, Multichannel},
    {"OKTA", 8, 0, kTaggedHeaderSize, false, Multichannel},
    {"CD81", 8, 0, kTaggedHeaderSize, false, Multichannel},
    {"WOW!", 8, 0, kTaggedHeaderSize, false, Multichannel},
    {"CD61", 6, 0, kTaggedHeaderSize, false, Multichannel},
    {"FA04", 4, 0, kDigitalTrackerHeaderSize, false, DigitalTracker},
    {"FA06", 6, 0, kDigitalTrackerHeaderSize, false, DigitalTracker},
    {"FA08", 8, 0, kDigitalTrackerHeaderSize, false, DigitalTracker},
    {"TDZ#", 0, 9, kTaggedHeaderSize, false, Multichannel},
    {"FLT8", 8, 0, kTaggedHeaderSize, true, Startrekker},
    {"FLT#", 0, 8, kTaggedHeaderSize, false, Startrekker},
    {"EXO8", 8, 0, kTaggedHeaderSize, true, Startrekker},
    {"EXO#", 0, 8, kTaggedHeaderSize, false, Startrekker},
    {"#CHN", 0, 9, kTaggedHeaderSize, false, Multichannel},
    {"##CH", 0, 99, kTaggedHeaderSize, false, Multichannel},
    {"##CN", 0, 99, kTaggedHeaderSize, false, Multichannel},
    {"EX##", 0, 99, kTaggedHeaderSize, false, Multichannel},
}};

// The channels tag names by row (0 for digits out of range), or -1 when the
// row does not match.
int MatchedChannels(const TTagRow& row, const uint8_t* tag) {
  int digits = 0;
  bool anyDigit = false;
  for (size_t i = 0; i < 4; ++i) {
    const char mark = row.Mark[i];
    if (mark == '#') {
      if (tag[i] < '0' || tag[i] > '9') return -1;
      digits = 10 * digits + (tag[i] - '0');
      anyDigit = true;
    } else if (tag[i] != static_cast<uint8_t>(mark)) {
      return -1;
    }
  }
  if (!anyDigit) return row.Channels;
  return digits >= 1 && digits <= row.MaxChannels ? digits : 0;
}

}  // namespace

TModTag FindModTag(const uint8_t* tag) {
  for (const TTagRow& row : kTags) {
    const int channels = MatchedChannels(row, tag);
    if (channels < 0) continue;
    if (channels == 0) return TModTag{};
    return TModTag{channels, row.HeaderSize, row.PairedPatterns, row.Family};
  }
  return TModTag{};
}
