// Ice Tracker (and Soundtracker 2.6) modules: MOD's samples and cells, but
// the order names four tracks of 64 rows per position instead of a pattern.
// Each order position becomes a pattern of its own.
#include <cstdint>
#include <cstring>

#include "io/byte_reader.h"
#include "module/mod_layout.h"
#include "module/mod_reader.h"
#include "module/module.h"
#include "module/module_formats.h"

namespace {

constexpr int kSamples = 31;
// MOD's song length byte; its restart byte holds the track count.
constexpr size_t kSongLengthOffset = ModSongOffset(kSamples) + mod_song::kSongLength.Offset;
constexpr size_t kTrackCountOffset = ModSongOffset(kSamples) + mod_song::kRestartPosition.Offset;
constexpr size_t kTrackTableOffset = 952;
constexpr size_t kMarkOffset = 1464;
constexpr size_t kTracksOffset = 1468;
static_assert(kSongLengthOffset == 950 && kTrackCountOffset == 951);
constexpr uint8_t kChannels = 4;
constexpr int kRows = 64;
constexpr uint64_t kTrackBytes = kRows * 4;
constexpr uint8_t kMaxSongLength = 128;

uint8_t TrackOf(const TByteReader& file, size_t position, size_t channel) {
  return file.U8(kTrackTableOffset + position * kChannels + channel);
}

}  // namespace

TProbeResult ProbeIce(const TByteReader& file) {
  if (file.Size() < kTracksOffset) return TProbeResult::NoMatch;
  const uint8_t* mark = file.Bytes() + kMarkOffset;
  if (std::memcmp(mark, "MTN\0", 4) != 0 && std::memcmp(mark, "IT10", 4) != 0) return TProbeResult::NoMatch;
  if (FirstModRulesTake(file)) return TProbeResult::NoMatch;
  // The mark sits inside a MOD's pattern data; only a track table that fits
  // makes the file one of these.
  const uint8_t songLength = file.U8(kSongLengthOffset);
  const uint8_t tracks = file.U8(kTrackCountOffset);
  if (songLength > kMaxSongLength) return TProbeResult::NoMatch;
  for (size_t position = 0; position < songLength; ++position)
    for (size_t channel = 0; channel < kChannels; ++channel)
      if (TrackOf(file, position, channel) >= tracks) return TProbeResult::NoMatch;
  return TProbeResult::Match;
}

bool ReadIce(TByteReader& cursor, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  const TModHeader header = DecodeModHeader(cursor.Range(0, kTrackTableOffset), kSamples);
  const uint8_t songLength = header.SongLength;
  const uint64_t tracks = cursor.U8(kTrackCountOffset);
  module.Name = header.Name;
  module.SongLength = songLength;
  module.RestartPosition = 0;
  for (uint8_t position = 0; position < songLength; ++position) module.Orders[position] = position;
  const uint64_t sampleBytes = AddModInstruments(module, header);

  const uint64_t tracksEnd = kTracksOffset + tracks * kTrackBytes;
  const uint64_t size = cursor.Size();
  if (size < tracksEnd) return false;

  for (size_t position = 0; position < songLength; ++position) {
    TPattern& pattern = *module.Patterns[position];
    pattern.Resize(kRows, kChannels);
    for (size_t channel = 0; channel < kChannels; ++channel) {
      const TByteReader track =
          cursor.Range(kTracksOffset + TrackOf(cursor, position, channel) * kTrackBytes, kTrackBytes);
      for (int row = 0; row < kRows; ++row)
        pattern.SetNote(row, static_cast<int32_t>(channel),
                        DecodeModCell(track.Range(static_cast<uint64_t>(row) * 4, 4)));
    }
  }
  cursor.Seek(tracksEnd);
  if (!ReadModSamples(cursor, module, kSamples, options.DecodedSamples)) {
    report.Failure = TLoadFailure::OutOfMemory;
    return false;
  }
  NoteModEnd(size, tracksEnd + sampleBytes, report);
  module.NumChannels = kChannels;
  module.LinearSlides = false;
  return true;
}
