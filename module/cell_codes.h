// XM cell values the conversions write and read.
#pragma once

#include <cstdint>

constexpr int32_t kKeyOffNote = 97;
constexpr int32_t kVolumeSetBase = 0x10;  // volume column: set volume 0
constexpr int32_t kFullVolume = 64;
constexpr int32_t kEffectSetVolume = 12;
constexpr int32_t kEffectPatternBreak = 13;
constexpr int32_t kEffectExtended = 14;  // EDx: note delay
constexpr int32_t kNoteCutBase = 0xC0;
constexpr int32_t kNoteDelayBase = 0xD0;
constexpr int32_t kEffectSpeedTempo = 15;
constexpr int32_t kEffectKeyOff = 20;
constexpr int32_t kEffectLostTicks = 33;
constexpr int32_t kLostTicksBase = 0x60;
