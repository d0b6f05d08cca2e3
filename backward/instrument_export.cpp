#include "backward/instrument_export.h"

#include <algorithm>

#include "backward/backward.h"
#include "base/console.h"
#include "base/random.h"
#include "base/text.h"
#include "dmi/dmi_writer.h"
#include "io/le.h"
#include "xm/module.h"

namespace {

constexpr size_t kBaseLength = 6;
constexpr size_t kEntryNameBytes = 15;

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::string MadeUpBase(TRandomSource& random) {
  std::string base = "DMIU" + FormatInt(random.RandomBelow(10));
  return base + FormatInt(random.RandomBelow(10));
}

// The sample an instrument exports, or null when it has no sample data.
const TSample* ExportedSample(const TInstrument* instrument) {
  if (instrument == nullptr) return nullptr;
  const TSample* sample = instrument->Samples[0].get();
  if (sample == nullptr || sample->Length <= 0) return nullptr;
  return sample;
}

void WarnAboutCuts(const TSample& sample, const std::string& name) {
  TDMIWriteHeader header = MakeDMIHeader(sample);
  if (header.LengthCut) WriteMessage("Warning: Sample \"" + name + "\" too long, cut to 65535 frames.\n");
  if (header.RateCut) WriteMessage("Warning: Sample \"" + name + "\" rate too high, set to 65535 Hz.\n");
}

}  // namespace

std::string CleanName(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (clean.size() == kBaseLength) break;
    if (IsNameChar(c)) clean.push_back(c);
  }
  return clean;
}

std::string MakeDMIName(const TInstrument& instrument, const TSample& sample, int32_t number,
                        std::set<std::string>& taken, TRandomSource& random) {
  std::string base = CleanName(sample.Name);
  if (base.empty()) base = CleanName(instrument.Name);
  if (base.empty()) base = MadeUpBase(random);
  std::string name = base + FormatIntPadded(number, 2);
  // Two instruments of one name would leave a single file for both.
  while (taken.count(name) != 0) name = MadeUpBase(random) + FormatIntPadded(number, 2);
  taken.insert(name);
  return name;
}

bool ExportInstrumentSlots(const TXMModule& module, int32_t count, TDMMSong& song, TRandomSource& random,
                           const TDMIWriter& write) {
  count = std::clamp(count, 0, TXMModule::kInstrumentSlots);
  song.InstrumentCount = static_cast<uint8_t>(count);
  song.Instruments.assign(static_cast<size_t>(count), TDMMInstrument{});
  std::set<std::string> taken;
  for (int32_t i = 0; i < count; ++i) {
    const TInstrument* instrument = module.Instrument(i + 1);
    const TSample* sample = ExportedSample(instrument);
    if (sample == nullptr) continue;
    std::string name = MakeDMIName(*instrument, *sample, i + 1, taken, random);
    WarnAboutCuts(*sample, name);
    if (!write(*sample, name)) {
      WriteMessage("Error: Couldn't save \"" + name + "\"!\n");
      return false;
    }
    PutText(song.Instruments[static_cast<size_t>(i)].NameBytes.data(), name, kEntryNameBytes);
  }
  return true;
}

bool ExportInstruments(const TXMModule& module, TDMMSong& song, TRandomSource& random) {
  return ExportInstrumentSlots(
      module, module.CountInstruments(), song, random,
      [](const TSample& sample, const std::string& name) { return WriteDMI(sample, name); });
}
