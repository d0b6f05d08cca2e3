/*
 * Checks the order of the format table, the answer of each probe to whole, short and foreign
 * files, and the state a failed load leaves. The helpers make the inputs: a default XM header, a
 * copy cut to a given size, and a zeroed MOD with its tag at 1080. XM has to come before MOD
 * because the MOD probe answers Match even for a valid XM header.
 */
#include "xm/module_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/xm_builder.h"
#include "xm/module.h"

namespace {

TBytes XMHeader() {
  TBytes bytes;
  AppendXMHeader(bytes, {});
  return bytes;
}

TBytes Resized(TBytes bytes, size_t size) {
  bytes.Data.resize(size);
  return bytes;
}

// A MOD of no samples and one 4-channel pattern when patternBytes is 1024.
TBytes WithModTag(const std::string& tag, size_t patternBytes = 1024) {
  TBytes bytes;
  bytes.Data.assign(1084 + patternBytes, 0);
  std::copy(tag.begin(), tag.end(), bytes.Data.begin() + 1080);
  return bytes;
}

}  // namespace

TEST(ModuleFormats, XMIsTriedBeforeMOD) {
  std::vector<std::string> names;
  for (const TModuleFormat& format : ModuleFormats()) names.push_back(format.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"XM", "MOD"}));
}

TEST(ModuleFormats, ProbesAnswerThisFormatNotThisFormatOrTooShort) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    TProbeResult XM;
    TProbeResult MOD;
  };
  // Differs from the real id only in the lower-case m, so the comparison must respect case.
  TXMHeaderFields wrongId;
  wrongId.Id = "Extended module: ";
  TBytes wrongIdBytes;
  AppendXMHeader(wrongIdBytes, wrongId);
  // The XM header is 336 bytes, so 335 is the longest input that is too short. The MOD probe has
  // no such answer here: even an empty file matches, and only the packer's mark is turned down.
  const std::vector<TCase> cases = {
      {"empty", TBytes{}, TProbeResult::TooShort, TProbeResult::Match},
      {"one byte short of the XM header", Resized(XMHeader(), 335), TProbeResult::TooShort,
       TProbeResult::Match},
      {"XM header", XMHeader(), TProbeResult::Match, TProbeResult::Match},
      {"wrong XM id", wrongIdBytes, TProbeResult::NoMatch, TProbeResult::Match},
      {"MOD tag", WithModTag("M.K."), TProbeResult::NoMatch, TProbeResult::Match},
      {"packer's mark", WithModTag("PP20"), TProbeResult::NoMatch, TProbeResult::NoMatch},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TByteReader file(c.Bytes.Data.data(), c.Bytes.Size());
    EXPECT_EQ(ProbeXM(file), c.XM);
    EXPECT_EQ(ProbeMOD(file), c.MOD);
  }
}

TEST(ModuleFormats, FailedLoadLeavesTheModuleCleared) {
  // Too short for the XM probe, not a MOD of its size, and a packed file.
  for (const TBytes& bytes : {Resized(XMHeader(), 335), WithModTag("M.K.", 1023), WithModTag("PP20")}) {
    // Name and speed are set to values a cleared module does not have, so leftovers would show.
    TXMModule module;
    module.Name = "before";
    module.Speed = 1;
    EXPECT_FALSE(module.LoadFromMemory(bytes.Data.data(), bytes.Size()));
    EXPECT_TRUE(module.Name.empty());
    EXPECT_EQ(module.Speed, 6);
  }
}
