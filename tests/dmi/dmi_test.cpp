/*
 * Checks how a DMI instrument is found and turned into a sample, and how its rate and place in the
 * song become pitch and panning. The tests build DMI and archive images in memory, put them in a
 * TWadFile or a scratch folder, and load them by name through Load or LoadFromLumps. Since the
 * folder of InputFile is where loose files are searched, a test that reads them has to set it
 * first. The last two tests call the pitch and panning functions directly, and their values
 * explain the numbers expected in the loading tests.
 */
#include "dmi/dmi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/settings.h"
#include "base/text.h"
#include "dmi/dmi_pitch.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"
#include "wad/wad_file.h"
#include "module/module.h"

namespace {
// Owns the loaded instrument, so a result stays usable after the archive and scratch folder it
// came from are gone. Sample() is null when slot 0 holds nothing.
struct TLoaded {
  bool Found = false;
  std::unique_ptr<TInstrument> Instrument = std::make_unique<TInstrument>();
  const TSample* Sample() const { return Instrument->Samples[0].get(); }
};

// Each call fills a fresh instrument, so nothing carries over between cases. The defaults make it
// the only instrument of its song, which puts it at the centre.
TLoaded Load(const std::string& name, TWadFile* wad, const TRunSettings& settings, int32_t index = 0,
             int32_t count = 1) {
  TLoaded loaded;
  loaded.Found = LoadDMIInstrument(*loaded.Instrument, name, index, count, wad,
                                   DirectoryOf(settings.InputFile), settings);
  return loaded;
}

// Loads name from an archive holding just these lumps; the disk search is
// pointed at an empty scratch folder.
TLoaded LoadFromLumps(const std::string& name, const std::vector<TWadLump>& lumps) {
  TScratchDir dir;
  TRunSettings settings;
  settings.InputFile = dir.File("kalvar.wad");
  TWadFile wad(BuildWad(lumps));
  return Load(name, &wad, settings);
}

// Signed 8-bit frames are widened to the 16-bit range: 127 becomes 32512 and -128 becomes -32768.
std::vector<int32_t> Scaled(const std::vector<int8_t>& bytes) {
  std::vector<int32_t> values;
  for (int8_t b : bytes) values.push_back(b * 256);
  return values;
}
}  // namespace

TEST(DMIInstrument, EmptyNameLoadsNoSample) {
  TRunSettings settings;
  // An empty name counts as found, yet all slots stay null, unlike a missing name, which leaves an
  // empty sample in slot 0.
  TLoaded loaded = Load("", nullptr, settings);
  EXPECT_TRUE(loaded.Found);
  for (const auto& slot : loaded.Instrument->Samples) EXPECT_EQ(slot, nullptr);
}

TEST(DMIInstrument, MissingNameKeepsANamedEmptySample) {
  TScratchDir dir;
  TRunSettings settings;
  settings.InputFile = dir.File("song.dmm");
  TWadFile wad(BuildWad({{"OTHER", BuildFilledDMI({.Length = 4}, 1)}}));
  // Both ways of missing are covered: no archive at all, and an archive that holds only another
  // name. Index 1 of 3 is the middle instrument, hence the panning of 128.
  for (TWadFile* archive : {static_cast<TWadFile*>(nullptr), &wad}) {
    TLoaded loaded = Load("DMI0001", archive, settings, 1, 3);
    EXPECT_FALSE(loaded.Found);
    ASSERT_NE(loaded.Sample(), nullptr);
    EXPECT_EQ(loaded.Sample()->Name, "DMI0001");
    EXPECT_EQ(loaded.Sample()->Length, 0);
    EXPECT_TRUE(loaded.Sample()->Data.empty());
    EXPECT_EQ(loaded.Sample()->Bits, 8);
    EXPECT_EQ(loaded.Sample()->Channels, 1);
    EXPECT_EQ(loaded.Sample()->Panning, 128);
  }
}

TEST(DMIInstrument, LumpBecomesTheSampleOfSlotZero) {
  // The wanted lump comes second, so taking the first one would fail. Its fifth data byte lies
  // beyond the length of 4 and must not appear. A rate of 16726 is twice 8363, one octave or 12
  // semitones up.
  TLoaded loaded = LoadFromLumps(
      "DMI0002", {{"DMI0001", BuildFilledDMI({.Length = 3}, 9)},
                  {"DMI0002", BuildDMI({.Length = 4, .Rate = 16726}, {0x7F, 0x80, 0x00, 0x01, 0x55})}});
  ASSERT_TRUE(loaded.Found);
  const TSample& s = *loaded.Sample();
  EXPECT_EQ(s.Name, "DMI0002");
  EXPECT_EQ(s.Length, 4);
  EXPECT_EQ(s.Data, (std::vector<int32_t>{32512, -32768, 0, 256}));
  EXPECT_EQ(s.RelativeNote, 12);
  EXPECT_EQ(s.Finetune, 0);
  EXPECT_EQ(s.Volume, 64);
  EXPECT_FALSE(s.Loop);
  EXPECT_FALSE(s.PingPong);
  EXPECT_EQ(loaded.Instrument->Name, "");
  for (uint8_t entry : loaded.Instrument->SampleMap) EXPECT_EQ(entry, 0);
  for (int slot = 1; slot < TInstrument::kSampleSlots; ++slot)
    EXPECT_EQ(loaded.Instrument->Samples[slot], nullptr);
}

TEST(DMIInstrument, SearchTakesTheLumpThenTheSongFolderThenItsDmiFolder) {
  TScratchDir dir;
  std::filesystem::create_directory(dir.File("dmi"));
  // The rate tells which copy was loaded: 8363 -> note 0, 16726 -> 12, 4181 -> -12.
  WriteFileBytes(dir.File("BOTH"), BuildDMI({.Rate = 16726}));
  WriteFileBytes(dir.File("dmi/BOTH"), BuildDMI({.Rate = 4181}));
  WriteFileBytes(dir.File("dmi/SUB"), BuildDMI({.Rate = 4181}));
  WriteFileBytes(dir.File("INWAD"), BuildDMI({.Rate = 16726}));
  WriteFileBytes(dir.File("FAR"), BuildDMI({.Rate = 16726}));
  std::vector<uint8_t> image =
      BuildWad({{"INWAD", BuildDMI({.Rate = 8363})}, {"FAR", BuildDMI({.Rate = 8363})}});
  // Moves the start of FAR, record 1, to one byte past the end of the image. The archive still
  // lists the name, but the search has to go on to the loose file.
  PutU32(image.data() + WadRecordAt(image, 1), static_cast<uint32_t>(image.size()) + 1);
  TWadFile wad(image);
  TRunSettings settings;
  settings.InputFile = dir.File("kalvar.wad");

  struct TCase {
    std::string Name;
    TWadFile* Wad;
    bool Found;
    int32_t RelativeNote;
  };
  std::vector<TCase> cases = {
      {"INWAD", &wad, true, 0},      // the lump wins over the loose file
      {"INWAD", nullptr, true, 12},  // without an archive the loose file is read
      {"FAR", &wad, true, 12},       // a lump beyond the archive's end is absent
      {"BOTH", &wad, true, 12},      // the song's folder before its dmi folder
      {"SUB", &wad, true, -12},
  };
  // Names are exactly as case-blind as the file system.
#ifdef _WIN32
  cases.push_back({"sub", &wad, true, -12});
#else
  cases.push_back({"sub", &wad, false, 0});
#endif
  for (const TCase& c : cases) {
    TLoaded loaded = Load(c.Name, c.Wad, settings);
    EXPECT_EQ(loaded.Found, c.Found) << c.Name;
    // For a name that is not found this reads the empty placeholder sample, whose relative note is
    // 0.
    EXPECT_EQ(loaded.Sample()->RelativeNote, c.RelativeNote) << c.Name;
  }
}

TEST(DMIInstrument, LengthIsCutToTheBytesTheDMIHas) {
  TScratchDir dir;
  TRunSettings settings;
  settings.InputFile = dir.File("song.dmm");
  // A 100-byte file claiming 1000 frames.
  WriteFileBytes(dir.File("CUT"), BuildDMI({.Length = 1000}, std::vector<uint8_t>(92, 0x10)));
  TLoaded fromFile = Load("CUT", nullptr, settings);
  ASSERT_TRUE(fromFile.Found);
  // The header takes 8 of the 100 bytes, which leaves 92 frames.
  EXPECT_EQ(fromFile.Sample()->Length, 92);
  EXPECT_EQ(fromFile.Sample()->Data, std::vector<int32_t>(92, 0x10 * 256));

  // Trailing bytes beyond the header's length are ignored.
  WriteFileBytes(dir.File("LONG"), BuildDMI({.Length = 2}, {1, 2, 3, 4}));
  EXPECT_EQ(Load("LONG", nullptr, settings).Sample()->Data, Scaled({1, 2}));

  // A 5-byte file: the header bytes it lacks read as zero.
  WriteFileBytes(dir.File("SHORT"), {3, 0, 0xAA, 0x20, 7});
  // The bytes present give a length of 3 and a rate of 0x20AA = 8362. The loop length is among the
  // missing ones and reads as 0, so there is no loop, and the three frames are silence.
  TLoaded shortFile = Load("SHORT", nullptr, settings);
  ASSERT_TRUE(shortFile.Found);
  EXPECT_EQ(shortFile.Sample()->Length, 3);
  EXPECT_EQ(shortFile.Sample()->Data, std::vector<int32_t>(3, 0));
  EXPECT_FALSE(shortFile.Sample()->Loop);
}

TEST(DMIInstrument, LumpDataNeverComesFromTheNextLump) {
  // The neighbour is filled with 0x7F, so any byte taken from it would show up as 32512 in the
  // data.
  const std::vector<uint8_t> next(64, 0x7F);
  struct TCase {
    const char* What;
    std::vector<uint8_t> Lump;
    int32_t Length;
    std::vector<int32_t> Data;
    bool Loop;
  };
  const std::vector<TCase> cases = {
      {"data cut by the lump size", BuildDMI({.Length = 10}, {1, 2, 3}), 3, Scaled({1, 2, 3}), false},
      {"header cut by the lump size", {4, 0, 0xAB, 0x20}, 4, std::vector<int32_t>(4, 0), false},
      {"empty lump", {}, 0, {}, false},
  };
  for (const TCase& c : cases) {
    TLoaded loaded = LoadFromLumps("DMI", {{"DMI", c.Lump}, {"NEXT", next}});
    ASSERT_TRUE(loaded.Found) << c.What;
    EXPECT_EQ(loaded.Sample()->Length, c.Length) << c.What;
    EXPECT_EQ(loaded.Sample()->Data, c.Data) << c.What;
    EXPECT_EQ(loaded.Sample()->Loop, c.Loop) << c.What;
  }
}

TEST(DMIInstrument, LumpSizeIsCutAtTheArchiveEnd) {
  std::vector<uint8_t> image = BuildWad({{"DMI", {}}});
  std::vector<uint8_t> tail = BuildDMI({.Length = 500}, {5, 6, 7});
  uint32_t offset = static_cast<uint32_t>(image.size());
  image.insert(image.end(), tail.begin(), tail.end());
  // The record is patched by hand: its first field is the lump's offset, the next, 4 bytes on, its
  // size. The header's 500 frames and the size of 100000 both reach past the image, so only the
  // archive's end can limit the data to 3 frames.
  PutU32(image.data() + WadRecordAt(image, 0), offset);
  PutU32(image.data() + WadRecordAt(image, 0) + 4, 100000);
  TWadFile wad(image);
  TRunSettings settings;
  TLoaded loaded = Load("DMI", &wad, settings);
  ASSERT_TRUE(loaded.Found);
  EXPECT_EQ(loaded.Sample()->Data, Scaled({5, 6, 7}));
}

TEST(DMIInstrument, LoopIsTakenAsStoredAndCorrectedForKnownInstruments) {
  struct TCase {
    std::string Name;
    uint16_t HeaderLoopStart, HeaderLoopLength;
    bool Loop, PingPong;
    int32_t LoopStart, LoopLength;
  };
  // A correction needs the exact name, in upper case, and one exact header value: DMI0011 changes
  // at loop start 3326 but not at 3327. DMI0018 is recognised by its loop length instead, so the
  // same number in the loop start does nothing. Corrections may replace the start, the length or
  // both, and PingPong is set only through them.
  const std::vector<TCase> cases = {
      {"PLAIN", 5, 0, false, false, 0, 0},                 // no length, no loop
      {"PLAIN", 40000, 30000, true, false, 40000, 30000},  // beyond the sample, kept
      {"DMI0011", 3326, 5000, true, true, 3326, 5375},
      {"DMI0011", 3327, 5000, true, false, 3327, 5000},
      {"dmi0011", 3326, 5000, true, false, 3326, 5000},
      {"DMI0063", 720, 10, true, false, 720, 6982},
      {"DMI0018", 1, 14868, true, true, 2168, 8338},
      {"DMI0018", 14868, 1, true, false, 14868, 1},  // the condition names one field
      {"DMI0055", 3394, 10, true, true, 1897, 4377},
      {"DMI0059", 1, 14864, true, true, 2168, 8595},
      {"DMI0040", 4010, 0, false, true, 0, 0},  // Loop itself is never changed
      {"DMI0040", 4010, 99, true, true, 4010, 99},
      {"DMI0004", 14856, 10, true, false, 14856, 7712},
      {"DMI0071", 24, 10, true, true, 428, 7525},
      {"DMI0022", 4250, 10, true, true, 905, 4606},
      {"DMI0050", 1, 20000, true, true, 1, 20946},
      {"DMI0074", 6614, 10, true, true, 6339, 738},
      {"DMI0045", 1000, 10, true, true, 80, 9272},
  };
  for (const TCase& c : cases) {
    // Long headers over little data: corrections look at the header as read.
    std::vector<uint8_t> dmi =
        BuildDMI({.Length = 60000, .LoopStart = c.HeaderLoopStart, .LoopLength = c.HeaderLoopLength}, {1, 2});
    TLoaded loaded = LoadFromLumps(c.Name, {{c.Name, dmi}});
    ASSERT_TRUE(loaded.Found) << c.Name;
    const TSample& s = *loaded.Sample();
    std::string where =
        c.Name + " " + std::to_string(c.HeaderLoopStart) + "/" + std::to_string(c.HeaderLoopLength);
    // The length is cut to the two data bytes present, while the loop fields keep values far
    // beyond them. Code using such a sample cannot assume that the loop lies within it.
    EXPECT_EQ(s.Length, 2) << where;
    EXPECT_EQ(s.Loop, c.Loop) << where;
    EXPECT_EQ(s.PingPong, c.PingPong) << where;
    EXPECT_EQ(s.LoopStart, c.LoopStart) << where;
    EXPECT_EQ(s.LoopLength, c.LoopLength) << where;
  }
}

TEST(DMIInstrument, PanningFollowsTheInstrumentCountUnlessMono) {
  TWadFile wad(BuildWad({{"I", BuildDMI({})}}));
  struct TCase {
    int32_t Count;
    bool Mono;
    std::vector<int32_t> Pannings;  // for index 0, 1, 2
  };
  // Three instruments sit 16 apart around 128. With 11 the first is at 128 - 8 * 10 = 48, and from
  // 12 on the spread is given up and each is centred. Mono output centres them whatever the count.
  const std::vector<TCase> cases = {
      {3, false, {112, 128, 144}},
      {3, true, {128, 128, 128}},
      {11, false, {48, 64, 80}},
      {12, false, {128, 128, 128}},
  };
  for (const TCase& c : cases) {
    TRunSettings settings;
    settings.MonoOutput = c.Mono;
    for (int32_t index = 0; index < 3; ++index)
      EXPECT_EQ(Load("I", &wad, settings, index, c.Count).Sample()->Panning, c.Pannings[index])
          << c.Count << (c.Mono ? " mono" : "") << " #" << index;
  }
}

TEST(DMIInstrument, NamesThatLeaveTheSearchFoldersAreNotOpened) {
  TScratchDir dir;
  std::filesystem::create_directories(dir.File("songs/dmi"));
  WriteFileBytes(dir.File("OUTSIDE"), BuildDMI({}));
  WriteFileBytes(dir.File("songs/dmi/INNER"), BuildDMI({}));
  TRunSettings settings;
  settings.InputFile = dir.File("songs/tune.dmm");
  // The files behind the first four names exist, so a failed load comes from the form of the name
  // and not from a missing file. Both separators are tried because file lookups also accept
  // backslashes.
  for (const std::string name : {"../OUTSIDE", "..\\OUTSIDE", "dmi/INNER", "dmi\\INNER", ".", ".."}) {
    TLoaded loaded = Load(name, nullptr, settings);
    EXPECT_FALSE(loaded.Found) << name;
    EXPECT_EQ(loaded.Sample()->Name, name);
  }
  // The same names are still ordinary lump names.
  TWadFile wad(BuildWad({{"dmi\\INNE", BuildDMI({.Length = 1}, {9})}, {"..", BuildDMI({.Length = 1}, {9})}}));
  EXPECT_TRUE(Load("dmi\\INNE", &wad, settings).Found);
  EXPECT_TRUE(Load("..", &wad, settings).Found);
}

TEST(DMIInstrument, SoundBlasterBugRaisesThePitchHalfASemitone) {
  TWadFile wad(BuildWad({{"I", BuildDMI({.Rate = 8363})}}));
  TRunSettings settings;
  settings.SoundBlasterBug = true;
  TLoaded loaded = Load("I", &wad, settings);
  // A semitone is 128 finetune steps, so half of one is 64. It is written as one note up and 64
  // steps back: 128 - 64 = 64.
  EXPECT_EQ(loaded.Sample()->RelativeNote, 1);
  EXPECT_EQ(loaded.Sample()->Finetune, -64);
}

TEST(RateToPitch, WorkedValues) {
  struct TCase {
    uint16_t Rate;
    int32_t Note, Finetune, BugNote, BugFinetune;
  };
  // Note * 128 + finetune is the pitch relative to 8363 Hz. 11025 Hz is about 4.78 semitones up,
  // stored as note 5 with -28. The bug adds 64 steps: -28 becomes 36 within the same note, while
  // 30 would become 94 and moves on to the next note as -34. A rate of 0 is treated like 8363.
  const std::vector<TCase> cases =
      {
          {8363, 0, 0, 1, -64},     {0, 0, 0, 1, -64},        {8000, -1, 30, 0, -34},
          {11025, 5, -28, 5, 36},   {22050, 17, -28, 17, 36}, {44100, 29, -28, 29, 36},
          {16726, 12, 0, 13, -64},  {4181, -12, 0, -11, -64}, {65535, 36, -46, 36, 18},
          {1, -127, -46, -127, 18},  // below the lowest note: clamped, finetune as computed
      };
  for (const TCase& c : cases) {
    // No case expects 99, so an output that the first call leaves unwritten is noticed.
    int32_t note = 99, finetune = 99;
    RateToPitch(c.Rate, false, note, finetune);
    EXPECT_EQ(note, c.Note) << c.Rate;
    EXPECT_EQ(finetune, c.Finetune) << c.Rate;
    RateToPitch(c.Rate, true, note, finetune);
    EXPECT_EQ(note, c.BugNote) << c.Rate << " with the bug";
    EXPECT_EQ(finetune, c.BugFinetune) << c.Rate << " with the bug";
  }
}

TEST(StereoPanning, StepsBy16AroundTheCentreWith102ForEvenCounts) {
  for (int32_t count = 1; count <= 11; ++count) {
    for (int32_t index = 0; index < count; ++index) {
      // Neighbours are 16 apart and the whole row is centred on 128. With 4 instruments the first
      // would be at 128 - 24 = 104, and 102 is expected in its place; its mirror image at 152
      // stays as computed.
      int32_t expected = 128 + 8 * (2 * index - (count - 1));
      if (expected == 104 && count % 2 == 0) expected = 102;
      EXPECT_EQ(StereoPanning(count, index), expected) << count << "/" << index;
    }
  }
  // A count outside 1 to 11, or an index equal to the count, gives the centre.
  EXPECT_EQ(StereoPanning(12, 0), 128);
  EXPECT_EQ(StereoPanning(0, 0), 128);
  EXPECT_EQ(StereoPanning(3, 3), 128);
}
