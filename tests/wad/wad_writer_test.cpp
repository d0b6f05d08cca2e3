/*
 * Exercises TWadWriter from the first added lump to the saved archive, both for new archives and
 * for updates of an old one. A writer may start with OpenForUpdate, then takes songs and lumps,
 * and ends with WriteTo for a stream or Save for a path. Results are compared with BuildWad byte
 * by byte or read back through TWadFile, so writer and reader have to agree. An update keeps the
 * old lump bytes, puts new lumps behind them and writes a fresh directory last. The fault tests
 * make writes stop short or targets unreachable and check what is left on disk.
 */
#include "wad/wad_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <set>

#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Bytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

TBytes Written(TWadWriter& writer) {
  TStream out;
  EXPECT_TRUE(writer.WriteTo(out));
  return TBytes(out.Data(), out.Data() + out.GetSize());
}

// The bytes of lump name as the forward reader finds them.
TBytes LumpBytes(const TBytes& image, const std::string& name) {
  TWadFile wad(image);
  int32_t index = wad.FindLump(name);
  // An absent name gives the same result as an empty lump, so only a comparison with non-empty
  // bytes proves that a lump is there.
  if (index < 0) return {};
  TBytes bytes(wad.AvailableSize(index));
  wad.SetPosition(wad.Records[static_cast<size_t>(index)].LumpOffset);
  wad.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// Keeps directory order and duplicates, so one comparison checks the order and the number of
// records.
std::vector<std::string> NamesOf(const TBytes& image) {
  TWadFile wad(image);
  std::vector<std::string> names;
  for (const TWadRecord& record : wad.Records) names.push_back(record.Name());
  return names;
}

// Looks at the folder itself, not into subfolders. A temporary file left behind by a save would
// show up as an extra name.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Accepts the first Room bytes, then writes short: a disk that fills up.
class TFullStream : public TStream {
 public:
  explicit TFullStream(uint32_t room) : Room(room) {}
  // With Room 20, a write of 12 leaves 8; a following write of 10 stores and returns 8, and later
  // ones return 0. The short count is the only sign of failure, so the writer has to compare it
  // with what it asked for.
  uint32_t Write(const void* buffer, uint32_t count) override {
    uint32_t n = std::min(count, Room);
    Room -= n;
    return n == 0 ? 0 : TStream::Write(buffer, n);
  }

 private:
  uint32_t Room;
};

// An archive with a gap between its lumps, an IWAD signature and junk after
// a stored name's zero byte: an update must keep all of it.
TBytes OldArchive() {
  TBytes image =
      BuildWad({{"SONG", Bytes("old song")}, {"PIANO01", Bytes("piano")}, {"MAP01", Bytes("map")}});
  image.insert(image.begin() + 20, {'g', 'a', 'p'});  // after "old song"
  // The header still holds the offset from before the insertion, 12 + 8 + 5 + 3 = 28. The three
  // gap bytes move the directory to 31.
  const uint32_t directory = TByteReader(image.data(), image.size()).U32(8) + 3;
  PutU32(image.data() + 8, directory);
  // Records are 16 bytes long and begin with the offset, so this is the second record. SONG lies
  // before the gap and keeps its offset 12.
  PutU32(image.data() + directory + 16, 23);  // PIANO01 moved by the gap
  PutU32(image.data() + directory + 32, 28);  // MAP01 too
  image[directory + 32 + 8 + 6] = 'j';        // "MAP01\0j\0"
  return image;
}

#ifndef _WIN32
// Saves in a child process whose files may not grow beyond limit bytes;
// returns what Save answered there.
bool SaveWithFileSizeLimit(const std::string& base, const std::string& target, rlim_t limit) {
  // The limit is set in a child because it would otherwise hold for the rest of the test run: the
  // hard limit is lowered as well, and an ordinary process cannot raise that again.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    TWadWriter writer;
    // _exit skips the exit handlers and the unflushed output that the child copied from the test
    // process. Status 0 means the save failed for the expected reason, 1 that it succeeded, 2 that
    // the base did not open and 3 that it failed otherwise.
    if (!base.empty() && !writer.OpenForUpdate(base)) _exit(2);
    writer.AddSong("NEW", TBytes(3000, 'n'));
    platform::FileError error;
    if (writer.Save(target, error)) _exit(1);
    _exit(error.Kind == platform::ErrorKind::FileTooLarge ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "not an archive: " << base;
  EXPECT_NE(WEXITSTATUS(status), 3) << "another reason than the size limit";
  return WEXITSTATUS(status) == 1;
}
#endif

}  // namespace

// Letters become upper case, other characters than letters, digits and underscores become
// underscores, and the result is cut: "level-one.v2" turns into LEVEL_ONE_V2 and ends as LEVEL_ON.
TEST(LumpNames, AreUpperCaseGameNamesOfAtMostEightBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"song", "SONG"},
      {"D_Intro2", "D_INTRO2"},
      {"my song", "MY_SONG"},
      {"level-one.v2", "LEVEL_ON"},
      {"EIGHTCHR", "EIGHTCHR"},
      {"ninechars", "NINECHAR"},
      {"caf\xc3\xa9", "CAF__"},  // each byte of a non-ASCII letter
      {std::string("a\0b", 3), "A_B"},
      {"", ""},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(LumpNameOf(text), name) << text;
}

TEST(WadValidation, UpdateNeedsTheDirectoryAndEveryLumpInsideTheFile) {
  const TBytes good = BuildWad({{"A", Bytes("aaaa")}, {"B", Bytes("bb")}}, "PWAD");
  const uint32_t size = static_cast<uint32_t>(good.size());
  // Changes one 32-bit field in a copy, so a case fails for that field alone. The unchanged image
  // has 50 bytes: A at 12, B at 16 and the directory at 18, with its records at 18 and 34.
  auto with = [&](size_t at, uint32_t value) {
    TBytes image = good;
    PutU32(image.data() + at, value);
    return image;
  };
  TBytes lowerCase = good;
  lowerCase[0] = 'p';
  TBytes cutRecord = good;
  cutRecord.pop_back();
  // Without records there is nothing to locate, so an offset inside the header is accepted here,
  // though it is refused for an archive with two records.
  TBytes emptyAtZero = BuildWad({}, "PWAD");
  PutU32(emptyAtZero.data() + 8, 0);
  struct TCase {
    const char* What;
    TBytes Image;
    bool WellFormed;
  };
  // A lump may reach the last byte, even across the directory: B with size 34 ends at 16 + 34 =
  // 50. Three records would need 18 + 48 = 66 bytes and are refused. A's size 0xFFFFFFFF added to
  // 12 wraps to 11 in 32 bits, which would look like a lump inside the file.
  const std::vector<TCase> cases = {
      {"PWAD", good, true},
      {"IWAD", BuildWad({{"A", Bytes("a")}}, "IWAD"), true},
      {"no lumps", BuildWad({}, "PWAD"), true},
      {"no lumps, directory offset 0", emptyAtZero, true},
      {"lump at offset 0", with(WadRecordAt(good, 1), 0), true},
      {"lump ending at the directory's end", with(WadRecordAt(good, 1) + 4, size - 16), true},
      {"other signature", BuildWad({{"A", Bytes("a")}}, "ZWAD"), false},
      {"lower-case signature", lowerCase, false},
      {"header cut short", Bytes("PWAD"), false},
      {"negative count", with(4, 0xFFFFFFFFu), false},
      {"count beyond the directory", with(4, 3), false},
      {"directory past the end", with(8, size), false},
      {"directory over the header", with(8, 4), false},
      {"last record cut short", cutRecord, false},
      {"lump past the end", with(WadRecordAt(good, 1) + 4, size), false},
      {"lump offset past the end", with(WadRecordAt(good, 0), size + 1), false},
      {"lump size wrapping 32 bits", with(WadRecordAt(good, 0) + 4, 0xFFFFFFFFu), false},
  };
  for (const TCase& c : cases) {
    TWadFile wad(c.Image);
    EXPECT_EQ(IsWellFormedWad(wad), c.WellFormed) << c.What;
  }
}

// Both a missing file and one that is no archive make OpenForUpdate fail, and the writer must not
// count as an update afterwards.
TEST(WadValidation, MissingOrMalformedArchiveIsNotTakenForAnUpdate) {
  TScratchDir dir;
  WriteFileText(dir.File("text.wad"), "not an archive");
  for (const char* name : {"absent.wad", "text.wad"}) {
    TWadWriter writer;
    EXPECT_FALSE(writer.OpenForUpdate(dir.File(name))) << name;
    EXPECT_FALSE(writer.IsUpdate()) << name;
  }
}

TEST(WadWriter, NewArchiveHoldsTheLumpsInOrderThenTheDirectory) {
  TWadWriter writer;
  EXPECT_TRUE(writer.AddSong("SONG", Bytes("song bytes")));
  EXPECT_TRUE(writer.AddLump("PIANO01", Bytes("piano")));
  EXPECT_TRUE(writer.AddLump("EMPTY", {}));
  EXPECT_TRUE(writer.AddLump("EIGHTCHR", Bytes("8")));
  const TBytes image = Written(writer);
  EXPECT_EQ(image, BuildWad({{"SONG", Bytes("song bytes")},
                             {"PIANO01", Bytes("piano")},
                             {"EMPTY", {}},
                             {"EIGHTCHR", Bytes("8")}},
                            "PWAD"));
  EXPECT_TRUE(IsWellFormedWad(TWadFile(image)));
  EXPECT_EQ(LumpBytes(image, "EIGHTCHR"), Bytes("8"));
}

TEST(WadWriter, EmptyNewArchiveIsAHeaderAndNoRecords) {
  TWadWriter writer;
  const TBytes image = Written(writer);
  EXPECT_EQ(image, BuildWad({}, "PWAD"));
  EXPECT_TRUE(IsWellFormedWad(TWadFile(image)));
}

TEST(WadWriter, UpdateKeepsTheOldBytesAndRepointsOnlySongs) {
  TScratchDir dir;
  const TBytes old = OldArchive();
  WriteFileBytes(dir.File("game.wad"), old);
  const uint32_t oldDirectory = TByteReader(old.data(), old.size()).U32(8);

  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
  EXPECT_TRUE(writer.AddSong("SONG", Bytes("new song")));
  EXPECT_TRUE(writer.AddLump("BASS01", Bytes("bass")));
  EXPECT_TRUE(writer.AddSong("OTHER", Bytes("other song")));
  const TBytes image = Written(writer);

  ASSERT_GE(image.size(), oldDirectory);
  EXPECT_EQ(TBytes(image.begin(), image.begin() + 4), Bytes("IWAD"));
  // Starts at 12 because the count and directory offset in the header change. The range covers the
  // gap and also "old song", whose bytes stay although no record points to them any more.
  EXPECT_EQ(TBytes(image.begin() + 12, image.begin() + oldDirectory),
            TBytes(old.begin() + 12, old.begin() + oldDirectory));
  // The new lumps begin at 31, where the old directory was, and take 8 + 4 + 10 = 22 bytes, which
  // puts the new directory at 53.
  EXPECT_EQ(TBytes(image.begin() + oldDirectory, image.begin() + oldDirectory + 22),
            Bytes("new songbassother song"));

  TWadFile wad(image);
  ASSERT_TRUE(IsWellFormedWad(wad));
  EXPECT_EQ(wad.LumpCount, 5);
  EXPECT_EQ(wad.DirectoryOffset, oldDirectory + 22);
  EXPECT_EQ(NamesOf(image), (std::vector<std::string>{"SONG", "PIANO01", "MAP01", "BASS01", "OTHER"}));
  EXPECT_EQ(LumpBytes(image, "SONG"), Bytes("new song"));
  EXPECT_EQ(LumpBytes(image, "PIANO01"), Bytes("piano"));
  EXPECT_EQ(LumpBytes(image, "MAP01"), Bytes("map"));
  EXPECT_EQ(LumpBytes(image, "BASS01"), Bytes("bass"));
  EXPECT_EQ(LumpBytes(image, "OTHER"), Bytes("other song"));
  // Untouched records keep all their stored bytes.
  const TWadFile before(old);
  // Compares the stored name bytes, since Name() stops at the zero and would not notice a lost
  // 'j'.
  EXPECT_EQ(wad.Records[2].LumpName, before.Records[2].LumpName);
  EXPECT_EQ(wad.Records[1].LumpOffset, before.Records[1].LumpOffset);
}

TEST(WadWriter, SongReplacesEveryRecordOfItsName) {
  TScratchDir dir;
  WriteFileBytes(dir.File("game.wad"),
                 BuildWad({{"SONG", Bytes("first")}, {"X", Bytes("x")}, {"SONG", Bytes("second")}}));
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
  ASSERT_TRUE(writer.AddSong("SONG", Bytes("new")));
  TWadFile wad(Written(writer));
  ASSERT_EQ(wad.Records.size(), 3u);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(wad.Records[i].Name(), "SONG");
    EXPECT_EQ(wad.Records[i].LumpSize, 3u);
    // Both records point to a single copy of "new", the last 3 bytes before the directory.
    EXPECT_EQ(wad.Records[i].LumpOffset, wad.DirectoryOffset - 3);
  }
}

TEST(WadWriter, LumpsAfterTheOldDirectoryAreKept) {
  // Directory first, then the lumps: copying only up to the directory would lose them.
  TBytes old(12 + 2 * 16, 0);
  PutText(old.data(), "PWAD", 4);
  PutU32(old.data() + 4, 2);
  PutU32(old.data() + 8, 12);
  const TBytes a = Bytes("lump a"), b = Bytes("lump b!");
  // The offset is taken from old.size() before the lump is inserted, so it is the place where the
  // lump will start: A at 44, B at 50, and the file ends at 57.
  for (const TBytes* lump : {&a, &b}) {
    size_t record = 12 + (lump == &a ? 0 : 16);
    PutU32(old.data() + record, static_cast<uint32_t>(old.size()));
    PutU32(old.data() + record + 4, static_cast<uint32_t>(lump->size()));
    PutText(old.data() + record + 8, lump == &a ? "A" : "B", 8);
    old.insert(old.end(), lump->begin(), lump->end());
  }
  TScratchDir dir;
  WriteFileBytes(dir.File("front.wad"), old);
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("front.wad")));
  ASSERT_TRUE(writer.AddSong("A", Bytes("new a")));
  const TBytes image = Written(writer);
  // The old directory stays in place as unused bytes, because B behind it must keep the offset 50
  // that its record holds.
  EXPECT_EQ(TBytes(image.begin() + 12, image.begin() + old.size()), TBytes(old.begin() + 12, old.end()));
  EXPECT_EQ(LumpBytes(image, "A"), Bytes("new a"));
  EXPECT_EQ(LumpBytes(image, "B"), b);
}

TEST(WadWriter, NameUseSharesOnlyIdenticalInstrumentBytes) {
  TScratchDir dir;
  WriteFileBytes(dir.File("game.wad"), BuildWad({{"PIANO01", Bytes("piano")}, {"SONG", Bytes("song")}}));
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
  ASSERT_TRUE(writer.AddSong("TUNE", Bytes("tune")));
  // These are the very bytes of the old SONG, to show that NameUse still answers OtherBytes: equal
  // content does not make a song shareable.
  ASSERT_TRUE(writer.AddSong("SONG", Bytes("song")));
  ASSERT_TRUE(writer.AddLump("BASS01", Bytes("bass")));
  using TUse = TWadWriter::TNameUse;
  struct TCase {
    const char* Name;
    const char* Bytes;
    TUse Use;
  };
  const std::vector<TCase> cases = {
      {"DRUM01", "drum", TUse::Free},
      {"PIANO01", "piano", TUse::SameBytes},   // in the old archive
      {"PIANO01", "pianO", TUse::OtherBytes},  // same size, other bytes
      {"PIANO01", "piano!", TUse::OtherBytes},
      {"PIANO01", "", TUse::OtherBytes},
      {"piano01", "piano", TUse::Free},     // names are compared exactly
      {"BASS01", "bass", TUse::SameBytes},  // added by this run
      {"BASS01", "bas", TUse::OtherBytes},
      {"TUNE", "tune", TUse::OtherBytes},  // a song is never an instrument
      {"SONG", "song", TUse::OtherBytes},  // the old lump is being replaced
  };
  for (const TCase& c : cases)
    EXPECT_EQ(writer.NameUse(c.Name, Bytes(c.Bytes)), c.Use) << c.Name << " " << c.Bytes;
}

// AddLump refuses a name that the old archive or this run already has, while AddSong may take over
// an old song once. Refused calls leave no trace in AddedCount or in the written directory.
TEST(WadWriter, NamesTakenByThisRunOrTheArchiveAreRefused) {
  TScratchDir dir;
  WriteFileBytes(dir.File("game.wad"), BuildWad({{"PIANO01", Bytes("piano")}, {"SONG", Bytes("song")}}));
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
  EXPECT_TRUE(writer.AddSong("SONG", Bytes("new song")));  // an old song may be replaced
  EXPECT_FALSE(writer.AddSong("SONG", Bytes("again")));    // but only once
  EXPECT_TRUE(writer.AddLump("BASS01", Bytes("bass")));
  EXPECT_FALSE(writer.AddSong("BASS01", Bytes("song")));
  EXPECT_FALSE(writer.AddLump("BASS01", Bytes("bass")));
  EXPECT_FALSE(writer.AddLump("PIANO01", Bytes("other")));
  EXPECT_FALSE(writer.AddLump("SONG", Bytes("x")));
  EXPECT_TRUE(writer.AddedSong("SONG"));
  EXPECT_FALSE(writer.AddedSong("BASS01"));
  EXPECT_FALSE(writer.AddedSong("PIANO01"));
  EXPECT_TRUE(writer.Adds("BASS01"));
  EXPECT_FALSE(writer.Adds("PIANO01"));
  EXPECT_EQ(writer.AddedCount(), 2u);
  // The replaced SONG keeps its old place in the directory; only BASS01 gets a new record at the
  // end.
  EXPECT_EQ(NamesOf(Written(writer)), (std::vector<std::string>{"PIANO01", "SONG", "BASS01"}));
}

TEST(WadWriter, SaveReplacesTheArchiveItWasBasedOn) {
  TScratchDir dir;
  const std::string path = dir.File("game.wad");
  WriteFileBytes(path, OldArchive());
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(path));
  ASSERT_TRUE(writer.AddSong("SONG", Bytes("new song")));
  platform::FileError error;
  ASSERT_TRUE(writer.Save(path, error));
  const TBytes image = ReadFileBytes(path);
  EXPECT_EQ(LumpBytes(image, "SONG"), Bytes("new song"));
  // The base and the target are the same file here, so this shows that the old lumps were copied
  // before their source was replaced.
  EXPECT_EQ(LumpBytes(image, "PIANO01"), Bytes("piano"));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"game.wad"}));
}

TEST(WadWriteFaults, ShortWriteAnywhereFailsTheWrite) {
  TScratchDir dir;
  WriteFileBytes(dir.File("game.wad"), OldArchive());
  TWadWriter sizing;
  ASSERT_TRUE(sizing.OpenForUpdate(dir.File("game.wad")));
  sizing.AddSong("SONG", Bytes("new song"));
  sizing.AddLump("BASS01", Bytes("bass"));
  // A full write gives the size, 31 kept bytes, 12 new ones and 4 records of 16, so 107. The
  // limits then stop inside the header, right behind it, after "old song", one byte before the
  // last record and one byte before the end.
  const uint32_t size = static_cast<uint32_t>(Written(sizing).size());
  for (uint32_t room : {0u, 11u, 12u, 20u, size - 17, size - 1}) {
    TWadWriter writer;
    ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
    writer.AddSong("SONG", Bytes("new song"));
    writer.AddLump("BASS01", Bytes("bass"));
    TFullStream out(room);
    EXPECT_FALSE(writer.WriteTo(out)) << room;
  }
}

TEST(WadWriteFaults, ArchiveCutShortAfterOpeningFailsTheSave) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lets no one change the archive while it is open (no sharing)";
#else
  TScratchDir dir;
  const TBytes old = OldArchive();
  WriteFileBytes(dir.File("game.wad"), old);
  TWadWriter writer;
  ASSERT_TRUE(writer.OpenForUpdate(dir.File("game.wad")));
  writer.AddSong("NEW", Bytes("new"));
  // The writer has already accepted the archive, whose directory began at 31. Only 20 bytes
  // remain, so Save runs out of old bytes while copying and must give up without replacing the
  // file.
  std::filesystem::resize_file(dir.File("game.wad"), 20);
  platform::FileError error;
  EXPECT_FALSE(writer.Save(dir.File("game.wad"), error));
  EXPECT_EQ(error.Kind, platform::ErrorKind::Other);
  EXPECT_EQ(error.SystemText, "the archive changed while it was read");
  EXPECT_EQ(std::filesystem::file_size(dir.File("game.wad")), 20u);
#endif
}

TEST(WadWriteFaults, FailedSaveLeavesTheOldArchiveAndNoPartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot fork or limit file sizes";
#else
  TScratchDir dir;
  const std::string path = dir.File("game.wad");
  const TBytes old = OldArchive();
  WriteFileBytes(path, old);
  // The limits stop the save at its first byte, within the old bytes that are kept (30 of 31), and
  // within the 3000 bytes of the new lump.
  for (rlim_t limit : {rlim_t{0}, rlim_t{30}, rlim_t{old.size() + 100}}) {
    EXPECT_FALSE(SaveWithFileSizeLimit(path, path, limit)) << limit;
    EXPECT_EQ(ReadFileBytes(path), old) << limit;
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"game.wad"})) << limit;
  }
  EXPECT_FALSE(SaveWithFileSizeLimit("", dir.File("new.wad"), 100));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"game.wad"}));
  // A limit of 1 MiB is ample for the same save, which shows that the failures above came from the
  // size limit and not from the child process.
  EXPECT_TRUE(SaveWithFileSizeLimit(path, path, 1 << 20));
  EXPECT_EQ(LumpBytes(ReadFileBytes(path), "NEW"), TBytes(3000, 'n'));
#endif
}

TEST(WadWriteFaults, UnreachableTargetFailsAndLeavesNothing) {
  TScratchDir dir;
  WriteFileText(dir.File("plain"), "keep");
  std::filesystem::create_directory(dir.File("folder"));
  // The parent folder does not exist, the parent is a plain file, or the target itself is a
  // folder; each has to be told apart in error.Kind.
  const std::vector<std::pair<const char*, platform::ErrorKind>> cases = {
      {"missing/new.wad", platform::ErrorKind::NoSuchFolder},
      {"plain/new.wad", platform::ErrorKind::NotAFolder},
      {"folder", platform::ErrorKind::IsAFolder},
  };
  for (const auto& [target, reason] : cases) {
    TWadWriter writer;
    writer.AddSong("SONG", Bytes("song"));
    platform::FileError error;
    EXPECT_FALSE(writer.Save(dir.File(target), error)) << target;
    EXPECT_EQ(error.Kind, reason) << target;
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"folder", "plain"})) << target;
  }
  // Entries does not look into subfolders, so a partial file left inside the folder would be
  // missed without this check.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}
