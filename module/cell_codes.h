// XM cell values the conversions write and read: every effect and
// volume-column code the program uses, named once.
#pragma once

#include <cstdint>

constexpr int32_t kKeyOffNote = 97;
constexpr int32_t kFullVolume = 64;

// Volume column.
constexpr int32_t kVolumeSetBase = 0x10;  // set volume 0
constexpr int32_t kVolumeTonePortamento = 0xF0;

// Effect numbers.
constexpr int32_t kEffectTonePortamento = 3;
constexpr int32_t kEffectTonePortamentoSlide = 5;  // and volume slide
constexpr int32_t kEffectTremolo = 7;
constexpr int32_t kEffectSetPanning = 8;
constexpr int32_t kEffectSampleOffset = 9;
constexpr int32_t kEffectPositionJump = 11;
constexpr int32_t kEffectSetVolume = 12;
constexpr int32_t kEffectPatternBreak = 13;
constexpr int32_t kEffectExtended = 14;  // Exy: x names the effect, y its value
constexpr int32_t kEffectSpeedTempo = 15;
constexpr int32_t kEffectKeyOff = 20;
constexpr int32_t kEffectLostTicks = 33;
constexpr int32_t kLostTicksBase = 0x60;

// Fxx below this sets the speed, from it on the tempo.
constexpr int32_t kFirstTempo = 0x20;

// Extended effects, by their high nibble.
constexpr int32_t kSetFilterLast = 0x01;  // E00, E01: the Amiga's filter
constexpr int32_t kPatternLoopBase = 0x60;
constexpr int32_t kNoteCutBase = 0xC0;
constexpr int32_t kNoteDelayBase = 0xD0;
constexpr int32_t kPatternDelayBase = 0xE0;
