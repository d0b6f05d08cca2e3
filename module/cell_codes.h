// XM cell values the conversions write and read: every effect and
// volume-column code the program uses, named once.
#pragma once

#include <cstdint>

constexpr int32_t kKeyOffNote = 97;
constexpr int32_t kFullVolume = 64;

// Volume column.
constexpr int32_t kVolumeSetBase = 0x10;  // set volume 0
constexpr int32_t kVolumeSlideDownBase = 0x60;
constexpr int32_t kVolumeSlideUpBase = 0x70;
constexpr int32_t kFineVolumeDownBase = 0x80;
constexpr int32_t kFineVolumeUpBase = 0x90;
constexpr int32_t kVibratoDepthBase = 0xB0;
constexpr int32_t kPanningBase = 0xC0;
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

// Codes of the model's own for what S3M and IT cells hold beyond XM's.
// Notes are counted as XM counts them (49 plays a sample at its base
// rate); one outside 1..96 is kWideNoteBase + 12 + note, -11 to 116.
constexpr int32_t kWideNoteBase = 0x100;
constexpr int32_t kNoteCut = 0x1FE;   // S3M/IT: cut the note at once
constexpr int32_t kNoteFade = 0x1FD;  // IT: fade the note out
// Axx of 32 and more, which F cannot hold.
constexpr int32_t kEffectSetSpeed = 40;
// Txy below 0x20: T0x slides the tempo down, T1x up, each tick after the first.
constexpr int32_t kEffectTempoSlide = 41;
// S6x: x ticks more on the row.
constexpr int32_t kEffectFinePatternDelay = 42;
// S7x: past-note actions, new-note action overrides and envelope switches.
constexpr int32_t kEffectInstrumentControl = 43;
// Other S3M/IT effects, kept as read: kScreamEffectBase + the effect byte
// (1 = A ... 26 = Z, IT's extras above), the parameter unchanged.
constexpr int32_t kScreamEffectBase = 0x40;
constexpr int32_t kScreamRetrigger = kScreamEffectBase + ('Q' - 'A' + 1);  // Qxy

// Whether a cell note code plays a note, and which in XM's count: notes
// outside 1..96 keep their pitch.
constexpr bool IsNoteCode(int32_t code) {
  return (code >= 1 && code <= 96) || (code > kWideNoteBase && code <= kWideNoteBase + 12 + 116);
}
constexpr int32_t NoteOfCode(int32_t code) {
  return code <= 96 ? code : code - kWideNoteBase - 12;
}
constexpr int32_t CodeOfNote(int32_t note) {
  return note >= 1 && note <= 96 ? note : kWideNoteBase + 12 + note;
}
