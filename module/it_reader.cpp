// Impulse Tracker modules: a 192-byte header, the order list, then tables
// of file offsets to instruments, samples and packed patterns. In sample
// mode the model's instrument k is sample k; in instrument mode it is
// instrument k, holding the samples its keyboard plays.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

namespace it {
constexpr TField kMark{0, 4};
constexpr TField kName{4, 26};
constexpr TField kOrderCount{32, 2};
constexpr TField kInstrumentCount{34, 2};
constexpr TField kSampleCount{36, 2};
constexpr TField kPatternCount{38, 2};
constexpr TField kVersion{40, 2};     // made with
constexpr TField kCompatible{42, 2};  // compatible with
constexpr TField kFlags{44, 2};
constexpr TField kSpecial{46, 2};
constexpr TField kGlobalVolume{48, 1};
constexpr TField kSpeed{50, 1};
constexpr TField kTempo{51, 1};
constexpr TField kMessageLength{54, 2};
constexpr TField kMessageOffset{56, 4};
constexpr TField kReserved{60, 4};
// The order list starts right behind the header, at byte 192.
constexpr size_t kHeaderSize = 192;
constexpr uint16_t kInstrumentMode = 0x04;
constexpr uint16_t kLinearSlides = 0x08;
constexpr uint16_t kCompatibleGxx = 0x20;
constexpr uint16_t kMessage = 0x01;
constexpr uint16_t kMaxInstruments = 255;
constexpr uint16_t kMaxSamples = 3999;
// Compared with the compatible word, not the version word, to choose between the two instrument
// layouts.
constexpr uint16_t kNewInstruments = 0x200;
constexpr uint16_t kStereoSamples = 0x214;
// The channel byte names 127 at most; Impulse Tracker itself writes 64.
constexpr size_t kMaxChannels = 127;
// A pattern whose row count is 0 or above this is kept with no rows.
constexpr uint32_t kMaxRows = 1024;
}  // namespace it

namespace smp {
constexpr size_t kSize = 80;
constexpr TField kFlags{18, 1};
constexpr TField kVolume{19, 1};
constexpr TField kName{20, 26};
constexpr TField kConvert{46, 1};
constexpr TField kLength{48, 4};
constexpr TField kLoopBegin{52, 4};
constexpr TField kLoopEnd{56, 4};
constexpr TField kRate{60, 4};
constexpr TField kSustainBegin{64, 4};
constexpr TField kSustainEnd{68, 4};
constexpr TField kData{72, 4};
// Bits of the flags byte.
constexpr uint8_t kPresent = 0x01;
constexpr uint8_t kBits16 = 0x02;
constexpr uint8_t kStereo = 0x04;
constexpr uint8_t kCompressed = 0x08;
constexpr uint8_t kLoop = 0x10;
constexpr uint8_t kSustain = 0x20;
constexpr uint8_t kPingPong = 0x40;
constexpr uint8_t kSustainPingPong = 0x80;
// Bits of the convert byte. The value 0xFF would set all of them, so ReadSample tests for ADPCM on
// the whole byte first.
constexpr uint8_t kSigned = 0x01;
constexpr uint8_t kBigEndian = 0x02;
constexpr uint8_t kDelta = 0x04;  // with compression: IT2.15
constexpr uint8_t kAdpcm = 0xFF;  // ModPlug's 4-bit ADPCM
}  // namespace smp

namespace ins {
constexpr TField kMark{0, 4};
constexpr size_t kSize = 554;
constexpr TField kName{32, 26};
// 120 pairs of bytes, one pair per key: the note to play, then the sample number, where 0 means
// none.
constexpr TField kKeyboard{64, 240};
// The layout of Impulse Tracker 2.00 on.
constexpr TField kNewNoteAction{17, 1};
constexpr TField kDuplicateCheck{18, 1};
constexpr TField kDuplicateAction{19, 1};
constexpr TField kFadeout{20, 2};
constexpr TField kEnvelope{304, 82};
// The layout before it.
constexpr TField kOldFlags{17, 1};
constexpr TField kOldLoopStart{18, 1};
constexpr TField kOldLoopEnd{19, 1};
constexpr TField kOldSustainStart{20, 1};
constexpr TField kOldSustainEnd{21, 1};
constexpr TField kOldFadeout{24, 2};
constexpr TField kOldNewNoteAction{26, 1};
constexpr TField kOldDuplicateCheck{27, 1};
// 25 pairs of tick and value; a tick of 0xFF ends the list early.
constexpr TField kOldNodes{504, 50};
constexpr uint8_t kOldNodesEnd = 0xFF;
constexpr int kMaxNodes = 25;
}  // namespace ins

// An envelope of the instrument layout of IT 2.00 on.
namespace env {
// Offsets within the envelope block, not within the instrument. 25 nodes of 3 bytes from offset 6
// end at 81, inside the block's 82 bytes.
constexpr TField kFlags{0, 1};
constexpr TField kCount{1, 1};
constexpr TField kLoopStart{2, 1};
constexpr TField kLoopEnd{3, 1};
constexpr TField kSustainStart{4, 1};
constexpr TField kSustainEnd{5, 1};
constexpr TField kNodeValue{6, 1};  // then its tick (a word), 3 bytes a node
constexpr TField kNodeTick{7, 2};
constexpr size_t kNodeSize = 3;
}  // namespace env

// A pattern's head; its packed rows follow.
namespace pat {
constexpr TField kLength{0, 2};
constexpr TField kRows{2, 2};
constexpr size_t kSize = 8;
}  // namespace pat

// Keeps frame counts well inside the int32_t fields of TSample, whatever the header claims.
constexpr uint32_t kMaxSampleFrames = 1u << 28;
// Compressed data codes a value in a bit at best.
constexpr uint64_t kValuesPerCompressedByte = 8;
// Added to an Impulse Tracker key to get the note as XM counts it; subtracted to go back.
constexpr int32_t kKeyToXMNote = -TKeyedInstrument::kKeyOfXMNoteZero;
constexpr int kMaxXMPoints = 12;
constexpr uint8_t kMinTempo = 31;

// The three offset tables follow the orders without a gap, four bytes an entry. 10 orders, 2
// instruments, 3 samples and 4 patterns end at 192 + 10 + 4 * 9 = 238. The counts are taken as
// stored, before any limit is applied.
uint64_t TablesEnd(const TByteReader& file) {
  return it::kHeaderSize + GetField(file, it::kOrderCount) +
         4ull * (GetField(file, it::kInstrumentCount) + GetField(file, it::kSampleCount) +
                 GetField(file, it::kPatternCount));
}

bool HasMark(const TByteReader& file) {
  return file.Size() >= it::kMark.End() && GetTextField(file, it::kMark) == "IMPM";
}

// Bytes below 0x80 are pitches, moved to XM's count. 0xFD stands for no note, and whatever is
// left, 0x80 to 0xFC, fades the note.
int32_t ITNoteCode(uint8_t note) {
  if (note < 0x80) return CodeOfNote(note + kKeyToXMNote);
  if (note == 0xFF) return kKeyOffNote;
  if (note == 0xFE) return kNoteCut;
  if (note == 0xFD) return 0;
  return kNoteFade;
}

// A decoded cell held back until all patterns are read, because the channel count, and with it the
// width of each pattern, is not known before.
struct TPlacedCell {
  uint16_t Row;
  uint8_t Channel;
  TPatternNote Cell;
};

// Loads one file into one module. Read takes the header, then the samples, then the instruments,
// which move samples out of Samples, and last the patterns, whose cells wait in Cells until
// Channels is final. Extent gathers how far the parts reach, for the report at the end. File,
// Module and Decoded are references, so they must outlive the reader.
class TITReader {
 public:
  TITReader(const TByteReader& file, TXMModule& module, const TDecodedSamples& decoded)
      : File(file), Module(module), Decoded(decoded), Extent(file.Size()) {}
  bool Read(TLoadReport& report);

 private:
  void ReadHeader();
  // An entry past the end of the file reads as 0, which the readers take as a part that is not
  // there.
  uint32_t Offset(size_t table, size_t index) const { return File.U32(table + 4 * index); }
  bool ReadSample(size_t index, uint32_t at);
  void ReadInstrument(int number, uint32_t at);
  bool PlaceSamples(TInstrument& instrument, const std::array<uint8_t, 240>& keyboard);
  void ReadPattern(size_t number, uint32_t at);

  const TByteReader& File;
  TXMModule& Module;
  const TDecodedSamples& Decoded;
  TFileExtent Extent;
  uint16_t Version = 0, Compatible = 0;
  std::vector<std::unique_ptr<TSample>> Samples;  // IT sample k at k - 1
  // Which instrument's slot holds each IT sample once placed (instrument mode).
  std::vector<const TSample*> Placed;
  // Counted in sample values, not bytes, and shared by all instruments of the file.
  uint64_t CopyBudget = 0;
  std::vector<std::vector<TPlacedCell>> Cells;
  // One more than the highest channel that a pattern gives new data for; at least 1 so patterns
  // have a width.
  size_t Channels = 1;
};

// S70-S72 act on a channel's past notes, S73-S76 set what its note does
// when the next one starts.
bool IsNewNoteAction(const TPatternNote& cell) {
  // Parameters 0 to 6 stand for S70 to S76; higher ones carry other actions.
  return cell.Effect == kEffectInstrumentControl && cell.EffectParameter <= 6;
}

// The words ModPlug Tracker and early OpenMPT wrote where Impulse Tracker
// writes its versions (an "OMPT" reserved word marks OpenMPT's own mode).
bool IsModPlugMade(uint32_t version, uint32_t compatible, uint32_t reserved) {
  constexpr uint32_t kOpenMptMark = 0x54504D4F;  // "OMPT"
  if (version == 0x0888 || compatible == 0x0888) return true;
  // A version in the 0x5000 range is decided by the reserved word alone: 0x5130 counts with the
  // mark and not with 0.
  if ((version & 0xF000) == 0x5000) return reserved == kOpenMptMark;
  if (reserved != 0) return false;
  return (version == 0x0217 && compatible == 0x0200) || (version == 0x0214 && compatible == 0x0202);
}

void TITReader::ReadHeader() {
  Module.Name = GetTextField(File, it::kName);
  Version = static_cast<uint16_t>(GetField(File, it::kVersion));
  Compatible = static_cast<uint16_t>(GetField(File, it::kCompatible));
  Module.TrackerVersion = Version;
  Module.ModPlugMade = IsModPlugMade(Version, Compatible, GetField(File, it::kReserved));
  Module.GlobalVolume = static_cast<int32_t>(GetField(File, it::kGlobalVolume));
  const uint8_t speed = static_cast<uint8_t>(GetField(File, it::kSpeed));
  const uint8_t tempo = static_cast<uint8_t>(GetField(File, it::kTempo));
  // Speed 0 becomes 6, and a tempo below 31 is raised to 31.
  Module.Speed = speed == 0 ? 6 : speed;
  Module.Tempo = std::max<uint8_t>(tempo, kMinTempo);
  Module.LinearSlides = (GetField(File, it::kFlags) & it::kLinearSlides) != 0;
  Module.CompatibleGxx = (GetField(File, it::kFlags) & it::kCompatibleGxx) != 0;
  // Orders past the module's slots are dropped here, while the table offsets in Read still use the
  // full count.
  const size_t orders = std::min<size_t>(GetField(File, it::kOrderCount), TXMModule::kPatternSlots);
  for (size_t i = 0; i < orders; ++i) Module.Orders[i] = File.U8(it::kHeaderSize + i);
  Module.SongLength = static_cast<int32_t>(orders);
  Module.Tracker = TTrackerFamily::ImpulseTracker;
  // The message is not loaded; it only counts towards how far the file reaches.
  if (GetField(File, it::kSpecial) & it::kMessage)
    Extent.Reach(static_cast<uint64_t>(GetField(File, it::kMessageOffset)) +
                 GetField(File, it::kMessageLength));
}

// Loads one sample into Samples[index]. A missing header is no error and leaves the slot null;
// false comes back only when a decoder fails, and Read then gives up on the file.
bool TITReader::ReadSample(size_t index, uint32_t at) {
  if (at == 0 || at + smp::kSize > File.Size()) {
    // Offset 0 means an unused sample; another offset whose header does not fit means the file was
    // cut.
    if (at != 0) Extent.Cut = true;
    return true;
  }
  Extent.Reach(at + smp::kSize);
  const TByteReader h = File.Range(at, smp::kSize);
  auto sample = std::make_unique<TSample>();
  sample->Name = GetTextField(h, smp::kName);
  const uint32_t flags = GetField(h, smp::kFlags), convert = GetField(h, smp::kConvert);
  const bool bits16 = (flags & smp::kBits16) != 0;
  const bool compressed = (flags & smp::kCompressed) != 0;
  const bool adpcm = !compressed && !bits16 && convert == smp::kAdpcm;
  // In files with an older version word the stereo bit is ignored and the data is read as mono.
  const bool stereo = (flags & smp::kStereo) != 0 && Version >= it::kStereoSamples;
  uint32_t length = std::min(GetField(h, smp::kLength), kMaxSampleFrames);
  // Impulse Tracker leaves the length of a deleted sample behind it.
  const uint32_t reserved = GetField(File, it::kReserved);
  // From 0x207 on the reserved word must be nonzero as well: with the flag clear, version 0x206
  // drops the length, while 0x214 with a reserved word of 0 keeps it.
  if (!(flags & smp::kPresent) && Version >= 0x100 && Version <= 0x217 && (Version < 0x207 || reserved != 0))
    length = 0;
  const uint64_t data = GetField(h, smp::kData);
  const uint64_t held = Extent.Held(data);
  // Data that starts at or past the end of the file gives an empty sample, so it uses up none of
  // the shared padding.
  if (held == 0) length = 0;
  const uint64_t frameBytes = (bits16 ? 2u : 1u) * (stereo ? 2u : 1u);
  if (compressed) {
    // Compressed data codes a value in a bit at best: a sample whose data
    // cannot hold its length is cut to what it can (as libxmp does).
    const uint64_t values = static_cast<uint64_t>(length) * (stereo ? 2 : 1);
    // With 1000 bytes held, a mono length of 100000 would need at least 12500 bytes, so it is cut
    // to 8000.
    if (held < values / kValuesPerCompressedByte)
      length = static_cast<uint32_t>(std::min<uint64_t>(length, held * kValuesPerCompressedByte));
  } else {
    // ADPCM takes 16 bytes up front and then two samples a byte: 101 samples need 16 + 51 = 67
    // bytes.
    const uint64_t bytes = adpcm ? 16 + (length + 1ull) / 2 : length * frameBytes;
    const uint64_t available = Extent.HeldOrPadded(data, bytes);
    // Turns the bytes held or padded back into frames. For 16-bit stereo, 1000 frames need 4000
    // bytes; with 3000 held and 500 of padding left, 3500 / 4 leaves 875.
    const uint64_t limit = adpcm ? 2 * available : available / frameBytes;
    length = static_cast<uint32_t>(std::min<uint64_t>(length, limit));
  }
  // The caller may want fewer frames decoded; length still describes the whole sample and goes
  // into Length and the loop limits.
  const uint32_t frames = std::min(length, Decoded.FramesOf(0));
  const TByteReader bytes = File.Range(data, held);
  bool ok = true;
  if (length > 0) {
    if (compressed) {
      uint64_t end = 0;
      ok = ReadCompressedSample(bytes, *sample, frames, bits16, (convert & smp::kDelta) != 0, end, stereo,
                                length);
      // The size of compressed data is known only after decoding, so the decoder hands back where
      // it stopped.
      Extent.Reach(data + end);
    } else if (adpcm) {
      TByteReader cursor = bytes;
      ok = ReadAdpcmSample(cursor, *sample, length, frames);
      Extent.Reach(data + 16 + (length + 1ull) / 2);
    } else {
      ok = ReadPcmSample(bytes, *sample, frames,
                         {bits16, (convert & smp::kSigned) != 0, (convert & smp::kDelta) != 0,
                          (convert & smp::kBigEndian) != 0});
      Extent.Reach(data + length * frameBytes);
    }
  }
  if (!ok) return false;
  sample->Length = static_cast<int32_t>(length);
  sample->Bits = bits16 ? 16 : 8;
  sample->Volume = std::min<int32_t>(static_cast<int32_t>(GetField(h, smp::kVolume)), kFullVolume);
  const uint32_t rate = GetField(h, smp::kRate);
  // A rate of 0 becomes 8363, and other rates are raised to at least 256.
  SetSampleRate(*sample, rate == 0 ? 8363 : std::max<uint32_t>(rate, 256));
  // A DMI holds one loop: the sustain loop when there is one.
  const bool sustain = (flags & smp::kSustain) != 0;
  const uint32_t begin = GetField(h, sustain ? smp::kSustainBegin : smp::kLoopBegin);
  // The end is cut to the sample: with 500 frames, a loop from 100 to 800 ends at 500 and is 400
  // long. A loop left empty is dropped by the test below.
  const uint32_t end = std::min(GetField(h, sustain ? smp::kSustainEnd : smp::kLoopEnd), length);
  if ((flags & (smp::kLoop | smp::kSustain)) && begin < end) {
    sample->Loop = true;
    sample->PingPong = (flags & (sustain ? smp::kSustainPingPong : smp::kPingPong)) != 0;
    sample->LoopStart = static_cast<int32_t>(begin);
    sample->LoopLength = static_cast<int32_t>(end - begin);
    sample->Sustain = sustain;
    // Notes only that a usable ordinary loop exists beside the sustain loop; its bounds are not
    // kept.
    sample->LoopsAfterSustain = sustain && (flags & smp::kLoop) &&
                                GetField(h, smp::kLoopBegin) < std::min(GetField(h, smp::kLoopEnd), length);
  }
  Samples[index] = std::move(sample);
  return true;
}

// Each sample the keyboard names goes into a slot of its own; a sample that
// an earlier instrument holds already is copied, within a budget that keeps
// memory bounded by the file.
bool TITReader::PlaceSamples(TInstrument& instrument, const std::array<uint8_t, 240>& keyboard) {
  auto& keyed = *instrument.Keyed;
  // Indexed by sample number, with entry 0 unused, so a sample named by many keys takes one slot.
  std::vector<int> slotOf(Samples.size() + 1, -1);
  int slots = 0;
  for (int k = 0; k < TKeyedInstrument::kKeys; ++k) {
    const uint8_t note = keyboard[static_cast<size_t>(2 * k)];
    const size_t number = keyboard[static_cast<size_t>(2 * k + 1)];
    TKeyedInstrument::TKey& key = keyed.Keys[static_cast<size_t>(k)];
    // A note byte outside the keyboard makes the key play its own pitch.
    key.Note = CodeOfNote((note < TKeyedInstrument::kKeys ? note : k) + kKeyToXMNote);
    // Samples[n] is null both for a missing sample and for one already moved into an instrument;
    // Placed tells the two apart. A key skipped here keeps its default slot.
    if (number == 0 || number > Samples.size() || !(Samples[number - 1] || Placed[number - 1])) continue;
    if (slotOf[number] < 0) {
      // Once the slots are full, further samples are left out, while keys naming samples already
      // placed are still mapped.
      if (slots >= TInstrument::kSampleSlots) continue;
      slotOf[number] = slots;
      keyed.SampleNumbers.push_back(static_cast<uint16_t>(number));
      std::unique_ptr<TSample>& slot = instrument.Samples[static_cast<size_t>(slots++)];
      if (Samples[number - 1]) {
        // Moving the unique_ptr does not move the sample itself, so this pointer stays good for
        // later copies as long as the first instrument lives.
        Placed[number - 1] = Samples[number - 1].get();
        slot = std::move(Samples[number - 1]);
      } else {
        const TSample& source = *Placed[number - 1];
        const uint64_t values = source.Data.size();
        slot = std::make_unique<TSample>();
        if (values <= CopyBudget) {
          *slot = source;
          // Only full copies are charged, so a smaller sample may still fit after a larger one was
          // refused.
          CopyBudget -= values;
        } else {
          // Past the budget the copy keeps its header and no values.
          slot->Name = source.Name;
          slot->Volume = source.Volume;
          slot->RelativeNote = source.RelativeNote;
          slot->Finetune = source.Finetune;
          slot->Bits = source.Bits;
        }
      }
    }
    key.Slot = static_cast<uint8_t>(slotOf[number]);
  }
  // XM's map covers notes 1 to 96; each takes the slot of the key that sounds at that note by
  // default.
  for (int note = 1; note <= 96; ++note)
    instrument.SampleMap[static_cast<size_t>(note - 1)] =
        keyed.Keys[static_cast<size_t>(note - kKeyToXMNote)].Slot;
  return true;
}

// Fills XM's volume envelope from the keyed one. It takes the first 12 points at most; the full
// list of up to 25 stays in keyed.
void SetEnvelope(TInstrument& instrument, TKeyedInstrument& keyed) {
  TEnvelope& envelope = *instrument.VolumeEnvelope;
  envelope.Enabled = keyed.VolumeEnabled && !keyed.VolumePoints.empty();
  envelope.LoopEnabled = keyed.VolumeLoop;
  envelope.SustainEnabled = keyed.VolumeSustain;
  envelope.NumPoints = std::min<int32_t>(static_cast<int32_t>(keyed.VolumePoints.size()), kMaxXMPoints);
  for (int32_t i = 0; i < envelope.NumPoints; ++i)
    envelope.Points[static_cast<size_t>(i)] = keyed.VolumePoints[static_cast<size_t>(i)];
  envelope.LoopStart = keyed.LoopStart;
  envelope.LoopEnd = keyed.LoopEnd;
  envelope.SustainPoint = keyed.SustainStart;
}

void TITReader::ReadInstrument(int number, uint32_t at) {
  // A header the file does not hold whole is left out, as the players do.
  if (at == 0) return;
  if (at + ins::kSize > File.Size()) {
    Extent.Cut = true;
    return;
  }
  Extent.Reach(at + ins::kSize);
  const TByteReader h = File.Range(at, ins::kSize);
  auto instrument = std::make_unique<TInstrument>();
  instrument->Keyed = std::make_unique<TKeyedInstrument>();
  TKeyedInstrument& keyed = *instrument->Keyed;
  // Without the mark the instrument is still stored, but with no name and a keyboard of zeros, so
  // no key gets a sample.
  const bool marked = GetTextField(h, ins::kMark) == "IMPI";
  instrument->Name = marked ? GetTextField(h, ins::kName) : std::string();
  std::array<uint8_t, 240> keyboard{};
  if (marked)
    for (size_t i = 0; i < keyboard.size(); ++i) keyboard[i] = h.U8(ins::kKeyboard.Offset + i);
  if (marked && Compatible < it::kNewInstruments) {
    // An old fadeout unit counts as two of the newer layout's: 64 here and 128 there both become
    // 4096.
    instrument->Fadeout = static_cast<int32_t>(GetField(h, ins::kOldFadeout) << 6);
    keyed.NewNoteAction = static_cast<uint8_t>(GetField(h, ins::kOldNewNoteAction));
    keyed.DuplicateCheck = static_cast<uint8_t>(GetField(h, ins::kOldDuplicateCheck));
    const uint32_t flags = GetField(h, ins::kOldFlags);
    keyed.VolumeEnabled = flags & 1;
    keyed.VolumeLoop = flags & 2;
    keyed.VolumeSustain = flags & 4;
    keyed.LoopStart = static_cast<uint8_t>(GetField(h, ins::kOldLoopStart));
    keyed.LoopEnd = static_cast<uint8_t>(GetField(h, ins::kOldLoopEnd));
    keyed.SustainStart = static_cast<uint8_t>(GetField(h, ins::kOldSustainStart));
    keyed.SustainEnd = static_cast<uint8_t>(GetField(h, ins::kOldSustainEnd));
    for (int i = 0; i < ins::kMaxNodes; ++i) {
      const uint8_t tick = h.U8(ins::kOldNodes.Offset + 2 * static_cast<size_t>(i));
      if (tick == ins::kOldNodesEnd) break;
      keyed.VolumePoints.push_back({tick, h.U8(ins::kOldNodes.Offset + 2 * static_cast<size_t>(i) + 1)});
    }
    // The number of nodes is known only after the list is read. A loop that names a node beyond it
    // is switched off: with 5 nodes, a loop end of 5 is one too far.
    const size_t points = keyed.VolumePoints.size();
    if (std::max(keyed.LoopStart, keyed.LoopEnd) >= points) keyed.VolumeLoop = false;
    if (std::max(keyed.SustainStart, keyed.SustainEnd) >= points) keyed.VolumeSustain = false;
  } else if (marked) {
    instrument->Fadeout = static_cast<int32_t>(GetField(h, ins::kFadeout) << 5);
    keyed.NewNoteAction = static_cast<uint8_t>(GetField(h, ins::kNewNoteAction));
    keyed.DuplicateCheck = static_cast<uint8_t>(GetField(h, ins::kDuplicateCheck));
    keyed.DuplicateAction = static_cast<uint8_t>(GetField(h, ins::kDuplicateAction));
    const TByteReader e = h.Range(ins::kEnvelope.Offset, ins::kEnvelope.Width);
    const uint32_t flags = GetField(e, env::kFlags);
    keyed.VolumeEnabled = flags & 1;
    keyed.VolumeLoop = flags & 2;
    keyed.VolumeSustain = flags & 4;
    auto byte = [&e](TField field) { return static_cast<uint8_t>(GetField(e, field)); };
    // Capping the count at 25 keeps the node reads inside the envelope block.
    const uint8_t count = std::min<uint8_t>(byte(env::kCount), ins::kMaxNodes);
    keyed.LoopStart = std::min<uint8_t>(byte(env::kLoopStart), ins::kMaxNodes);
    // The start is capped first, so the lower bound of the clamp never exceeds the upper one,
    // which std::clamp requires. An end before the start is moved up to it.
    keyed.LoopEnd = std::clamp<uint8_t>(byte(env::kLoopEnd), keyed.LoopStart, ins::kMaxNodes);
    keyed.SustainStart = std::min<uint8_t>(byte(env::kSustainStart), ins::kMaxNodes);
    keyed.SustainEnd = std::clamp<uint8_t>(byte(env::kSustainEnd), keyed.SustainStart, ins::kMaxNodes);
    // Node 2 has its value at byte 6 + 2 * 3 = 12 and its tick at 13. Values are signed bytes, so
    // 0xF0 is -16 and becomes 0.
    for (size_t i = 0; i < count; ++i)
      keyed.VolumePoints.push_back(
          {static_cast<int32_t>(GetField(e, env::kNodeTick.At(i, env::kNodeSize))),
           std::clamp<int32_t>(static_cast<int8_t>(GetField(e, env::kNodeValue.At(i, env::kNodeSize))), 0,
                               64)});
  }
  // Needs the points and loop flags above to be complete, since it copies them.
  SetEnvelope(*instrument, keyed);
  PlaceSamples(*instrument, keyboard);
  // The sample pointers in Placed stay valid after this move, because the module now owns the same
  // objects.
  Module.InstrumentSlot(number) = std::move(instrument);
}

// Unpacks one pattern into Cells[number] and sets the pattern's row count. The pattern itself is
// sized and filled later, in Read.
void TITReader::ReadPattern(size_t number, uint32_t at) {
  std::vector<TPlacedCell>& cells = Cells[number];
  TPattern& pattern = *Module.Patterns[number];
  // An offset of 0 stands for an empty pattern of 64 rows.
  pattern.Rows = 64;
  if (at == 0) return;
  const TByteReader head = File.Range(at, pat::kSize);
  if (head.Size() < pat::kSize) {
    Extent.Cut = true;
    pattern.Rows = 0;
    return;
  }
  const uint32_t length = GetField(head, pat::kLength);
  const uint32_t rows = GetField(head, pat::kRows);
  // Counts the length the header claims, so a pattern running past the end marks the file as cut;
  // the rows that are there are still read.
  Extent.Reach(static_cast<uint64_t>(at) + pat::kSize + length);
  if (rows == 0 || rows > it::kMaxRows) {
    pattern.Rows = 0;
    return;
  }
  pattern.Rows = static_cast<int32_t>(rows);
  TByteReader data = File.Range(at + pat::kSize, length);
  // What a channel last had, kept across rows: the packing leaves out a mask or field that
  // repeats.
  struct TLast {
    int32_t Note = 0, Volume = 0;
    uint8_t Mask = 0, Instrument = 0, Command = 0, Parameter = 0;
  };
  // The channel byte gives indexes 0 to 126, so 128 entries cover them without a check.
  std::array<TLast, 128> last{};
  // A row may name a channel twice: the later fields go over the earlier.
  std::array<TPatternNote, 128> row{};
  std::array<bool, 128> named{};
  uint32_t rowAt = 0;
  // Stores the cells named in this row and clears them for the next one. The memory in last is
  // kept on purpose.
  auto endRow = [&] {
    for (size_t c = 0; c < row.size(); ++c) {
      if (named[c] && !row[c].IsEmpty() && c < it::kMaxChannels)
        cells.push_back({static_cast<uint16_t>(rowAt), static_cast<uint8_t>(c), row[c]});
      row[c] = TPatternNote{};
      named[c] = false;
    }
    ++rowAt;
  };
  while (rowAt < rows && !data.AtEnd()) {
    const uint8_t b = data.ReadByte();
    if (b == 0) {
      endRow();
      continue;
    }
    // The low seven bits count channels from 1: 0x83 is channel 2 with a new mask, and both 0x80
    // and 0x81 give channel 0.
    const size_t channel = b & 0x7F ? (b & 0x7F) - 1u : 0u;
    TLast& memory = last[channel];
    // Without the high bit no mask byte follows and the channel's last mask holds again. Reading
    // one anyway would shift the rest of the pattern.
    if (b & 0x80) memory.Mask = data.ReadByte();
    const uint8_t mask = memory.Mask;
    TPatternNote& cell = row[channel];
    named[channel] = true;
    // The high mask bits recall remembered fields and take no bytes. They come before the low
    // bits, so a new value wins when both are set.
    if (mask & 0x10) cell.Note = memory.Note;
    if (mask & 0x20) cell.Instrument = memory.Instrument;
    if (mask & 0x40) cell.Volume = memory.Volume;
    if (mask & 0x80)
      TranslateScreamEffect(memory.Command, memory.Parameter, true, cell.Effect, cell.EffectParameter);
    // The low mask bits each bring data, and the order note, instrument, volume, command is the
    // order of the bytes in the file.
    if (mask & 0x01) cell.Note = memory.Note = ITNoteCode(data.ReadByte());
    if (mask & 0x02) cell.Instrument = memory.Instrument = data.ReadByte();
    if (mask & 0x04) cell.Volume = memory.Volume = TranslateITVolume(data.ReadByte());
    if (mask & 0x08) {
      // Command and parameter are remembered as read and translated again at each recall; note and
      // volume are remembered already translated.
      memory.Command = data.ReadByte();
      memory.Parameter = data.ReadByte();
      TranslateScreamEffect(memory.Command, memory.Parameter, true, cell.Effect, cell.EffectParameter);
    }
    // Only new data widens the song; a channel that merely recalls fields does not add to the
    // count.
    if ((mask & 0x0F) && channel < it::kMaxChannels && channel + 1 > Channels) Channels = channel + 1;
  }
  // Keeps the cells of a row whose end mark is missing because the data ran out.
  if (rowAt < rows) endRow();
}

// Loads the parts in an order they depend on: all samples before the instruments that take them,
// and all patterns before the first is sized. It returns false only when a sample could not be
// decoded.
bool TITReader::Read(TLoadReport& report) {
  ReadHeader();
  Extent.Reach(TablesEnd(File));
  const size_t orders = GetField(File, it::kOrderCount);
  const size_t instruments = std::min<size_t>(GetField(File, it::kInstrumentCount), it::kMaxInstruments);
  const size_t samples = std::min<size_t>(GetField(File, it::kSampleCount), it::kMaxSamples);
  const size_t patterns = GetField(File, it::kPatternCount);
  // The tables are found with the counts as stored; using the limited ones would shift those
  // behind. 10 orders, 2 instruments and 3 samples put the tables at 202, 210 and 222.
  const size_t instrumentTable = it::kHeaderSize + orders;
  const size_t sampleTable = instrumentTable + 4 * GetField(File, it::kInstrumentCount);
  const size_t patternTable = sampleTable + 4 * GetField(File, it::kSampleCount);
  // One value for each byte of the file plus 4194304, so small files can share samples too.
  CopyBudget = File.Size() + (uint64_t{1} << 22);
  Samples.resize(samples);
  Placed.assign(samples, nullptr);
  for (size_t s = 0; s < samples; ++s)
    if (!ReadSample(s, Offset(sampleTable, s))) return false;
  const bool instrumentMode = (GetField(File, it::kFlags) & it::kInstrumentMode) != 0;
  if (instrumentMode) {
    for (size_t i = 0; i < instruments; ++i)
      ReadInstrument(static_cast<int>(i) + 1, Offset(instrumentTable, i));
  } else {
    // In sample mode each sample gets an instrument of the same number, and numbers without a
    // sample stay empty so the cells still match.
    for (size_t s = 0; s < std::min<size_t>(samples, TXMModule::kInstrumentSlots); ++s) {
      if (!Samples[s]) continue;
      auto instrument = std::make_unique<TInstrument>();
      instrument->Name = Samples[s]->Name;
      instrument->Samples[0] = std::move(Samples[s]);
      Module.InstrumentSlot(static_cast<int>(s) + 1) = std::move(instrument);
    }
  }
  // Frees the samples that no instrument took.
  Samples.clear();
  // Order entries are bytes, and 254 and 255 are marks: no pattern past 253 plays.
  const size_t read = std::min<size_t>(patterns, 254);
  Cells.resize(read);
  for (size_t p = 0; p < read; ++p) ReadPattern(p, Offset(patternTable, p));
  Module.NumChannels = static_cast<int32_t>(Channels);
  // Second pass, now that Channels is final. Slots without a pattern in the file are sized to no
  // rows.
  for (size_t p = 0; p < TXMModule::kPatternSlots; ++p) {
    TPattern& pattern = *Module.Patterns[p];
    if (p >= read) {
      pattern.Resize(0, static_cast<uint8_t>(Channels));
      continue;
    }
    pattern.Resize(pattern.Rows, static_cast<uint8_t>(Channels));
    for (const TPlacedCell& placed : Cells[p]) {
      // Drops cells on channels that never had new data, which would fall outside the pattern.
      if (placed.Channel >= Channels) continue;
      pattern.SetNote(placed.Row, placed.Channel, placed.Cell);
      if (!instrumentMode && IsNewNoteAction(placed.Cell)) ++report.SampleModeNewNoteActions;
    }
  }
  report.CutShort = Extent.Cut;
  // OpenMPT appends its own song and instrument settings; they are ignored.
  const std::string after = File.Text(Extent.End, 4);
  // Extent.End is final here, after every part was counted. Bytes behind it are reported unless
  // one of the two known marks begins there.
  if (File.Size() > Extent.End && after != "STPM" && after != "XTPM")
    report.BytesAfterEnd = File.Size() - Extent.End;
  return true;
}

}  // namespace

TProbeResult ProbeIT(const TByteReader& file) {
  // The MOD reader is asked first, so a file it takes is left to it even with this mark at the
  // start.
  if (!HasMark(file) || ModReaderTakes(file)) return TProbeResult::NoMatch;
  // A marked file too short for its header or tables is reported as cut short, not as some other
  // format.
  if (file.Size() < it::kHeaderSize) return TProbeResult::CutShort;
  if (GetField(file, it::kInstrumentCount) > it::kMaxInstruments ||
      GetField(file, it::kSampleCount) > it::kMaxSamples)
    return TProbeResult::NoMatch;
  return file.Size() < TablesEnd(file) ? TProbeResult::CutShort : TProbeResult::Match;
}

// The reader lives for this call only, so the references it holds stay valid. Failure means a
// sample could not be decoded; a file cut short still loads and is noted in the report.
bool ReadIT(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  TITReader reader(file, module, options.DecodedSamples);
  return reader.Read(report);
}
