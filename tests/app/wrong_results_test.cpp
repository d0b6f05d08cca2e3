// Wrong results and stalls found by trying to break the program, each case
// as the command that showed it. Every file that existed before a run is
// byte-identical afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "io/stream.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

using TBytes = std::vector<uint8_t>;

// Every regular file of the folder with its bytes.
std::map<std::string, TBytes> FilesOf(const std::string& folder) {
  std::map<std::string, TBytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

// The files of before are all still there, with the same bytes.
void ExpectKept(const std::map<std::string, TBytes>& before, const std::string& folder) {
  const std::map<std::string, TBytes> after = FilesOf(folder);
  for (const auto& [name, bytes] : before) {
    auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is gone";
    EXPECT_EQ(found->second, bytes) << name << " changed";
  }
}

// A one-note XM whose last bytes are its sample's data (no song message).
TBytes SmallXM() {
  TXMModule module;
  SetOneNoteSong(module);
  TSample& sample = AddSample(AddInstrument(module, 1), 0, 16);
  sample.Name = "Kick";
  for (size_t k = 0; k < 16; ++k) sample.Data[k] = static_cast<int16_t>(k * 512);
  TStream out;
  EXPECT_TRUE(module.SaveToStream(out));
  return TBytes(out.Data(), out.Data() + out.GetSize());
}

TBytes Joined(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TBytes Text(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

const std::string kCutShort = "Warning: Module file is cut short, converted what it holds.\n";

}  // namespace

// An XM cut short inside its sample data, or with bytes after its end, is
// reported as a MOD is; the blocks trackers append are part of the module.
TEST(WrongResults, XMEndIsReportedAsTheMODReaderReportsIt) {
  const TBytes whole = SmallXM();
  const TBytes cut(whole.begin(), whole.end() - 5);
  // OpenMPT's instrument extensions (one field, 2 bytes per instrument),
  // then its song extensions (one field of 4 bytes).
  const TBytes extensions = Joined(Text("XTPM"
                                        "VR.."),
                                   Joined({2, 0, 1, 0}, Joined(Text("STPM"
                                                                    "DT.."),
                                                               {4, 0, 125, 0, 0, 0})));
  struct TCase {
    const char* What;
    TBytes File;
    std::string Warning;  // empty: none
  };
  const std::vector<TCase> cases = {
      {"whole", whole, ""},
      {"cut inside its sample data", cut, kCutShort},
      {"with bytes after its end", Joined(whole, {1, 2, 3}),
       "Warning: Module file has 3 bytes after its end, ignored.\n"},
      {"ending in a song message and pattern names",
       Joined(whole,
              Joined(Text("text"), Joined({2, 0, 0, 0, 'h', 'i'}, Joined(Text("PNAM"), {1, 0, 0, 0, 'p'})))),
       ""},
      {"ending in OpenMPT's extensions", Joined(whole, extensions), ""},
      {"with bytes after OpenMPT's extensions",
       Joined(Joined(whole, extensions), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       "Warning: Module file has 7 bytes after its end, ignored.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TScratchDir dir;
    WriteFileBytes(dir.File("song.xm"), c.File);
    const auto before = FilesOf(dir.Path());
    TRunResult r = RunProgram({"song.xm"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const std::string read = ":: Reading module: \"song.xm\"...\n";
    ASSERT_NE(r.Output.find(read), std::string::npos) << r.Output;
    const size_t warnings = r.Output.find("Warning: Module file");
    if (c.Warning.empty()) {
      EXPECT_EQ(warnings, std::string::npos) << r.Output;
    } else {
      EXPECT_EQ(warnings, r.Output.find(read) + read.size()) << r.Output;
      EXPECT_NE(r.Output.find(c.Warning), std::string::npos) << r.Output;
    }
    EXPECT_TRUE(FileExists(dir.File("song.dmm")));
    ExpectKept(before, dir.Path());
  }
}

// -f "*" reads every matched lump from one open archive: each song and its
// instruments come out as the song's own -f run makes them, whatever the
// conversions before it read.
TEST(WrongResults, EveryMatchedLumpComesOutAsItsOwnRunMakesIt) {
  auto song = [](uint8_t first, const std::vector<std::string>& instruments) {
    TTrack track;
    for (uint8_t k = 0; k < 10; ++k) track.push_back(Note(static_cast<uint8_t>(first + k), 1, 127, 8));
    return DMMFileBytes(MakeSong({PatternWords({track})}, {0}, instruments));
  };
  const TBytes kick = BuildDMI({4, 8363, 0, 0}, {0x10, 0x20, 0x30, 0x40});
  const TBytes snare = BuildDMI({6, 11025, 0, 0}, {1, 2, 3, 4, 5, 6});
  const TBytes wad = BuildWad({{"ONE", song(24, {"KICK"})},
                               {"KICK", kick},
                               {"TWO", song(30, {"SNARE"})},
                               {"SNARE", snare},
                               {"THREE", song(36, {"KICK", "SNARE"})},
                               {"NOTSONG", TBytes(100, 1)}});
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Lumps;  // converted, in this order
  };
  const std::vector<TCase> cases = {
      {{"-f", "*", "game.wad"}, {"ONE", "TWO", "THREE"}},
      {{"-f", "T*", "game.wad"}, {"TWO", "THREE"}},
      {{"-f", "?NE", "-o", "out/", "game.wad"}, {"ONE"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[1]);
    TScratchDir dir;
    WriteFileBytes(dir.File("game.wad"), wad);
    std::filesystem::create_directory(dir.File("out"));
    const auto before = FilesOf(dir.Path());
    TRunResult all = RunProgram(c.Args, dir.Path());
    EXPECT_EQ(all.ExitCode, 0) << all.Output;
    const bool intoFolder = c.Args.size() > 3;
    size_t at = 0;
    for (const std::string& lump : c.Lumps) {
      SCOPED_TRACE(lump);
      TScratchDir alone;
      WriteFileBytes(alone.File("game.wad"), wad);
      TRunResult one = RunProgram({"-f", lump, "game.wad"}, alone.Path());
      ASSERT_EQ(one.ExitCode, 0) << one.Output;
      const std::string xm = (intoFolder ? dir.File("out/") : dir.File("")) + lump + ".xm";
      EXPECT_EQ(ReadFileBytes(xm), ReadFileBytes(alone.File(lump + ".xm")));
      // The conversion's messages, from reading the lump to its save.
      const size_t begin = one.Output.find(":: Reading DMM from WAD");
      const size_t end = one.Output.find(":: Saving to");
      ASSERT_NE(begin, std::string::npos) << one.Output;
      const std::string piece = one.Output.substr(begin, end - begin);
      const size_t found = all.Output.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "missing in order:\n" << piece << "\n" << all.Output;
      at = found + piece.size();
    }
    ExpectKept(before, dir.Path());
  }
}
