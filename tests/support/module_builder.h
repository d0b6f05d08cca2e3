// Building modules in tests: instruments and samples put into their slots.
#pragma once

#include <memory>

#include "module/module.h"

inline TInstrument& AddInstrument(TXMModule& module, int number) {
  auto& slot = module.InstrumentSlot(number);
  slot = std::make_unique<TInstrument>();
  return *slot;
}

// A sample of frames x channels zero values in the instrument's slot.
inline TSample& AddSample(TInstrument& instrument, int slot, int frames, int bits = 8, int channels = 1) {
  auto& sample = instrument.Samples[static_cast<size_t>(slot)];
  sample = std::make_unique<TSample>();
  sample->Length = frames;
  sample->Bits = bits;
  sample->Channels = channels;
  sample->SetDataLength(frames * channels);
  return *sample;
}

// One channel, one order entry and a pattern of two rows whose first cell
// plays XM note 49 on instrument 1: the smallest song a test converts.
inline void SetOneNoteSong(TXMModule& module) {
  module.NumChannels = 1;
  module.SongLength = 1;
  module.Tempo = 125;
  module.Speed = 6;
  module.Patterns[0]->Resize(2, 1);
  module.Patterns[0]->SetNote(0, 0, MakeCell(49, 1, 0, 0, 0));
}
