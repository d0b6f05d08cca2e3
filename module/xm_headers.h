// The fixed-size headers of an XM file as this program writes them
// (version 0x0104). Each is built in a zeroed buffer; wide values are cut to
// the low bytes of their field.
#pragma once

#include <array>
#include <cstdint>

#include "module/module.h"
#include "module/xm_layout.h"

std::array<uint8_t, kXMFileHeaderSize> EncodeModuleHeader(const TXMModule& module, int patterns,
                                                          int instruments);
std::array<uint8_t, kXMPatternHeaderSize> EncodePatternHeader(uint16_t rows, uint16_t packedSize);

// 1 + the highest sample slot that holds a sample; 0 for none or no instrument.
int SampleSlotCount(const TInstrument* instrument);

// An empty slot (null) gives the bare header with no name and no samples.
std::array<uint8_t, kXMInstrumentHeadSize> EncodeInstrumentHeader(const TInstrument* instrument);
std::array<uint8_t, kXMInstrumentExtensionSize> EncodeInstrumentExtension(const TInstrument& instrument);
// An empty sample slot (null) gives 40 zero bytes.
std::array<uint8_t, kXMSampleHeaderSize> EncodeSampleHeader(const TSample* sample);
