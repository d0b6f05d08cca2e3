// S3M and IT files read as the players read them: every file of the corpus
// gives the cells libopenmpt gives (in its letters) and the sample lengths
// and values libxmp gives, but for the readings listed as quirks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module/cell_codes.h"
#include "module/module.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"

namespace {

// libopenmpt's notes as players.cpp gives them: XM's count, 97 key off; a
// cut and a fade keep libopenmpt's own numbers less 12.
constexpr int kPlayerCut = 254 - 12;
constexpr int kPlayerFade = 253 - 12;

int Letter(char c) {
  return c - 'A' + 10;
}

// A model cell in the terms the player view shows an S3M/IT cell: the
// effect as the index of its letter, a pattern break's row as a number.
TPlayerCell AsPlayerSees(const TPatternNote& ours, bool impulse) {
  TPlayerCell cell;
  cell.Note = ours.Note == kKeyOffNote ? kKeyOffNote
              : ours.Note == kNoteCut  ? kPlayerCut
              : ours.Note == kNoteFade ? kPlayerFade
              : IsNoteCode(ours.Note)  ? NoteOfCode(ours.Note)
                                       : 0;
  cell.Instrument = ours.Instrument;
  cell.Volume = ours.Volume;
  const int e = ours.Effect, p = ours.EffectParameter;
  cell.Parameter = p;
  if (e == kEffectSpeedTempo) {
    cell.Effect = Letter(p < 32 ? 'A' : 'T');
  } else if (e == kEffectSetSpeed) {
    cell.Effect = Letter('A');
  } else if (e == kEffectTempoSlide) {
    cell.Effect = Letter('T');
  } else if (e == kEffectPositionJump) {
    cell.Effect = Letter('B');
  } else if (e == kEffectPatternBreak) {
    cell.Effect = Letter('C');
    if (!impulse) cell.Parameter = (p >> 4) * 10 + (p & 0x0F);
  } else if (e == kEffectTonePortamento) {
    cell.Effect = Letter('G');
  } else if (e == kEffectTonePortamentoSlide) {
    cell.Effect = Letter('L');
  } else if (e == kEffectExtended) {
    cell.Effect = Letter('S');
    if ((p & 0xF0) == kPatternLoopBase) cell.Parameter = 0xB0 | (p & 0x0F);
  } else if (e == kEffectFinePatternDelay) {
    cell.Effect = Letter('S');
    cell.Parameter = 0x60 | p;
  } else if (e == kEffectInstrumentControl) {
    cell.Effect = Letter('S');
    cell.Parameter = 0x70 | p;
  } else if (e > kScreamEffectBase && e <= kScreamEffectBase + 26) {
    cell.Effect = Letter(static_cast<char>('A' + e - kScreamEffectBase - 1));
  } else {
    cell.Effect = e == 0 ? 0 : -1;
  }
  return cell;
}

// Why libopenmpt shows the cell otherwise, when it is a reading of its
// own; empty when unexplained.
std::string Quirk(const TPlayerCell& ours, const TPlayerCell& theirs, const TPatternNote& model) {
  TPlayerCell rest = ours;
  std::string why;
  // The volume column's pitch slides have no XM byte here or there.
  if (ours.Volume == 0 && theirs.Volume == -1) {
    rest.Volume = -1;
    why = "pitch slide in the volume column";
  }
  // A parameter without an effect does nothing; libopenmpt shows it.
  if (model.Effect == 0 && theirs.Effect == 0 && theirs.Parameter != 0) {
    rest.Parameter = theirs.Parameter;
    why += why.empty() ? "parameter without effect" : ", parameter without effect";
  }
  // OpenMPT's extra letters ('\', '[' ...) show no XM letter.
  if (model.Effect > kScreamEffectBase + 26 && theirs.Effect == 0) {
    rest.Effect = 0;
    why += why.empty() ? "OpenMPT's own effect" : ", OpenMPT's own effect";
  }
  return rest == theirs ? why : "";
}

// The flags and convert byte of IT sample number (1-based) as the file
// holds them; 0 for S3M files and samples past the table.
struct TITSampleBytes {
  int Flags = 0;
  int Convert = 0;
};
TITSampleBytes ITSampleBytes(const std::vector<uint8_t>& file, int number) {
  auto u16 = [&](size_t at) { return at + 1 < file.size() ? file[at] | (file[at + 1] << 8) : 0; };
  auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at)) | static_cast<size_t>(u16(at + 2)) << 16; };
  if (file.size() < 192 || std::string(file.begin(), file.begin() + 4) != "IMPM") return {};
  const size_t table = 192 + static_cast<size_t>(u16(32)) + 4 * static_cast<size_t>(u16(34));
  const size_t header = u32(table + 4 * static_cast<size_t>(number - 1));
  if (header + 47 >= file.size()) return {};
  return {file[header + 18], file[header + 46]};
}

// Why libxmp's values differ from the first differing one on, when its
// loader says why; empty when unexplained.
std::string ValueQuirk(const TSample& ours, const TPlayerSample& theirs, TITSampleBytes bytes, size_t first) {
  if (bytes.Convert == 0xFF) return "ModPlug ADPCM kept packed by libxmp";
  if (ours.PingPong || (bytes.Flags & 0xC0)) return "libxmp unrolls a ping-pong loop";
  if (ours.Loop && first >= static_cast<size_t>(ours.LoopStart + ours.LoopLength))
    return "libxmp's data past the loop end";
  if (bytes.Flags & 0x08) {
    const bool zeros = std::all_of(theirs.Values.begin() + static_cast<long>(first), theirs.Values.end(),
                                   [](int v) { return v == 0; });
    // libxmp drops the bits of a block's last partial word, or stops at a
    // broken block, where libopenmpt decodes on.
    if (zeros || first + 8 >= theirs.Values.size()) return "libxmp's end of a compressed block";
  }
  return "";
}

std::string Name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

TEST(ScreamInterop, CellsAreThoseOpenmptReads) {
  const std::vector<TCorpusModule> modules = ScreamCorpusModulesBothPlayersLoad();
  if (modules.empty()) GTEST_SKIP() << NoCorpusReason();
  std::set<std::string> quirks;
  for (const TCorpusModule& file : modules) {
    SCOPED_TRACE(file.Path);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(file.Bytes.data(), file.Bytes.size(), report));
    const bool impulse = module.Tracker == TTrackerFamily::ImpulseTracker;
    const TPlayerView openmpt = LoadWithOpenmpt(file.Bytes);
    // OpenMPT's extension data may name more channels than the patterns use.
    const std::string mark = "...C";
    const bool extensionChannels =
        std::search(file.Bytes.begin(), file.Bytes.end(), mark.begin(), mark.end()) != file.Bytes.end();
    if (extensionChannels && module.NumChannels < openmpt.Channels)
      quirks.insert(Name(file.Path) + ": channels OpenMPT's extension names");
    else
      EXPECT_EQ(module.NumChannels, openmpt.Channels);
    int mismatches = 0;
    for (int p = 0; p < openmpt.Patterns && p < 254; ++p) {
      const TPattern& pattern = *module.Patterns[static_cast<size_t>(p)];
      if (openmpt.Rows(p) > 0) {
        EXPECT_EQ(pattern.Rows, openmpt.Rows(p)) << "pattern " << p;
      }
      for (int r = 0; r < pattern.Rows; ++r)
        for (int c = 0; c < pattern.Channels; ++c) {
          const TPatternNote model = pattern.GetNote(r, c);
          const TPlayerCell ours = AsPlayerSees(model, impulse);
          const TPlayerCell theirs = openmpt.Cell(p, r, c);
          if (ours == theirs) continue;
          const std::string quirk = Quirk(ours, theirs, model);
          if (!quirk.empty()) {
            quirks.insert(Name(file.Path) + ": " + quirk);
            continue;
          }
          if (report.AdLibInstruments > 0 && model.Instrument == 0 && theirs.Instrument != 0) {
            quirks.insert(Name(file.Path) + ": AdLib note left out");
            continue;
          }
          if (++mismatches <= 5)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": ours " << ours.Note
                          << " " << ours.Instrument << " " << ours.Volume << " " << ours.Effect << " "
                          << ours.Parameter << ", libopenmpt " << theirs.Note << " " << theirs.Instrument
                          << " " << theirs.Volume << " " << theirs.Effect << " " << theirs.Parameter;
        }
    }
    EXPECT_EQ(mismatches, 0);
  }
  std::string note;
  for (const std::string& q : quirks) note += "\n  " + q;
  RecordProperty("quirks", note);
}

TEST(ScreamInterop, SampleLengthsAndValuesAreThoseXmpReads) {
  const std::vector<TCorpusModule> modules = ScreamCorpusModulesBothPlayersLoad();
  if (modules.empty()) GTEST_SKIP() << NoCorpusReason();
  std::set<std::string> quirks;
  for (const TCorpusModule& file : modules) {
    SCOPED_TRACE(file.Path);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(file.Bytes.data(), file.Bytes.size(), report));
    const TPlayerView xmp = LoadWithXmp(file.Bytes);
    // The file's sample number of each model sample.
    std::map<int, const TSample*> samples;
    for (int i = 1; i <= TXMModule::kInstrumentSlots; ++i) {
      const TInstrument* instrument = module.Instrument(i);
      if (!instrument) continue;
      if (!instrument->Keyed) {
        if (instrument->Samples[0]) samples[i] = instrument->Samples[0].get();
        continue;
      }
      const auto& numbers = instrument->Keyed->SampleNumbers;
      for (size_t slot = 0; slot < numbers.size(); ++slot)
        if (!samples.count(numbers[slot])) samples[numbers[slot]] = instrument->Samples[slot].get();
    }
    for (const auto& [number, sample] : samples) {
      if (static_cast<size_t>(number) > xmp.SampleList.size()) continue;
      const TPlayerSample& theirs = xmp.SampleList[static_cast<size_t>(number - 1)];
      const TITSampleBytes bytes = ITSampleBytes(file.Bytes, number);
      // A sample whose data lies past the end: libxmp keeps its length.
      if (sample->Length == 0 && theirs.Values.empty()) continue;
      if (sample->Length != theirs.Length) {
        // libxmp cuts a sample to the bytes the file holds; the reader pads
        // it with zeros, as libopenmpt does.
        if (report.CutShort && theirs.Length < sample->Length) {
          quirks.insert(Name(file.Path) + ": sample data past the end of the file");
          continue;
        }
        if (bytes.Convert == 0xFF) {
          quirks.insert(Name(file.Path) + ": ModPlug ADPCM kept packed by libxmp");
          continue;
        }
        ADD_FAILURE() << "sample " << number << ": length ours " << sample->Length << ", libxmp "
                      << theirs.Length;
        continue;
      }
      const size_t compared =
          std::min({static_cast<size_t>(sample->Length), theirs.Values.size(), sample->Data.size()});
      for (size_t v = 0; v < compared; ++v) {
        const int ours = sample->Bits == 16 ? sample->Data[v] : sample->Data[v] / 256;
        if (ours == theirs.Values[v]) continue;
        const std::string quirk = ValueQuirk(*sample, theirs, bytes, v);
        if (!quirk.empty())
          quirks.insert(Name(file.Path) + ": " + quirk);
        else
          ADD_FAILURE() << "sample " << number << " value " << v << ": ours " << ours << ", libxmp "
                        << theirs.Values[v];
        break;
      }
    }
  }
  std::string note;
  for (const std::string& q : quirks) note += "\n  " + q;
  RecordProperty("quirks", note);
}
