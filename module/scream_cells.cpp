/*
 * Converts the effect, volume and note bytes of S3M and IT cells to the model's codes, and a
 * sample rate to a relative note with finetune. Effects with a model code of their own take it;
 * other known ones keep their letter's number, added to kScreamEffectBase. The functions share no
 * state and can be called in any order.
 */
#include "module/scream_cells.h"

#include <algorithm>
#include <cmath>

#include "module/cell_codes.h"
#include "module/module.h"

namespace {

constexpr uint8_t kMaxXMSpeed = 31;
constexpr uint8_t kS3MCutNote = 0xFE;
constexpr uint8_t kS3MFirstMark = 0xF0;

// The byte IT and S3M players know: A..Z, and IT's extras up to '_'.
bool IsKnownEffect(uint8_t command, bool impulse) {
  return (command >= 1 && command <= 26) || (command == 28) || (impulse && command >= 27 && command <= 31);
}

int32_t Panning(uint8_t volume) {
  // 128..192 covers 65 values but only 16 positions: 160 gives 8, and 192 would give 16, so it is
  // held at 15.
  return kPanningBase + std::min((volume - 128) / 4, 15);
}

}  // namespace

void TranslateScreamEffect(uint8_t command, uint8_t parameter, bool impulse, int32_t& effect,
                           int32_t& modelParameter) {
  effect = 0;
  modelParameter = parameter;
  if (!IsKnownEffect(command, impulse)) {
    modelParameter = 0;
    return;
  }
  const int sub = parameter >> 4, low = parameter & 0x0F;
  switch (command + 'A' - 1) {
    case 'A':
      // The shared speed and tempo code takes larger parameters as a tempo, so a speed of 0 or
      // above 31 goes out under the separate set-speed code.
      effect = parameter >= 1 && parameter <= kMaxXMSpeed ? kEffectSpeedTempo : kEffectSetSpeed;
      return;
    case 'B':
      effect = kEffectPositionJump;
      return;
    case 'C':
      effect = kEffectPatternBreak;
      return;
    case 'G':
      effect = kEffectTonePortamento;
      return;
    case 'L':
      effect = kEffectTonePortamentoSlide;
      return;
    case 'T':
      effect = parameter >= kFirstTempo ? kEffectSpeedTempo : kEffectTempoSlide;
      return;
    case 'S':
      effect = kEffectExtended;
      // The high nibble picks the meaning: 0xB3 becomes kPatternLoopBase | 3, while 0xC, 0xD and
      // 0xE pass through whole.
      if (sub == 0xB) {
        modelParameter = kPatternLoopBase | low;
      } else if (sub == 0xC || sub == 0xD || sub == 0xE) {
        modelParameter = parameter;
      } else if (sub == 0x6) {
        effect = kEffectFinePatternDelay;
        modelParameter = low;
      } else if (sub == 0x7) {
        effect = kEffectInstrumentControl;
        modelParameter = low;
      } else {
        effect = kScreamEffectBase + command;
      }
      return;
    default:
      // S3M's '\' is Z; in IT it is a smooth macro of its own.
      effect = kScreamEffectBase + (command == 28 && !impulse ? 26 : command);
      return;
  }
}

int32_t TranslateS3MVolume(uint8_t volume) {
  if (volume >= 128 && volume <= 192) return Panning(volume);
  return kVolumeSetBase + std::min<int32_t>(volume, kFullVolume);
}

int32_t TranslateITVolume(uint8_t v) {
  if (v <= 64) return kVolumeSetBase + v;
  if (v < 75) return kFineVolumeUpBase + (v - 65);
  if (v < 85) return kFineVolumeDownBase + (v - 75);
  if (v < 95) return kVolumeSlideUpBase + (v - 85);
  if (v < 105) return kVolumeSlideDownBase + (v - 95);
  if (v >= 128 && v <= 192) return Panning(v);
  if (v >= 193 && v <= 202) return kVolumeTonePortamento + (v - 193);
  if (v >= 203 && v <= 212) return kVibratoDepthBase + (v - 203);
  // Bytes 105..127 and those above 212 match no range.
  return 0;
}

int32_t S3MNoteCode(uint8_t note) {
  // The cut byte lies above kS3MFirstMark, so it must be tested before the marks are dropped.
  if (note == kS3MCutNote) return kNoteCut;
  if (note >= kS3MFirstMark) return 0;
  // The player's range: C-0 to B-8 in XM's count.
  return CodeOfNote(std::clamp((note >> 4) * 12 + (note & 0x0F) + 1, 1, 108));
}

void SetSampleRate(TSample& sample, uint32_t rate) {
  const double semitones = 12.0 * std::log2(static_cast<double>(std::max<uint32_t>(rate, 1)) / 8363.0);
  int32_t steps = static_cast<int32_t>(std::lround(semitones * 128.0));
  // Rounds down, so the finetune stays in 0..127: -1 step gives note -1 and finetune 127. A rate
  // of 16726 is 1536 steps, which gives note 12 and finetune 0.
  int32_t note = steps >= 0 ? steps / 128 : -((-steps + 127) / 128);
  sample.RelativeNote = note;
  sample.Finetune = steps - note * 128;
}
