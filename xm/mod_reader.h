// The MOD reader: Amiga-style modules of 31 samples with a channel tag, or
// 15 samples without one, read into an XM-shaped module.
#pragma once

#include <cstdint>

// The probe and the reader themselves are rows of the module format table
// (xm/module_formats.h): ReadMOD is false when the file is not a MOD module
// of exactly the size its header adds up to.

// XM note of an Amiga period (finetune 0 table); 0 for none.
int32_t PeriodToNote(uint32_t period);
// XM finetune (-128..112) of a MOD finetune byte.
int32_t ModFinetuneToXM(uint8_t finetune);
// Channels named by the 4-byte tag at offset 1080; 0 when it names none.
int ModTagChannels(const uint8_t* tag);
