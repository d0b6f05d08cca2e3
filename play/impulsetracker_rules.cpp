#include "play/play_rules.h"

// Order entries of 254 name no pattern and are passed over; 255 ends the
// song. Cxx's row is a plain number; T0x and T1x slide the tempo. Each
// channel keeps its own pattern loop, a loop goes before a break on its
// row and before a jump to its left, a jump to its right goes before the
// loop, and a jump keeps a break's row. The first pattern delay of a row
// holds, and S00 plays the channel's last Sxy again. SD0 and SC0 act as SD1 and SC1;
// another instrument without a note plays at the channel's note, and a
// tone portamento after a cut (^^^ or SCx), to a key of another sample or
// beside a sample offset plays its note anew. A fine volume slide of the
// volume column moves the volume a note starts at; a delayed note plays
// again in each repetition of a delayed row. Qxy's count runs on over
// rows and notes. A note that starts at volume 0 is heard once raised.
// Instruments' new-note actions and duplicate checks end or keep a
// channel's earlier notes.
const TPlayRules kImpulseTrackerRules{.OrderEntries = 256,
                                      .MinTempo = 31,
                                      .EmptyPatternRows = 0,
                                      .LoopOverridesBreak = true,
                                      .FirstPatternDelayHolds = true,
                                      .EndMarkEndsSong = true,
                                      .BreakRowIsNumber = true,
                                      .TempoSlides = true,
                                      .LoopEndMovesStart = true,
                                      .DelayedLoopSkipsRow = false,
                                      .JumpAfterLoopWins = true,
                                      .JumpResetsBreakRow = false,
                                      .ZeroDelayWaitsOneTick = true,
                                      .ScreamTrackerEffects = true,
                                      .SampleChangeRetriggers = true,
                                      .PortamentoAfterCutPlaysNote = true,
                                      .PortamentoSwapsSample = true,
                                      .PortamentoOffsetPlaysNote = true,
                                      .FineSlideMovesNoteVolume = true,
                                      .NoteDelayRepeatsWithRow = true,
                                      .Retriggers = true,
                                      .RetriggerCountRunsOn = true,
                                      .EndedSampleNotRetriggered = true,
                                      .RaisedSilentNotesSound = true,
                                      .NewNoteActions = true};

// ModPlug Tracker's own loops: one loop runs at a time, an ended loop keeps
// its first row, a loop goes before any jump on its row, a delayed row
// loops back past the loop's first row, and a jump to another position
// ends the loops. Qxy counts as in Scream Tracker.
void RefineImpulseTrackerRules(const TXMModule& module, TModuleRules& rules) {
  if (!module.ModPlugMade) return;
  TPlayRules& r = rules.Rules;
  r.OneLoopAtATime = true;
  r.LoopEndMovesStart = false;
  r.JumpAfterLoopWins = false;
  r.DelayedLoopSkipsRow = true;
  r.BreakEndsLoops = true;
  r.RetriggerCountRunsOn = false;
  r.EndedSampleNotRetriggered = false;
}
