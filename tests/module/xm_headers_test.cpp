// The writer's encoders and the reader share one description of the header
// fields: what one writes, the other reads back.
#include "module/xm_headers.h"

#include <gtest/gtest.h>

#include <memory>

#include "io/byte_reader.h"
#include "io/stream.h"
#include "module/module.h"
#include "module/xm_header_fields.h"
#include "tests/support/module_builder.h"

namespace {

// The array's size is deduced, so it can't disagree with the data. A temporary array lasts to the
// end of the full expression, enough for a nested decode call; a reader used over several
// statements needs its array in a local, as the tests below do.
template <size_t N>
TByteReader Over(const std::array<uint8_t, N>& bytes) {
  return TByteReader(bytes.data(), bytes.size());
}

// The module as the reader reads back what the writer wrote of it.
std::unique_ptr<TXMModule> SavedAndLoaded(const TXMModule& module) {
  // EXPECT is used because ASSERT can't return from a function with a result. After a failed save
  // or load the test goes on, and the caller still gets a module, never null.
  TStream stream;
  EXPECT_TRUE(module.SaveToStream(stream));
  auto loaded = std::make_unique<TXMModule>();
  EXPECT_TRUE(loaded->LoadFromMemory(stream.Data(), stream.GetSize()));
  return loaded;
}

}  // namespace

// Checks the encoded bytes at fixed offsets first, then a full save and load. The counts 4 and 6
// are arguments of the encoder and don't come from the module, so only the raw bytes can show
// them.
TEST(XMHeaderFields, FileHeaderReadsBackAsWritten) {
  TXMModule module;
  module.Clear();
  module.Name = "a song name of 20 ch";
  module.SongLength = 3;
  module.RestartPosition = 1;
  module.NumChannels = 5;
  module.ExtendedFlag = true;
  module.Speed = 7;
  module.Tempo = 140;
  module.Orders[0] = 2;
  // The table's last entry lies far past SongLength 3, so this shows that all 256 orders are
  // saved.
  module.Orders[255] = 9;
  const auto bytes = EncodeModuleHeader(module, 4, 6);
  const TByteReader h = Over(bytes);
  EXPECT_EQ(h.Text(0, 17), "Extended Module: ");
  EXPECT_EQ(h.U16(58), 0x0104);  // version
  // Counted from offset 60 itself: 20 bytes of fields and 256 orders.
  EXPECT_EQ(h.U32(60), 276u);    // header size
  EXPECT_EQ(h.U16(70), 4);       // patterns
  EXPECT_EQ(h.U16(72), 6);       // instruments
  // 0x1000 is ExtendedFlag and 0x0001 linear slides, which the test leaves as Clear set them.
  EXPECT_EQ(h.U16(74), 0x1001);  // flags

  const auto loaded = SavedAndLoaded(module);
  EXPECT_EQ(loaded->Name, module.Name);
  EXPECT_EQ(loaded->SongLength, 3);
  EXPECT_EQ(loaded->RestartPosition, 1);
  EXPECT_EQ(loaded->NumChannels, 5);
  EXPECT_TRUE(loaded->LinearSlides);
  EXPECT_TRUE(loaded->ExtendedFlag);
  EXPECT_EQ(loaded->Speed, 7);
  EXPECT_EQ(loaded->Tempo, 140);
  EXPECT_EQ(loaded->Orders, module.Orders);
}

TEST(XMHeaderFields, PatternHeaderReadsBackAsWritten) {
  // 256 rows don't fit in one byte, and 0x1234 would read as 0x3412 if its bytes were swapped.
  TXMPatternHeader h = DecodeXMPatternHeader(Over(EncodePatternHeader(256, 0x1234)), 0x0104);
  EXPECT_EQ(h.Rows, 256u);
  EXPECT_EQ(h.PackedSize, 0x1234);
}

TEST(XMHeaderFields, InstrumentHeadersReadBackAsWritten) {
  TXMModule module;
  TInstrument& instrument = AddInstrument(module, 1);
  instrument.Name = "lead";
  // Only slot 2 is filled, yet the header must count 3 samples, as the empty slots before it are
  // included.
  AddSample(instrument, 2, 10);
  instrument.SampleMap[0] = 2;
  instrument.SampleMap[95] = 1;
  TEnvelope& volume = *instrument.VolumeEnvelope;
  volume.NumPoints = 3;
  volume.Points[0] = {0, 64};
  // Point 11 lies past NumPoints, so it comes back only if all 12 points are stored; its X of 300
  // also needs more than a byte.
  volume.Points[11] = {300, 32};
  volume.SustainPoint = 1;
  volume.LoopStart = 0;
  volume.LoopEnd = 2;
  // The two envelopes have no flag in common, so mixing them up would show. The volume loop's end
  // is kept though its loop is off.
  volume.Enabled = volume.SustainEnabled = true;
  TEnvelope& panning = *instrument.PanningEnvelope;
  panning.NumPoints = 2;
  panning.Points[1] = {20, 48};
  panning.LoopEnabled = true;
  panning.LoopEnd = 1;
  instrument.VibratoType = 1;
  instrument.VibratoSweep = 2;
  instrument.VibratoDepth = 3;
  instrument.VibratoRate = 4;
  instrument.Fadeout = 0x0400;

  TXMInstrumentHead head = DecodeXMInstrumentHead(Over(EncodeInstrumentHeader(&instrument)));
  EXPECT_EQ(head.HeaderSize, 243u);
  EXPECT_EQ(head.Name, "lead");
  EXPECT_EQ(head.Samples, 3);

  const auto extension = EncodeInstrumentExtension(instrument);
  const TByteReader x = Over(extension);
  // Offsets are counted from the start of the instrument header, whose first 29 bytes are encoded
  // apart: 225 is byte 196 of the extension.
  EXPECT_EQ(x.U8(225 - 29), 3);     // volume points
  EXPECT_EQ(x.U8(233 - 29), 0x03);  // volume type: on, sustain
  EXPECT_EQ(x.U8(234 - 29), 0x04);  // panning type: loop

  const auto loaded = SavedAndLoaded(module);
  const TInstrument& back = *loaded->Instrument(1);
  EXPECT_EQ(back.SampleMap, instrument.SampleMap);
  const TEnvelope& v = *back.VolumeEnvelope;
  EXPECT_EQ(v.Points[11].X, 300);
  EXPECT_EQ(v.Points[11].Y, 32);
  EXPECT_EQ(v.Points[0].Y, 64);
  EXPECT_EQ(v.NumPoints, 3);
  EXPECT_EQ(v.SustainPoint, 1);
  EXPECT_EQ(v.LoopEnd, 2);
  EXPECT_TRUE(v.Enabled && v.SustainEnabled && !v.LoopEnabled);
  const TEnvelope& p = *back.PanningEnvelope;
  EXPECT_EQ(p.Points[1].X, 20);
  EXPECT_EQ(p.Points[1].Y, 48);
  EXPECT_EQ(p.NumPoints, 2);
  EXPECT_EQ(p.LoopEnd, 1);
  EXPECT_TRUE(!p.Enabled && !p.SustainEnabled && p.LoopEnabled);
  EXPECT_EQ(back.VibratoType, 1);
  EXPECT_EQ(back.VibratoSweep, 2);
  EXPECT_EQ(back.VibratoDepth, 3);
  EXPECT_EQ(back.VibratoRate, 4);
  EXPECT_EQ(back.Fadeout, 0x0400);
}

// The model counts frames and the file bytes, so with 16 bits all three lengths double: 100, 10
// and 50 become 200, 20 and 100. The negative finetune and relative note would come back as 240
// and 244 if read unsigned.
TEST(XMHeaderFields, SampleHeaderReadsBackAsWritten) {
  TXMModule module;
  TSample& sample = AddSample(AddInstrument(module, 1), 0, 100, 16);
  sample.Name = "a sample name of 22 c.";
  sample.Loop = sample.PingPong = true;
  sample.LoopStart = 10;
  sample.LoopLength = 50;
  sample.Volume = 40;
  sample.Finetune = -16;
  sample.Panning = 200;
  sample.RelativeNote = -12;
  TXMSampleHeader h = DecodeXMSampleHeader(Over(EncodeSampleHeader(&sample)));
  EXPECT_EQ(h.Length, 200u);  // bytes of 16-bit frames
  EXPECT_EQ(h.LoopStart, 20u);
  EXPECT_EQ(h.LoopLength, 100u);
  EXPECT_EQ(h.Volume, 40);
  EXPECT_EQ(h.Finetune, -16);
  // 0x10 marks 16-bit data and 0x02 a ping-pong loop, which replaces the forward loop's 0x01
  // although Loop is set too.
  EXPECT_EQ(h.Type, 0x12);
  EXPECT_EQ(h.Panning, 200);
  EXPECT_EQ(h.RelativeNote, -12);
  EXPECT_EQ(h.Reserved, 0);
  EXPECT_EQ(h.Name, sample.Name);
}
