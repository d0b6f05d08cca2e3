/*
 * Builds the DMI files of an export in memory, along with the song's instrument table that names
 * them. Module slots and the entries of a played plan take the same path: the table is sized
 * first, then AddExport makes the bytes, picks a name, enters it in the table and appends the
 * export. Bytes come before the name because a made-up name is hashed from them. One set of taken
 * names is shared by the slots of a run, and a slot without sample data keeps its default table
 * entry.
 */
#include "backward/instrument_export.h"

#include <algorithm>

#include "backward/backward.h"
#include "backward/played_instruments.h"
#include "base/text.h"
#include "dmi/dmi_header.h"
#include "dmi/dmi_writer.h"
#include "module/module.h"

namespace {

constexpr size_t kBaseLength = 6;

// Plain ranges do not depend on the locale and accept negative char values, which isalnum does
// not.
bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// FNV-1a, 32 bits.
uint32_t BytesHash(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

std::string MadeUpBase(const std::vector<uint8_t>& bytes, int32_t attempt) {
  // Added in 64 bits so that the sum cannot wrap: after a hash of 4294967295 (digits 95) the next
  // attempt gives 96, where a 32-bit sum would give 00. A hundred attempts in a row thus try each
  // pair of digits once.
  const uint64_t digits = (static_cast<uint64_t>(BytesHash(bytes)) + static_cast<uint64_t>(attempt)) % 100;
  return "DMIU" + FormatIntPadded(static_cast<int32_t>(digits), 2);
}

// The sample an instrument exports, or null when it has no sample data.
const TSample* ExportedSample(const TInstrument* instrument) {
  // Sample slot 0 alone decides here; the played export picks its sample by the plan instead.
  if (instrument == nullptr) return nullptr;
  const TSample* sample = instrument->Samples[0].get();
  if (sample == nullptr || sample->Length <= 0) return nullptr;
  return sample;
}

// Base and number, the base cut so that the whole fits maxLength: the cut
// comes before any test of the name, so a free name is never cut later.
std::string JoinName(std::string base, int32_t number, size_t maxLength) {
  // The digits are never cut, the base gives way: "Bassdr" and 123 with a limit of 8 become
  // "Bassd123". With a limit no longer than the digits the base vanishes.
  const std::string digits = FormatIntPadded(number, 2);
  if (maxLength != kAnyNameLength && base.size() + digits.size() > maxLength)
    base.resize(maxLength > digits.size() ? maxLength - digits.size() : 0);
  return base + digits;
}

}  // namespace

std::string DMICutWarnings(const TDMIExport& dmi) {
  std::string text;
  if (dmi.LengthCut) text += "Warning: Sample \"" + dmi.Name + "\" too long, cut to 65535 frames.\n";
  if (dmi.Halvings > 0)
    text += "Warning: Sample \"" + dmi.Name + "\" too long, halved " + FormatInt(dmi.Halvings) +
            " times (its highest tones are lost).\n";
  if (dmi.RateCut) text += "Warning: Sample \"" + dmi.Name + "\" rate too high, set to 65535 Hz.\n";
  return text;
}

std::string MadeUpDMIName(int32_t number, const std::vector<uint8_t>& bytes, int32_t attempt,
                          size_t maxLength) {
  return JoinName(MadeUpBase(bytes, attempt), number, maxLength);
}

void NameInstrument(TDMMSong& song, int32_t number, const std::string& name) {
  // Slots count from 1, so slot 1 is entry 0; a number outside the table is ignored.
  if (number < 1 || static_cast<size_t>(number) > song.Instruments.size()) return;
  song.Instruments[static_cast<size_t>(number - 1)].SetName(name);
}

TDecodedSamples ExportedSampleValues() {
  return TDecodedSamples{1, kDMIMaxFrames};
}

TDecodedSamples PlayedSampleValues() {
  return TDecodedSamples{};
}

std::string CleanName(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (clean.size() == kBaseLength) break;
    if (IsNameChar(c)) clean.push_back(c);
  }
  return clean;
}

std::string MakeDMIName(const TInstrument& instrument, const TSample& sample, int32_t number,
                        const std::vector<uint8_t>& bytes, std::set<std::string>& taken, size_t maxLength) {
  // The sample's name goes first, then the instrument's, each judged after cleaning: a name of
  // spaces alone counts as none.
  std::string base = CleanName(sample.Name);
  if (base.empty()) base = CleanName(instrument.Name);
  int32_t attempt = 0;
  // This uses up attempt 0, so the loop below goes on with 1; a real name that is taken starts the
  // made-up ones at 0. Different slots can collide: "Kick1" in slot 23 and "Kick" in slot 123 both
  // give "Kick123".
  if (base.empty()) base = MadeUpBase(bytes, attempt++);
  std::string name = JoinName(base, number, maxLength);
  // Two instruments of one name would leave a single file for both.
  while (taken.count(name) != 0 && attempt < kMadeUpNames)
    name = MadeUpDMIName(number, bytes, attempt++, maxLength);
  taken.insert(name);
  return name;
}

namespace {

// The DMI of slot number, when the sample has data.
void AddExport(int32_t number, const TInstrument* instrument, const TSample* sample, TDMMSong& song,
               std::set<std::string>& taken, size_t maxLength, TDMIExports& exports, TDMIShape shape = {}) {
  if (instrument == nullptr || sample == nullptr || sample->Length <= 0) return;
  TDMIExport dmi;
  dmi.Number = number;
  dmi.Bytes = DMIFileBytes(*sample, shape);
  dmi.Name = MakeDMIName(*instrument, *sample, number, dmi.Bytes, taken, maxLength);
  // Made again from the same sample and shape as the bytes, for its cut flags; with another shape
  // the warnings would not match the file.
  TDMIWriteHeader header = MakeDMIHeader(*sample, shape);
  dmi.LengthCut = header.LengthCut;
  dmi.RateCut = header.RateCut;
  dmi.Halvings = shape.Halvings;
  NameInstrument(song, dmi.Number, dmi.Name);
  exports.push_back(std::move(dmi));
}

// Callers bound count by kInstrumentSlots, as InstrumentCount is one byte. The assign also drops
// names left from an earlier table.
void StartTable(int32_t count, TDMMSong& song) {
  song.InstrumentCount = static_cast<uint8_t>(count);
  song.Instruments.assign(static_cast<size_t>(count), TDMMInstrument{});
}

}  // namespace

TDMIExports MakeDMIExportSlots(const TXMModule& module, int32_t count, TDMMSong& song, size_t maxLength) {
  count = std::clamp(count, 0, TXMModule::kInstrumentSlots);
  StartTable(count, song);
  std::set<std::string> taken;
  TDMIExports exports;
  for (int32_t i = 0; i < count; ++i) {
    const TInstrument* instrument = module.Instrument(i + 1);
    AddExport(i + 1, instrument, ExportedSample(instrument), song, taken, maxLength, exports);
  }
  return exports;
}

TDMIExports MakePlayedDMIExports(const TXMModule& module, const TPlayedInstruments& played, TDMMSong& song,
                                 size_t maxLength) {
  const int32_t count = std::min(static_cast<int32_t>(played.DMIs.size()), TXMModule::kInstrumentSlots);
  StartTable(count, song);
  std::set<std::string> taken;
  TDMIExports exports;
  for (int32_t i = 0; i < count; ++i) {
    const TPlayedDMI& dmi = played.DMIs[static_cast<size_t>(i)];
    const TInstrument* instrument = module.Instrument(dmi.Instrument);
    const TSample* sample =
        instrument != nullptr ? instrument->Samples[static_cast<size_t>(dmi.Sample)].get() : nullptr;
    // The plan's Number, not the loop index or the module's instrument, names the file and finds
    // the table entry, so one instrument can feed several DMIs.
    AddExport(dmi.Number, instrument, sample, song, taken, maxLength, exports,
              TDMIShape{dmi.Halvings, dmi.Shift});
  }
  return exports;
}

TDMIExports MakeDMIExports(const TXMModule& module, TDMMSong& song, size_t maxLength) {
  return MakeDMIExportSlots(module, module.CountInstruments(), song, maxLength);
}
