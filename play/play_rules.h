// How each tracker family plays a module: one row of rules per family, the
// row and what refines it for a module defined in the family's own file.
#pragma once

#include <cstdint>

#include "module/module.h"

struct TPlayRules {
  // The order: its entries, and whether a song length of 0 plays the whole
  // table up to its last non-zero entry (else only entry 0).
  int32_t OrderEntries = 256;
  bool EmptySongPlaysTable = false;
  int32_t MinTempo = 0;
  int32_t EmptyPatternRows = 0;  // a pattern stored with no rows plays these
  // A pattern loop's row is where the next pattern starts, and where a break
  // to the loop's left goes.
  bool LoopRowCarriesOn = false;
  // A pattern loop takes the place of a break or jump on its row.
  bool LoopOverridesBreak = false;
  // The row a break on a delayed row leads to is not played.
  bool DelayedBreakSkipsRow = false;
  bool TempoOnSecondTick = false;  // a new tempo holds from the row's tick 1 on
  // Each repetition of a delayed row runs its effects again.
  bool DelayRepeatsEffects = false;
  bool BreakToRowZero = false;  // Dxx's row is ignored
  // Of two pattern delays on a row the first holds; a delay of 0 is none.
  bool FirstPatternDelayHolds = false;
  bool ZeroPatternDelayIgnored = false;
  bool VBlank = false;  // every Fxx sets the speed
  // Cells as the tracker reads them: Startrekker has no extended effects
  // (its Exx are macros of its own) and no speed above 31.
  bool NoExtendedEffects = false;
  int32_t MaxSpeedTempo = 0xFF;
  bool EndMarkEndsSong = false;   // an order entry of 255 ends the song
  bool BreakRowIsNumber = false;  // Dxx's row is a number, not two decimal digits
  // Txy below 0x20 slides the tempo by y each tick after the first (x 0
  // down, 1 up).
  bool TempoSlides = false;
  // Pattern loops: one loop row and count for all channels; a loop that
  // ends moves the loop row past itself; a delayed row loops back to the
  // loop's first row, not the row after it; a break or jump to another
  // position ends the loops.
  bool SharedLoopMemory = false;
  bool LoopEndMovesStart = false;
  bool DelayedLoopSkipsRow = true;
  bool BreakEndsLoops = false;
  // A loop waits while another channel's loop runs.
  bool OneLoopAtATime = false;
  // A position jump right of a loop on its row goes before the loop (one
  // to its left gives way to it).
  bool JumpAfterLoopWins = false;
  // Where play moves to row 0 of a pattern or breaks, the loop's first row
  // goes back to row 0.
  bool NewPatternResetsLoopRow = false;
  // A jump after a break on its row sends play to row 0, not the break's.
  bool JumpResetsBreakRow = true;
  // A note delay or cut of 0 ticks waits one tick.
  bool ZeroDelayWaitsOneTick = false;
  // Effects past XM's are the model's own codes of S3M and IT effects (in
  // an XM they are bytes no player reads).
  bool ScreamTrackerEffects = false;
  // An instrument other than the channel's, given without a note, plays at
  // the channel's note.
  bool SampleChangeRetriggers = false;
  // A tone portamento on a channel whose note was cut plays its note anew.
  bool PortamentoAfterCutPlaysNote = false;
  // A tone portamento to a key of another sample plays that sample anew
  // (with IT's compatible Gxx only where no note sounds).
  bool PortamentoSwapsSample = false;
  // A sample offset beside a tone portamento plays the note anew from the
  // offset (FastTracker 2 ignores the offset).
  bool PortamentoOffsetPlaysNote = false;
  // A fine volume slide of the volume column moves the volume a note
  // starts at (once, also on a delayed row).
  bool FineSlideMovesNoteVolume = false;
  // A delayed note plays again in each repetition of a delayed row.
  bool NoteDelayRepeatsWithRow = false;
  // Qxy plays the channel's note again every y ticks, changing its volume
  // by x each time, until the note is cut. Scream Tracker counts the ticks
  // of Qxy rows since the note started; Impulse Tracker's count runs on
  // over rows and notes, a note beside Qxy starting it again, and does
  // not play again a sample that has ended. Scream Tracker's Q00 recalls
  // the last parameter of any effect of the channel.
  bool Retriggers = false;
  bool RetriggerCountRunsOn = false;
  bool EndedSampleNotRetriggered = false;
  bool RetriggerSharesMemory = false;
  // A note that starts at volume 0 is heard once a set volume, a volume
  // slide, a retrigger or its instrument raises it before the channel's
  // next note.
  bool RaisedSilentNotesSound = false;
  // A new note leaves the channel's last one to its instrument's new-note
  // action (cut, sound on, note off, fade) and its duplicate check; S7x
  // sets them.
  bool NewNoteActions = false;
};

// The rules a module plays by. Some modules of a family were meant for
// timing by the vertical blank: play takes that timing when play lasts at
// least VBlankFromSeconds with the other and is shorter with it.
struct TModuleRules {
  TPlayRules Rules;
  bool MayBeVBlank = false;
  int64_t VBlankFromSeconds = 0;
};

const TPlayRules& FamilyRules(TTrackerFamily family);
TModuleRules ModuleRules(const TXMModule& module);

// The rows, each defined in its family's file.
extern const TPlayRules kFastTracker2Rules;
// What every MOD tracker shares; ProTracker's timing comes on top of it for
// the modules it wrote. "M.K." modules come from many trackers, and what
// the module holds tells which.
extern const TPlayRules kModRules;
extern const TPlayRules kNoiseTrackerRules;
extern const TPlayRules kScreamTracker3Rules;
extern const TPlayRules kImpulseTrackerRules;
extern const TPlayRules kStartrekkerRules;
void RefineProTrackerRules(const TXMModule& module, TModuleRules& rules);
void RefineProTrackerPast64Rules(const TXMModule& module, TModuleRules& rules);
void RefineImpulseTrackerRules(const TXMModule& module, TModuleRules& rules);
