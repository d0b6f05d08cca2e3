/*
 * Turns a DMI, found in the archive or on disk, into the 8-bit mono first sample of an instrument.
 * The header is read first and the sample data straight after it from the same stream, with no
 * seek between, so the two reads must stay in that order. Pitch and loop come from the header as
 * read, while the length is first cut to the bytes that are there.
 */
#include "dmi/dmi.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/settings.h"
#include "dmi/dmi_header.h"
#include "dmi/dmi_pitch.h"
#include "dmi/dmi_source.h"
#include "dmi/loop_corrections.h"
#include "module/module.h"

namespace {
TDMIHeader ReadHeader(TDMISource& source) {
  uint8_t bytes[kDMIHeaderSize] = {};
  uint32_t got = source.Stream->Read(bytes, std::min(source.Available, kDMIHeaderSize));
  return DecodeDMIHeader(TByteReader(bytes, got));
}

// A DMI shorter than its header claims keeps the frames it has; one too short
// for a header keeps the length as read (its data then reads as zero).
uint32_t CutLength(uint16_t length, uint32_t available) {
  // The first test keeps the unsigned subtraction from wrapping. With 108 bytes available and a
  // header length of 200, 100 frames remain.
  if (available >= kDMIHeaderSize && available - kDMIHeaderSize < length) return available - kDMIHeaderSize;
  return length;
}

void ReadSampleData(TDMISource& source, TSample& sample) {
  uint32_t length = static_cast<uint32_t>(sample.Length);
  uint32_t present = source.Available > kDMIHeaderSize ? source.Available - kDMIHeaderSize : 0;
  std::vector<uint8_t> buffer(length, 0);
  if (uint32_t wanted = std::min(length, present); wanted > 0) source.Stream->Read(buffer.data(), wanted);
  // The signed byte is scaled to a 16-bit range: 0x80 gives -32768, 0x7F gives 32512.
  for (uint32_t i = 0; i < length; ++i) sample.Data[i] = static_cast<int8_t>(buffer[i]) * 256;
}
}  // namespace

bool LoadDMIInstrument(TInstrument& instrument, const std::string& name, int32_t index, int32_t count,
                       TWadFile* wad, const std::string& songFolder, const TRunSettings& settings,
                       std::string* loadedFile) {
  if (name.empty()) return true;
  // Made before the search, so a DMI that is not found still leaves a sample with this name.
  instrument.Samples[0] = std::make_unique<TSample>();
  TSample& sample = *instrument.Samples[0];
  sample.Bits = 8;
  sample.Channels = 1;
  sample.Name = name;
  if (!settings.MonoOutput && count <= kMaxStereoInstruments) sample.Panning = StereoPanning(count, index);

  TDMISource source;
  if (!FindDMISource(name, wad, songFolder, source)) return false;
  if (loadedFile) *loadedFile = source.Path;
  TDMIHeader header = ReadHeader(source);
  sample.Length = static_cast<int32_t>(CutLength(header.Length, source.Available));
  // The instrument load's one out-of-memory boundary: values that cannot be
  // had leave the sample empty.
  try {
    sample.SetDataLength(sample.Length);
  } catch (const std::bad_alloc&) {
    sample.Length = 0;
  }
  RateToPitch(header.Rate, settings.SoundBlasterBug, sample.RelativeNote, sample.Finetune);
  if (header.LoopLength != 0) {
    sample.Loop = true;
    sample.LoopStart = header.LoopStart;
    sample.LoopLength = header.LoopLength;
  }
  // Must follow the header's loop values, which would otherwise overwrite the corrected ones.
  ApplyLoopCorrection(sample, name, header);
  ReadSampleData(source, sample);
  return true;
}
