// Real module files read the way real players read them: the files of the
// corpus that need the reader's allowances (a cut-short end, bytes after the
// end, the tags and layouts of the MOD relatives) give the cells libopenmpt
// gives and the sample lengths libxmp gives, but for the readings their
// loaders describe as their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"

namespace {

std::string TagAt(const std::vector<uint8_t>& bytes, size_t offset) {
  if (bytes.size() < offset + 4) return "";
  return std::string(bytes.begin() + static_cast<long>(offset),
                     bytes.begin() + static_cast<long>(offset) + 4);
}

bool IsMOD(const std::vector<uint8_t>& bytes) {
  return bytes.size() < 17 || std::memcmp(bytes.data(), "Extended Module: ", 17) != 0;
}

// The files whose reading depends on the allowances and layouts beyond the
// plain, exactly sized module.
bool NeedsAllowance(const TCorpusModule& file, const TLoadReport& report) {
  const std::string tag = TagAt(file.Bytes, 1080);
  const std::string mark = TagAt(file.Bytes, 1464);
  static const std::vector<std::string> kRelatives = {"FA04", "FA06", "FA08", "CD61", "FEST", "FLT8", "EXO8"};
  return report.CutShort || report.BytesAfterEnd > 0 ||
         (IsMOD(file.Bytes) && std::find(kRelatives.begin(), kRelatives.end(), tag) != kRelatives.end()) ||
         mark == "IT10" || mark == std::string("MTN\0", 4);
}

// The layouts whose reading libopenmpt adjusts in its own way.
enum class TFamily { XM, ProTracker, NoiseTracker, Startrekker, Soundtracker, Ice };

TFamily FamilyOf(const TCorpusModule& file, const TXMModule& module) {
  if (!IsMOD(file.Bytes)) return TFamily::XM;
  const std::string mark = TagAt(file.Bytes, 1464);
  if (mark == "IT10" || mark == std::string("MTN\0", 4)) return TFamily::Ice;
  if (module.Instrument(16) == nullptr) return TFamily::Soundtracker;
  const std::string tag = TagAt(file.Bytes, 1080);
  if (tag.starts_with("FLT") || tag.starts_with("EXO")) return TFamily::Startrekker;
  if (tag == "FEST" || tag == "M&K!" || tag == "N.T.") return TFamily::NoiseTracker;
  return TFamily::ProTracker;
}

int Decimal(int bcd) {
  return (bcd >> 4) * 10 + (bcd & 0x0F);
}

// Why libopenmpt shows this cell otherwise than the module holds it, when it
// is one of the readings its MOD-family loaders describe; empty when the
// difference is unexplained. Checked field by field.
std::string Quirk(const TPatternNote& ours, const TPlayerCell& theirs, TFamily family) {
  if (family == TFamily::XM) return "";
  std::string why;
  auto note = [&]() -> const char* {
    if (ours.Note == theirs.Note) return "";
    // Our table ends at period 1712 and 56 and takes the higher note between
    // two periods; libopenmpt's runs further and takes the nearer one.
    if (ours.Note == 25 && theirs.Note < 25) return "period above the table";
    if (ours.Note == 0 && theirs.Note > 84) return "period below the table";
    if (theirs.Note == ours.Note - 1) return "period between two notes";
    return nullptr;
  };
  auto effect = [&]() -> const char* {
    const int e = ours.Effect, p = ours.EffectParameter;
    if (e == theirs.Effect && p == theirs.Parameter) return "";
    // The row is written in two decimal digits; libopenmpt keeps its value.
    if (e == 0x0D && theirs.Effect == 0x0D && theirs.Parameter == Decimal(p))
      return "pattern break row as a number";
    // NoiseTracker and its heirs (libopenmpt guesses them from the effects
    // too) have no pattern break row.
    if (e == 0x0D && theirs.Effect == 0x0D && theirs.Parameter == 0) return "pattern break without row";
    if (family == TFamily::Startrekker && e == 0x0E && theirs.Effect == 0 && theirs.Parameter == 0)
      return "Startrekker has no E commands";
    if (family == TFamily::Startrekker && e == 0x0F && p > 0x1F && theirs.Effect == 0x0F &&
        theirs.Parameter == 0x1F)
      return "Startrekker speed stops at 31";
    if (family == TFamily::Ice && theirs.Effect == 0 && ((e == 0x0E && p >= 0x10) || (e >= 5 && e <= 9)))
      return "Soundtracker 2.6 lacks the effect";
    if (family == TFamily::Ice && e == 0x0F && theirs.Effect == 0x0F && theirs.Parameter == (p >> 4))
      return "Soundtracker 2.6 speed in the high nibble";
    if (family == TFamily::Soundtracker && (e == 1 || e == 2) && theirs.Effect == 0 && theirs.Parameter == p)
      return "Ultimate Soundtracker arpeggio";
    return nullptr;
  };
  for (const char* part : {note(), effect()}) {
    if (part == nullptr) return "";
    if (*part) why += std::string(why.empty() ? "" : ", ") + part;
  }
  // libopenmpt keeps five bits of the sample number, as 31 samples need.
  if (ours.Instrument != theirs.Instrument) {
    if ((ours.Instrument & 0x1F) != theirs.Instrument) return "";
    why += std::string(why.empty() ? "" : ", ") + "sample number of five bits";
  }
  return ours.Volume == theirs.Volume ? why : "";
}

// His Master's Noise plays an instrument named "Mupp..." from waveforms kept
// in a pattern, which the players make into samples of their own; as a MOD
// sample it is empty.
bool IsSynthesised(const TInstrument& instrument, TFamily family) {
  const TSample* sample = instrument.Samples[0].get();
  return family == TFamily::NoiseTracker && sample && sample->Name.starts_with("Mupp") && sample->Length == 0;
}

// Why libxmp gives this sample another length, when its loaders say so.
std::string SampleQuirk(const TSample* ours, const TPlayerSample& theirs, TFamily family) {
  const int length = ours ? ours->Length : 0;
  // Here a sample the file holds no byte of is empty; libxmp keeps its
  // declared length without data (libopenmpt plays it as silence).
  if (length == 0 && theirs.Values.empty())
    return ours ? "sample data past the end" : "sample header past the end";
  // An XM sample slot stays empty when the end of the file cut its header;
  // libxmp takes its instrument's header size as it likes and reads on.
  if (family == TFamily::XM && !ours) return "sample header past the end";
  // Soundtracker plays a looped sample from its loop start (in bytes);
  // libxmp drops the bytes before it.
  if (family == TFamily::Soundtracker && ours && theirs.Length == ours->Length - ours->LoopStart / 2)
    return "Soundtracker sample starts at its loop";
  return "";
}

}  // namespace

TEST(CorpusReadingInterop, ModulesNeedingAllowancesGiveOpenmptsCells) {
  std::vector<TCorpusModule> modules = CorpusModulesBothPlayersLoad();
  if (modules.empty()) GTEST_SKIP() << NoCorpusReason();
  int compared = 0;
  std::set<std::string> quirks;
  for (const TCorpusModule& file : modules) {
    SCOPED_TRACE(file.Path);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(file.Bytes.data(), file.Bytes.size(), report));
    if (!NeedsAllowance(file, report)) continue;
    ++compared;
    const TFamily family = FamilyOf(file, module);
    TPlayerView openmpt = LoadWithOpenmpt(file.Bytes);
    int mismatches = 0;
    for (int p = 0; p < openmpt.Patterns && p < TXMModule::kPatternSlots; ++p) {
      const TPattern& pattern = *module.Patterns[static_cast<size_t>(p)];
      EXPECT_EQ(pattern.Rows, openmpt.Rows(p)) << "pattern " << p;
      const int channels = std::min({8, openmpt.Channels, static_cast<int>(pattern.Channels)});
      for (int r = 0; r < pattern.Rows; ++r)
        for (int c = 0; c < channels; ++c) {
          const TPatternNote ours = pattern.GetNote(r, c);
          const TPlayerCell theirs = openmpt.Cell(p, r, c);
          if (TPlayerCell{ours.Note, ours.Instrument, ours.Volume, ours.Effect, ours.EffectParameter} ==
              theirs)
            continue;
          const std::string quirk = Quirk(ours, theirs, family);
          if (!quirk.empty()) {
            quirks.insert(file.Path.substr(file.Path.rfind('/') + 1) + ": " + quirk);
            continue;
          }
          if (++mismatches <= 10)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": ours " << ours.Note
                          << " " << ours.Instrument << " " << ours.Volume << " " << ours.Effect << " "
                          << ours.EffectParameter << ", libopenmpt " << theirs.Note << " "
                          << theirs.Instrument << " " << theirs.Volume << " " << theirs.Effect << " "
                          << theirs.Parameter;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // libopenmpt's interface shows no sample lengths; libxmp's does.
    TPlayerView xmp = LoadWithXmp(file.Bytes);
    for (int i = 1; i <= TXMModule::kInstrumentSlots; ++i) {
      const TInstrument* instrument = module.Instrument(i);
      if (!instrument || static_cast<size_t>(i) > xmp.InstrumentSamples.size()) continue;
      const std::vector<int>& theirs = xmp.InstrumentSamples[static_cast<size_t>(i - 1)];
      if (IsSynthesised(*instrument, family)) {
        quirks.insert(file.Path.substr(file.Path.rfind('/') + 1) + ": synthesised instrument");
        continue;
      }
      for (size_t j = 0; j < theirs.size(); ++j) {
        const TSample* sample = instrument->Samples[j].get();
        const int ours = sample ? sample->Length : 0;
        const TPlayerSample& seen = xmp.SampleList[static_cast<size_t>(theirs[j])];
        if (ours == seen.Length) continue;
        const std::string quirk = SampleQuirk(sample, seen, family);
        if (!quirk.empty()) {
          quirks.insert(file.Path.substr(file.Path.rfind('/') + 1) + ": " + quirk);
          continue;
        }
        ADD_FAILURE() << "instrument " << i << " sample " << j << ": ours " << ours << ", libxmp "
                      << seen.Length;
      }
    }
  }
  EXPECT_GT(compared, 0);
  for (const std::string& quirk : quirks) RecordProperty("quirk", quirk);
  if (std::getenv("TUVERO_SHOW_QUIRKS"))
    for (const std::string& quirk : quirks) std::printf("quirk %s\n", quirk.c_str());
}
