// A DMI's sample rate and an XM sample's pitch, both ways.
#pragma once

#include <cstdint>

// The rate of a sample at relative note 0, finetune 0; a DMI rate of 0 means it.
inline constexpr long double kReferenceRate = 8363.0L;
// 12 semitones of 128 finetune steps.
inline constexpr int64_t kStepsPerOctave = 1536;

void RateToPitch(uint16_t rate, bool soundBlasterBug, int32_t& relativeNote, int32_t& finetune);
int32_t PitchToRate(int32_t relativeNote, int32_t finetune);
