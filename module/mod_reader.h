// The MOD reader: Amiga-style modules of 31 samples with a channel tag, or
// 15 samples without one, read into an XM-shaped module. The pieces shared
// with the Ice Tracker reader, whose samples and cells are MOD's, are
// declared here too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"

class TByteReader;

// The probe and the reader themselves are rows of the module format table
// (module/module_formats.h).

// XM note of an Amiga period (finetune 0 table); 0 for none.
int32_t PeriodToNote(uint32_t period);
// XM finetune (-128..112) of a MOD finetune byte.
int32_t ModFinetuneToXM(uint8_t finetune);

struct TModSampleHeader {
  std::string Name;
  uint32_t Length = 0;  // bytes
  uint8_t Finetune = 0;
  uint8_t Volume = 0;
  uint32_t LoopStart = 0;
  uint32_t LoopLength = 0;
};

struct TModHeader {
  std::string Name;
  std::vector<TModSampleHeader> Samples;
  uint8_t SongLength = 0;
  uint8_t RestartPosition = 0;
  std::array<uint8_t, 128> Orders{};
};

// The song name, sampleCount sample headers, song length, restart byte and
// the 128 bytes after them.
TModHeader DecodeModHeader(const TByteReader& file, int sampleCount);
TPatternNote DecodeModCell(const TByteReader& cell);
// Instruments 1..n, one sample each, from the sample headers; returns the
// sum of their lengths in bytes.
uint64_t AddModInstruments(TXMModule& module, const TModHeader& header);
// How a module's sample loops are stored: from the header in words, or, in a
// Soundtracker module, the loop start in bytes, a looped sample playing from it.
enum class TModLoops { InWords, Soundtracker };
// The data of every sample, in order, from the cursor. Data cut short reads
// as zero; a sample that starts at or past the end gets no values.
bool ReadModSamples(TByteReader& cursor, TXMModule& module, int sampleCount, const TDecodedSamples& decoded,
                    TModLoops loops = TModLoops::InWords);
// Whether the first MOD reader, exact sizes and the first tags only, read
// the file: later rows (Ice Tracker, the later tags) leave such files to it.
bool FirstModRulesTake(const TByteReader& file);
// Whether the MOD row reads the file: the rows added after it (S3M, IT)
// leave such files to it.
bool ModReaderTakes(const TByteReader& file);
// Notes in the report how the file's size differs from the end its samples
// declare.
void NoteModEnd(uint64_t size, uint64_t end, TLoadReport& report);
