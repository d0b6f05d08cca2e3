// The writer's encoders and the reader's decoders share one description of
// the header fields: what one writes, the other reads back.
#include "module/xm_headers.h"

#include <gtest/gtest.h>

#include "io/byte_reader.h"
#include "tests/support/module_builder.h"
#include "module/module.h"
#include "module/xm_header_fields.h"

namespace {

template <size_t N>
TByteReader Over(const std::array<uint8_t, N>& bytes) {
  return TByteReader(bytes.data(), bytes.size());
}

}  // namespace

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
  module.Orders[255] = 9;
  const auto bytes = EncodeModuleHeader(module, 4, 6);
  TXMFileHeader h = DecodeXMFileHeader(Over(bytes));
  EXPECT_EQ(h.Id, "Extended Module: ");
  EXPECT_EQ(h.Name, module.Name);
  EXPECT_EQ(h.Version, 0x0104);
  EXPECT_EQ(h.HeaderSize, 276u);
  EXPECT_EQ(h.SongLength, 3);
  EXPECT_EQ(h.RestartPosition, 1);
  EXPECT_EQ(h.Channels, 5);
  EXPECT_EQ(h.Patterns, 4);
  EXPECT_EQ(h.Instruments, 6);
  EXPECT_EQ(h.Flags, 0x1001);
  EXPECT_EQ(h.Speed, 7);
  EXPECT_EQ(h.Tempo, 140);
  EXPECT_EQ(h.Orders, module.Orders);
}

TEST(XMHeaderFields, PatternHeaderReadsBackAsWritten) {
  TXMPatternHeader h = DecodeXMPatternHeader(Over(EncodePatternHeader(256, 0x1234)), 0x0104);
  EXPECT_EQ(h.Rows, 256u);
  EXPECT_EQ(h.PackedSize, 0x1234);
}

TEST(XMHeaderFields, InstrumentHeadersReadBackAsWritten) {
  TXMModule module;
  TInstrument& instrument = AddInstrument(module, 1);
  instrument.Name = "lead";
  AddSample(instrument, 2, 10);
  instrument.SampleMap[0] = 2;
  instrument.SampleMap[95] = 1;
  TEnvelope& volume = *instrument.VolumeEnvelope;
  volume.NumPoints = 3;
  volume.Points[0] = {0, 64};
  volume.Points[11] = {300, 32};
  volume.SustainPoint = 1;
  volume.LoopStart = 0;
  volume.LoopEnd = 2;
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

  TXMInstrumentExtension x = DecodeXMInstrumentExtension(Over(EncodeInstrumentExtension(instrument)));
  EXPECT_EQ(x.SampleMap, instrument.SampleMap);
  EXPECT_EQ(x.Volume.X[11], 300);
  EXPECT_EQ(x.Volume.Y[11], 32);
  EXPECT_EQ(x.Volume.Y[0], 64);
  EXPECT_EQ(x.Volume.NumPoints, 3);
  EXPECT_EQ(x.Volume.SustainPoint, 1);
  EXPECT_EQ(x.Volume.LoopEnd, 2);
  EXPECT_EQ(x.Volume.Type, 0x03);
  EXPECT_EQ(x.Panning.X[1], 20);
  EXPECT_EQ(x.Panning.Y[1], 48);
  EXPECT_EQ(x.Panning.NumPoints, 2);
  EXPECT_EQ(x.Panning.LoopEnd, 1);
  EXPECT_EQ(x.Panning.Type, 0x04);
  EXPECT_EQ(x.VibratoType, 1);
  EXPECT_EQ(x.VibratoSweep, 2);
  EXPECT_EQ(x.VibratoDepth, 3);
  EXPECT_EQ(x.VibratoRate, 4);
  EXPECT_EQ(x.Fadeout, 0x0400);
}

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
  EXPECT_EQ(h.Type, 0x12);
  EXPECT_EQ(h.Panning, 200);
  EXPECT_EQ(h.RelativeNote, -12);
  EXPECT_EQ(h.Reserved, 0);
  EXPECT_EQ(h.Name, sample.Name);
}
