// Scream Tracker 3 modules: a header with the order list and paragraph
// pointers (16-byte units) to instrument headers and packed 64-row
// patterns. Instruments become model instruments of the same number with
// one sample each; AdLib instruments have none.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "io/byte_reader.h"
#include "io/field_layout.h"
#include "module/cell_codes.h"
#include "module/file_extent.h"
#include "module/it_samples.h"
#include "module/mod_reader.h"
#include "module/module.h"
#include "module/module_formats.h"
#include "module/sample_decoders.h"
#include "module/scream_cells.h"

namespace {

// The S3M header's fields, then an instrument header's.
namespace s3m {
constexpr TField kName{0, 28};
constexpr TField kType{29, 1};
constexpr uint8_t kModuleType = 0x10;
constexpr TField kOrderCount{32, 2};
constexpr TField kInstrumentCount{34, 2};
constexpr TField kPatternCount{36, 2};
constexpr TField kVersion{40, 2};
constexpr TField kSampleFormat{42, 2};  // 1 signed, 2 unsigned
constexpr TField kMark{44, 4};
constexpr TField kGlobalVolume{48, 1};
constexpr TField kSpeed{49, 1};
constexpr TField kTempo{50, 1};
constexpr TField kChannelSetting{64, 1};  // one of 32
constexpr size_t kChannels = 32;
// The 64 fixed bytes plus the 32 one-byte channel settings; the order list starts here.
constexpr size_t kHeaderSize = 96;
constexpr uint8_t kUnusedChannel = 0xFF;
constexpr uint16_t kSignedSamples = 1;
constexpr int kRows = 64;
constexpr uint64_t kParagraph = 16;
// Compared with the top four bits of the version word: 0x1320 matches, 0x5130 does not.
constexpr uint16_t kScreamTrackerVersions = 0x1000;
constexpr uint8_t kLowestTempo = 32;
}  // namespace s3m

namespace ins {
constexpr size_t kSize = 80;
constexpr TField kType{0, 1};
constexpr TField kMemorySegmentHigh{13, 1};  // then its low word
constexpr TField kMemorySegmentLow{14, 2};
constexpr TField kLength{16, 4};
constexpr TField kLoopStart{20, 4};
constexpr TField kLoopEnd{24, 4};
constexpr TField kVolume{28, 1};
constexpr TField kPack{30, 1};
constexpr TField kFlags{31, 1};
constexpr TField kRate{32, 4};
constexpr TField kName{48, 28};
constexpr uint8_t kPcm = 1;
// Types from this value up all count as AdLib, so a type of 0 is neither PCM nor AdLib and yields
// an instrument with a name and no sample.
constexpr uint8_t kFirstAdLib = 2;
constexpr uint8_t kAdpcmPack = 4;
constexpr uint8_t kLoopFlag = 1;
constexpr uint8_t kStereoFlag = 2;
constexpr uint8_t kBits16Flag = 4;
}  // namespace ins

// At four bytes a frame this cap comes to 2^30 bytes, and a capped length still fits the model's
// int32_t fields.
constexpr uint32_t kMaxSampleFrames = 1u << 28;

// The size test must come first: it covers the type, sample format and mark fields read after it.
bool HasMark(const TByteReader& file) {
  return file.Size() >= s3m::kMark.End() && GetField(file, s3m::kType) == s3m::kModuleType &&
         GetTextField(file, s3m::kMark) == "SCRM" &&
         (GetField(file, s3m::kSampleFormat) == 1 || GetField(file, s3m::kSampleFormat) == 2);
}

// End of the order list and both pointer tables, which follow the header back to back. With 2
// orders, 3 instruments and 4 patterns it is 96 + 2 + 2 * 7 = 112.
uint64_t TablesEnd(const TByteReader& file) {
  return s3m::kHeaderSize + GetField(file, s3m::kOrderCount) +
         2ull * (GetField(file, s3m::kInstrumentCount) + GetField(file, s3m::kPatternCount));
}

// Fills the module from one file in a fixed order: the header gives the channel count and sample
// format, the instruments set the AdLib flags, and the patterns need both. It keeps references to
// the file, module and decoded samples, so all three must outlive it.
class TS3MReader {
 public:
  TS3MReader(const TByteReader& file, TXMModule& module, const TDecodedSamples& decoded)
      : File(file), Module(module), Decoded(decoded), Extent(file.Size()) {}
  bool Read(TLoadReport& report);

 private:
  void ReadHeader();
  bool ReadInstrument(int number, uint64_t at);
  void ReadPattern(int number, uint64_t at);

  const TByteReader& File;
  TXMModule& Module;
  const TDecodedSamples& Decoded;
  TFileExtent Extent;
  uint16_t SampleFormat = 1;
  // Indexed by instrument number, which starts at 1, hence the extra element.
  std::array<bool, TXMModule::kInstrumentSlots + 1> AdLib{};
  // The AdLib instruments that cells play; their notes are left out.
  std::array<bool, TXMModule::kInstrumentSlots + 1> AdLibPlayed{};
};

void TS3MReader::ReadHeader() {
  Module.Name = GetTextField(File, s3m::kName);
  Module.TrackerVersion = static_cast<uint16_t>(GetField(File, s3m::kVersion));
  SampleFormat = static_cast<uint16_t>(GetField(File, s3m::kSampleFormat));
  Module.GlobalVolume = static_cast<int32_t>(GetField(File, s3m::kGlobalVolume));
  const uint8_t speed = static_cast<uint8_t>(GetField(File, s3m::kSpeed));
  const uint8_t tempo = static_cast<uint8_t>(GetField(File, s3m::kTempo));
  // Scream Tracker itself fails to take a speed of 255 or a tempo of 32 and
  // less; the trackers that write S3M too take the tempo as 32.
  const bool screamTracker = (Module.TrackerVersion & 0xF000) == s3m::kScreamTrackerVersions;
  // A stored speed of 0 becomes 6 for any tracker; 255 becomes 6 under a Scream Tracker version
  // and stays 255 otherwise.
  Module.Speed = speed == 0 || (speed == 0xFF && screamTracker) ? 6 : speed;
  // A stored 33 is kept; a stored 32 gives 125 under a Scream Tracker version and 32 under
  // another.
  Module.Tempo = tempo > s3m::kLowestTempo ? tempo : screamTracker ? 125 : 32;
  // Channels past the last one in use are left out; the others keep their
  // numbers, disabled or not.
  int channels = 0;
  // The highest channel in use decides, so the scan runs over all the settings: with just channels
  // 0 and 5 in use the count is 6.
  for (size_t c = 0; c < s3m::kChannels; ++c)
    if (GetField(File, s3m::kChannelSetting.At(c, 1)) != s3m::kUnusedChannel)
      channels = static_cast<int>(c) + 1;
  Module.NumChannels = channels == 0 ? 4 : channels;
  // Clipped for the model alone; Read finds the pointer tables from the unclipped count.
  const size_t orders = std::min<size_t>(GetField(File, s3m::kOrderCount), TXMModule::kPatternSlots);
  for (size_t i = 0; i < orders; ++i) Module.Orders[i] = File.U8(s3m::kHeaderSize + i);
  Module.SongLength = static_cast<int32_t>(orders);
  Module.LinearSlides = false;
  Module.Tracker = TTrackerFamily::ScreamTracker3;
}

// Puts an instrument in the slot whatever its type, so that numbers in cells keep their meaning.
// It returns false when sample data fails to decode, which ends the whole load.
bool TS3MReader::ReadInstrument(int number, uint64_t at) {
  const TByteReader h = File.Range(at, ins::kSize);
  Extent.Reach(at + ins::kSize);
  auto instrument = std::make_unique<TInstrument>();
  instrument->Name = GetTextField(h, ins::kName);
  instrument->Fadeout = 0;
  const uint32_t type = GetField(h, ins::kType);
  if (type >= ins::kFirstAdLib) AdLib[static_cast<size_t>(number)] = true;
  if (type == ins::kPcm) {
    auto sample = std::make_unique<TSample>();
    sample->Name = instrument->Name;
    const uint32_t flags = GetField(h, ins::kFlags);
    const bool bits16 = (flags & ins::kBits16Flag) != 0;
    const bool stereo = (flags & ins::kStereoFlag) != 0;
    // The pack byte counts for 8-bit mono samples alone; with either other flag set the data is
    // read as plain PCM.
    const bool adpcm = GetField(h, ins::kPack) == ins::kAdpcmPack && !bits16 && !stereo;
    // The segment is a 24-bit paragraph number: high byte 1 and low word 2 make 0x10002, which is
    // file offset 0x100020.
    const uint64_t data = ((static_cast<uint64_t>(GetField(h, ins::kMemorySegmentHigh)) << 16) |
                           GetField(h, ins::kMemorySegmentLow)) *
                          s3m::kParagraph;
    uint32_t length = std::min(GetField(h, ins::kLength), kMaxSampleFrames);
    const uint64_t frameBytes = (bits16 ? 2u : 1u) * (stereo ? 2u : 1u);
    // ADPCM data is 16 bytes and then half a byte per frame, rounded up: 101 frames take 16 + 51 =
    // 67 bytes.
    const uint64_t dataBytes = adpcm ? 16 + (length + 1ull) / 2 : length * frameBytes;
    Extent.Reach(data + dataBytes);
    // What the file holds of the data, and a bounded pad past its end.
    const uint64_t held = Extent.Held(data);
    const uint64_t available = Extent.HeldOrPadded(data, dataBytes);
    // Division drops a partial frame: 1001 available bytes of 16-bit stereo give 250 frames.
    if (!adpcm && dataBytes > available) length = static_cast<uint32_t>(available / frameBytes);
    if (adpcm && dataBytes > available) length = static_cast<uint32_t>(2 * available);
    // With none of its data in the file the sample becomes empty, not a stretch of padding, and
    // decoding is skipped below.
    if (held == 0) length = 0;
    sample->Bits = bits16 ? 16 : 8;
    sample->Volume = std::min<int32_t>(static_cast<int32_t>(GetField(h, ins::kVolume)), kFullVolume);
    const uint32_t rate = GetField(h, ins::kRate);
    // A missing rate gets the usual middle C rate of 8363; a low one such as 500 is raised to
    // 1024.
    SetSampleRate(*sample, rate == 0 ? 8363 : std::max<uint32_t>(rate, 1024));
    // Limits what is decoded now; the sample's length and loop still come from the full length.
    const uint32_t frames = std::min(length, Decoded.FramesOf(0));
    TByteReader bytes = File.Range(data, dataBytes);
    bool ok = true;
    if (length > 0)
      ok = adpcm ? ReadAdpcmSample(bytes, *sample, length, frames)
                 : ReadPcmSample(bytes, *sample, frames, {bits16, SampleFormat == s3m::kSignedSamples});
    if (!ok) return false;
    sample->Length = static_cast<int32_t>(length);
    // The player's loop: inside the sample, at least two frames long.
    const uint32_t loopEnd = std::min(GetField(h, ins::kLoopEnd), length);
    // The zero check keeps length - 1 from wrapping round in an empty sample.
    const uint32_t loopStart = length > 0 ? std::min(GetField(h, ins::kLoopStart), length - 1) : 0;
    if ((flags & ins::kLoopFlag) && loopEnd >= 2 && loopStart < loopEnd) {
      sample->Loop = true;
      sample->LoopStart = static_cast<int32_t>(loopStart);
      // The end is exclusive: in a 100-frame sample a stored loop of 40 to 200 is clipped to end
      // at 100 and runs 60 frames.
      sample->LoopLength = static_cast<int32_t>(loopEnd - loopStart);
    }
    instrument->Samples[0] = std::move(sample);
  }
  Module.InstrumentSlot(number) = std::move(instrument);
  return true;
}

void TS3MReader::ReadPattern(int number, uint64_t at) {
  TPattern& pattern = *Module.Patterns[static_cast<size_t>(number)];
  const uint8_t channels = static_cast<uint8_t>(Module.NumChannels);
  pattern.Resize(s3m::kRows, channels);
  // A zero pointer means an empty pattern, which still has its 64 rows because the resize comes
  // first.
  if (at == 0) return;
  // The stored length is not trusted (players ignore it): the rows end it.
  TByteReader cursor = File;
  cursor.Seek(at + 2);
  int row = 0;
  while (row < s3m::kRows) {
    if (cursor.AtEnd()) {
      Extent.Cut = true;
      break;
    }
    // The low five bits are the channel and the top three say what follows: 0xA3 is channel 3 with
    // note, instrument, command and parameter, four more bytes.
    const uint8_t info = cursor.ReadByte();
    if (info == 0) {
      ++row;
      continue;
    }
    TPatternNote cell;
    if (info & 0x20) {
      cell.Note = S3MNoteCode(cursor.ReadByte());
      cell.Instrument = cursor.ReadByte();
    }
    if (info & 0x40) cell.Volume = TranslateS3MVolume(cursor.ReadByte());
    if (info & 0x80) {
      // Read in a statement of its own, since C++ does not fix the order in which call arguments
      // are evaluated and the two bytes could be swapped.
      const uint8_t command = cursor.ReadByte();
      TranslateScreamEffect(command, cursor.ReadByte(), false, cell.Effect, cell.EffectParameter);
    }
    // Takes the note and instrument number out of the cell but keeps its volume and effect. The
    // instrument is marked as played before the note is cleared, as the test depends on the note.
    if (cell.Instrument > 0 && AdLib[static_cast<size_t>(cell.Instrument)]) {
      if (IsNoteCode(cell.Note)) AdLibPlayed[static_cast<size_t>(cell.Instrument)] = true;
      if (IsNoteCode(cell.Note)) cell.Note = 0;
      cell.Instrument = 0;
    }
    const int channel = info & 0x1F;
    // Tested after the cell's bytes are consumed, so that a cell on a left-out channel does not
    // put the cursor out of step.
    if (channel < channels) pattern.SetNote(row, channel, cell);
  }
  Extent.Reach(cursor.Position());
}

bool TS3MReader::Read(TLoadReport& report) {
  ReadHeader();
  Extent.Reach(TablesEnd(File));
  const size_t orders = GetField(File, s3m::kOrderCount);
  const size_t instruments = GetField(File, s3m::kInstrumentCount);
  const size_t patterns = GetField(File, s3m::kPatternCount);
  // With 2 orders and 3 instruments the instrument pointers start at 98 and the pattern pointers
  // at 104.
  const size_t instrumentTable = s3m::kHeaderSize + orders;
  const size_t patternTable = instrumentTable + 2 * instruments;
  for (size_t i = 0; i < std::min<size_t>(instruments, TXMModule::kInstrumentSlots); ++i)
    if (!ReadInstrument(static_cast<int>(i) + 1, File.U16(instrumentTable + 2 * i) * s3m::kParagraph))
      return false;
  // Order entries are bytes, and 254 and 255 are marks: no pattern past 253 plays.
  const size_t read = std::min<size_t>(patterns, 254);
  for (size_t p = 0; p < read; ++p)
    ReadPattern(static_cast<int>(p), File.U16(patternTable + 2 * p) * s3m::kParagraph);
  // Order entries naming no pattern are passed over in play.
  for (size_t p = read; p < TXMModule::kPatternSlots; ++p)
    Module.Patterns[p]->Resize(0, static_cast<uint8_t>(Module.NumChannels));
  // Counts instruments, not notes: one played many times adds 1.
  report.AdLibInstruments = static_cast<int>(std::count(AdLibPlayed.begin(), AdLibPlayed.end(), true));
  report.CutShort = Extent.Cut;
  // Scream Tracker pads each sample to a whole paragraph.
  const uint64_t padded = (Extent.End + s3m::kParagraph - 1) / s3m::kParagraph * s3m::kParagraph;
  // If the data ends at 1000, padding reaches 1008; a file of 1020 bytes then reports 12 left
  // over.
  if (File.Size() > padded) report.BytesAfterEnd = File.Size() - padded;
  return true;
}

}  // namespace

// A file the MOD reader claims is declined before the length check, because CutShort would end the
// search before the MOD row is reached.
TProbeResult ProbeS3M(const TByteReader& file) {
  if (!HasMark(file) || ModReaderTakes(file)) return TProbeResult::NoMatch;
  return file.Size() < TablesEnd(file) ? TProbeResult::CutShort : TProbeResult::Match;
}

bool ReadS3M(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  TS3MReader reader(file, module, options.DecodedSamples);
  return reader.Read(report);
}
