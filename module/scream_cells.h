// What the S3M and IT readers share: their cells' effects and volume
// column in the model's codes (module/cell_codes.h), and a sample's base
// rate as XM's relative note and finetune.
#pragma once

#include <cstdint>

class TSample;

// An effect byte (1 = A ... 26 = Z) and its parameter as the model holds it.
void TranslateScreamEffect(uint8_t command, uint8_t parameter, bool impulse, int32_t& effect,
                           int32_t& modelParameter);
// The volume-column byte of an S3M or IT cell (present) as XM's volume byte;
// 0 for what XM's column cannot hold.
int32_t TranslateS3MVolume(uint8_t volume);
int32_t TranslateITVolume(uint8_t volume);
// The note of an S3M note byte (octave high, semitone low), XM's count, as
// a cell code; 0 for none.
int32_t S3MNoteCode(uint8_t note);
// The pitch of a sample whose middle C (XM's note 49) plays at rate Hz.
void SetSampleRate(TSample& sample, uint32_t rate);
