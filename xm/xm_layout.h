// Sizes of the fixed blocks of an XM file, shared by the writer and the
// reader.
#pragma once

#include <cstddef>

constexpr size_t kXMFileHeaderSize = 336;  // up to and with the order table
constexpr size_t kXMPatternHeaderSize = 9;
constexpr size_t kXMInstrumentHeadSize = 29;
constexpr size_t kXMInstrumentExtensionSize = 214;  // offsets 29..242
constexpr size_t kXMSampleHeaderSize = 40;
