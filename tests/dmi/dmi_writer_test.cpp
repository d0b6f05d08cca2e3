/*
 * Checks the DMI writer by reading back what it produces: an 8-byte header of four 16-bit fields,
 * then one signed byte per frame. Samples are built in memory, written to a stream through
 * DMIBytes, and split into HeaderOf for the fields and the bytes from offset 8 for the sound. The
 * tests cover how pitch becomes a rate, how 16-bit values shrink to 8 bits, how stereo and halved
 * samples are averaged, and what is cut or dropped when a value does not fit its field. The last
 * tests write to disk and compare the file with the stream bytes.
 */
#include "dmi/dmi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dmi/dmi_pitch.h"
#include "io/byte_reader.h"
#include "io/stream.h"
#include "module/module.h"
#include "tests/support/scratch.h"

namespace {

// Length always matches the number of values here. Tests that need frames with no stored value, or
// stereo data, change Length and Channels afterwards.
TSample MonoSample(const std::vector<int32_t>& values) {
  TSample sample;
  sample.Length = static_cast<int32_t>(values.size());
  sample.Data = values;
  return sample;
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can only stand in a function
// returning void.
std::vector<uint8_t> DMIBytes(const TSample& sample) {
  TStream stream;
  EXPECT_TRUE(WriteDMIToStream(stream, sample));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize());
}

// Members are listed in the order of the header's fields, and the defaulted comparison lets a test
// check a whole header at once.
struct THeaderFields {
  uint16_t Length, Rate, LoopStart, LoopLength;
  bool operator==(const THeaderFields&) const = default;
};

// Needs at least the 8 header bytes. The sound data begins right after them, which is why the
// tests take it from bytes.begin() + 8.
THeaderFields HeaderOf(const std::vector<uint8_t>& bytes) {
  TByteReader fields(bytes.data(), bytes.size());
  return {fields.U16(0), fields.U16(2), fields.U16(4), fields.U16(6)};
}

TEST(PitchToRate, Examples) {
  struct TCase {
    int32_t RelativeNote, Finetune, Rate;
  };
  // The rate is 8363 * 2^(semitones / 12), with finetune in 128ths of a semitone. For {5, -28}
  // that is 5 - 28/128 = 4.78 semitones, so 8363 * 1.318 = 11023. An octave down gives 4181.5,
  // which is expected as 4182.
  const std::vector<TCase> cases = {
      {0, 0, 8363},     {12, 0, 16726}, {-12, 0, 4182}, {5, -28, 11023},
      {17, -28, 22046}, {40, 0, 84294}, {-1, 30, 8001},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PitchToRate(c.RelativeNote, c.Finetune), c.Rate) << c.RelativeNote << ", " << c.Finetune;
}

// Extreme pitches end at the limits of the result type: the highest gives INT32_MAX and the lowest
// gives 0.
TEST(PitchToRate, PitchesBeyondAnySampleDoNotOverflow) {
  EXPECT_EQ(PitchToRate(INT32_MAX, 127), INT32_MAX);
  EXPECT_EQ(PitchToRate(INT32_MIN, -128), 0);
}

// Division and an arithmetic shift differ for negative values: -255 / 256 is 0 where a shift by 8
// gives -1, and -300 / 256 is -1 where the shift gives -2.
TEST(WriteDMI, ValuesAreDividedTowardZero) {
  std::vector<uint8_t> bytes = DMIBytes(MonoSample({32767, -32768, -255, -256, 300, -300, 256 * 5, 0}));
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(HeaderOf(bytes), (THeaderFields{8, 8363, 0, 0}));
  std::vector<int8_t> data(bytes.begin() + 8, bytes.end());
  EXPECT_EQ(data, (std::vector<int8_t>{127, -128, 0, -1, 1, -1, 5, 0}));
}

TEST(WriteDMI, LoopFieldsOnlyWhenLoopIsSet) {
  struct TCase {
    std::string Name;
    bool Loop, PingPong;
    int32_t Start, Length;
    uint16_t WrittenStart, WrittenLength;
  };
  // Start and length left over in a sample whose loop is off must not reach the header. A
  // ping-pong loop gives the same fields as a forward one.
  const std::vector<TCase> cases = {
      {"NoLoop", false, false, 10, 20, 0, 0},
      {"ForwardLoop", true, false, 10, 20, 10, 20},
      {"BidirectionalAsPlainLoop", true, true, 3, 5, 3, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSample sample = MonoSample(std::vector<int32_t>(40, 0));
    sample.Loop = c.Loop;
    sample.PingPong = c.PingPong;
    sample.LoopStart = c.Start;
    sample.LoopLength = c.Length;
    EXPECT_EQ(HeaderOf(DMIBytes(sample)), (THeaderFields{40, 8363, c.WrittenStart, c.WrittenLength}));
  }
}

TEST(WriteDMI, StereoSampleIsWrittenAsItsMix) {
  TSample sample;
  sample.Channels = 2;
  sample.Length = 4;
  // Left and right alternate and are averaged before the division by 256: (512 + 0) / 2 = 256
  // gives 1, and (-32768 + 32767) / 2 truncates to 0.
  sample.Data = {32767, 32767, -32768, 32767, 512, 0, -512, -1};
  std::vector<uint8_t> bytes = DMIBytes(sample);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(HeaderOf(bytes).Length, 4);
  std::vector<int8_t> data(bytes.begin() + 8, bytes.end());
  EXPECT_EQ(data, (std::vector<int8_t>{127, 0, 1, -1}));
}

// Halved frames are means over the whole sample, whatever piece of it is
// worked on at a time: odd counts at every halving, values missing from the
// store, stereo mixes and more halvings than the frames need.
TEST(WriteDMI, HalvedFramesAreMeansOfTheWholeSample) {
  // Held counts stored values, not frames, so the stereo case with 2 * 9999 - 1 lacks only the
  // right value of its last frame.
  struct TCase {
    int32_t Channels, Length, Held, Halvings;
  };
  const TCase cases[] = {
      {1, 10001, 10001, 1}, {1, 70001, 50001, 3}, {2, 9999, 2 * 9999 - 1, 2},
      {1, 8192, 8192, 2},   {1, 5, 5, 4},         {1, 300001, 300001, 5},
  };
  for (const TCase& c : cases) {
    TSample sample;
    sample.Channels = c.Channels;
    sample.Length = c.Length;
    // A fixed seed with wrapping unsigned arithmetic gives the same values on each run, spread
    // over the full 16-bit range.
    uint32_t seed = 12345;
    for (int32_t i = 0; i < c.Held; ++i) {
      seed = seed * 1103515245 + 12345;
      sample.Data.push_back(static_cast<int32_t>(seed >> 16) % 65536 - 32768);
    }
    // The expected result is worked out the plain way, over the whole sample at once and in 64
    // bits. Values past the stored ones count as zero, also when only the right half of a frame is
    // absent.
    std::vector<int64_t> mono(static_cast<size_t>(c.Length));
    for (size_t f = 0; f < mono.size(); ++f) {
      const size_t held = sample.Data.size();
      if (c.Channels == 1)
        mono[f] = f < held ? sample.Data[f] : 0;
      else
        mono[f] = 2 * f < held
                      ? (int64_t{sample.Data[2 * f]} + (2 * f + 1 < held ? sample.Data[2 * f + 1] : 0)) / 2
                      : 0;
    }
    // Each halving truncates its own means, so the steps cannot be merged into one mean of 2^n
    // frames. An odd last frame is carried over unchanged: 5 frames become 3, 2, 1, and the fourth
    // halving leaves that 1.
    for (int32_t h = 0; h < c.Halvings; ++h) {
      std::vector<int64_t> half((mono.size() + 1) / 2);
      for (size_t f = 0; f < half.size(); ++f)
        half[f] = 2 * f + 1 < mono.size() ? (mono[2 * f] + mono[2 * f + 1]) / 2 : mono[2 * f];
      mono = half;
    }
    const std::vector<uint8_t> bytes = DMIFileBytes(sample, TDMIShape{c.Halvings, 0});
    ASSERT_EQ(bytes.size(), 8 + mono.size()) << c.Length;
    // The reduction to 8 bits comes after the last halving; doing it earlier would lose the low
    // bits that the means depend on.
    for (size_t f = 0; f < mono.size(); ++f)
      ASSERT_EQ(static_cast<int8_t>(bytes[8 + f]), std::clamp<int64_t>(mono[f] / 256, -128, 127))
          << c.Length << " frame " << f;
  }
}

TEST(WriteDMI, LongSampleIsCutWithItsLoop) {
  struct TCase {
    std::string Name;
    int32_t Start, Length;
    uint16_t WrittenStart, WrittenLength;
  };
  // The length field holds at most 65535, so frames from 65535 on are gone. A loop from 60000 to
  // 70000 keeps 65535 - 60000 = 5535 frames, and one starting at 65535 has nothing left to repeat.
  const std::vector<TCase> cases = {
      {"LoopInsideKept", 100, 200, 100, 200},
      {"LoopRunningPastEndsThere", 60000, 10000, 60000, 5535},
      {"LoopStartingAtEndDropped", 65535, 100, 0, 0},
      {"LoopStartingPastEndDropped", 69000, 500, 0, 0},
  };
  TSample sample;
  sample.Length = 70000;
  sample.Data.assign(70000, 0);
  // Marks the last frame kept with 7 and the first one dropped with 9, so the final byte shows a
  // cut that is off by one.
  sample.Data[65534] = 256 * 7;
  sample.Data[65535] = 256 * 9;
  sample.Loop = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    sample.LoopStart = c.Start;
    sample.LoopLength = c.Length;
    TDMIWriteHeader header = MakeDMIHeader(sample);
    EXPECT_TRUE(header.LengthCut);
    std::vector<uint8_t> bytes = DMIBytes(sample);
    ASSERT_EQ(bytes.size(), 8u + 65535u);
    EXPECT_EQ(HeaderOf(bytes), (THeaderFields{65535, 8363, c.WrittenStart, c.WrittenLength}));
    EXPECT_EQ(bytes.back(), 7);
  }
}

TEST(WriteDMI, HighRateIsWrittenAsHighestField) {
  TSample sample = MonoSample({0, 0});
  // 40 semitones up is a rate of 84294, more than 16 bits hold, so the field gets 65535 and
  // RateCut reports it.
  sample.RelativeNote = 40;
  TDMIWriteHeader header = MakeDMIHeader(sample);
  EXPECT_TRUE(header.RateCut);
  EXPECT_FALSE(header.LengthCut);
  EXPECT_EQ(HeaderOf(DMIBytes(sample)).Rate, 65535);
}

TEST(WriteDMI, ValuesMissingFromTheStoreAreSilence) {
  TSample sample = MonoSample({256, 512});
  sample.Length = 4;
  std::vector<uint8_t> bytes = DMIBytes(sample);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), (std::vector<uint8_t>{1, 2, 0, 0}));

  // Three values cover one and a half stereo frames: (512 + 1024) / 2 = 768 gives 3, (2048 + 0) /
  // 2 = 1024 gives 4, and the third frame has no values at all.
  TSample stereo = MonoSample({512, 1024, 2048});
  stereo.Channels = 2;
  stereo.Length = 3;
  bytes = DMIBytes(stereo);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), (std::vector<uint8_t>{3, 4, 0}))
      << "a frame with only its left value mixes it with silence";
}

TEST(WriteDMI, FileHoldsTheStreamBytes) {
  TScratchDir dir;
  TSample sample = MonoSample({256, -256, 32767});
  sample.RelativeNote = 12;
  ASSERT_TRUE(WriteDMI(sample, dir.File("Lead01")));
  EXPECT_EQ(ReadFileBytes(dir.File("Lead01")), DMIBytes(sample));
}

TEST(WriteDMI, UnwritablePlaceFailsAndLeavesNothing) {
  TScratchDir dir;
  // The parent folder does not exist, and the writer must fail without creating it.
  EXPECT_FALSE(WriteDMI(MonoSample({1}), dir.File("missing/Lead01")));
  EXPECT_FALSE(FileExists(dir.File("missing")));
}

}  // namespace
