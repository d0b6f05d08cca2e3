// What real module players see in a file: the file is loaded with libopenmpt
// or libxmp and their view is put into one plain structure, with cells given
// in XM terms so that tests compare them with the model directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One pattern cell in XM terms: Note 1..96 or 97 (key off), Instrument as
// numbered, Volume as the XM volume-column byte (0x10 + v for "set volume",
// -1 when the player's volume command has no XM byte known here), Effect as
// the XM effect number and Parameter as its byte.
struct TPlayerCell {
  int Note = 0;
  int Instrument = 0;
  int Volume = 0;
  int Effect = 0;
  int Parameter = 0;
  bool operator==(const TPlayerCell&) const = default;
};

// Sample information as libxmp exposes it (libopenmpt's C API has none):
// lengths and loop points in frames, Values decoded by the player.
struct TPlayerSample {
  std::string Name;
  int Length = 0;
  int LoopStart = 0;
  int LoopEnd = 0;
  bool Loop = false;
  bool PingPong = false;
  bool Bits16 = false;
  std::vector<int> Values;
};

struct TPlayerPattern {
  int Rows = 0;
  std::vector<TPlayerCell> Cells;  // row-major, Channels cells per row
};

struct TPlayerView {
  bool Loaded = false;
  std::string Title;
  std::string Comment;  // libopenmpt only
  int Patterns = 0;     // libxmp adds one blank pattern of its own at the end
  int Orders = 0;
  int Channels = 0;
  int Instruments = 0;
  int Samples = 0;
  int Speed = 0;
  int Tempo = 0;
  int Restart = -1;  // libxmp only
  double DurationSeconds = 0;
  std::vector<int> OrderList;
  std::vector<TPlayerPattern> PatternList;
  std::vector<std::string> InstrumentNames;
  std::vector<std::string> SampleNames;
  // libxmp only: per instrument, the player's sample numbers, in slot order.
  std::vector<std::vector<int>> InstrumentSamples;
  std::vector<TPlayerSample> SampleList;  // libxmp only

  // The cell, or an all-zero cell outside what the player holds.
  TPlayerCell Cell(int pattern, int row, int channel) const;
  int Rows(int pattern) const;
};

TPlayerView LoadWithOpenmpt(const std::vector<uint8_t>& file);
TPlayerView LoadWithXmp(const std::vector<uint8_t>& file);

// Signal energy of each output side while libopenmpt plays the file from
// the start for the given time (44100 Hz, stereo); negative when it failed.
struct TRenderedLevels {
  double Left = -1;
  double Right = -1;
};
TRenderedLevels RenderWithOpenmpt(const std::vector<uint8_t>& file, double seconds);

// The voices libopenmpt plays in the middle of each DMM tick (2.5 / 166 s)
// from the start, for ticks ticks; empty when it fails. A voice that ends
// is counted on the tick it ends, while it fades out.
std::vector<int> VoicesWithOpenmpt(const std::vector<uint8_t>& file, int ticks);

// The ticks, of the first ticks of play, on which libopenmpt starts a sample
// again, for a module whose samples open with a few loud frames over a
// quiet rest (which a loop leaves out), at tempo 166: a tick is then 500
// frames at 33200 Hz.
std::vector<int64_t> SampleStartTicksWithOpenmpt(const std::vector<uint8_t>& file, int ticks);

// A module file of the corpus, read in place.
struct TCorpusModule {
  std::string Path;
  std::vector<uint8_t> Bytes;
};
// The files of the corpus folders (good/, bad/) named as XM or MOD modules
// that both players load; none without a corpus.
std::vector<TCorpusModule> CorpusModulesBothPlayersLoad();
// The same of the S3M and IT files (s3m-it/good, s3m-it/bad).
std::vector<TCorpusModule> ScreamCorpusModulesBothPlayersLoad();
