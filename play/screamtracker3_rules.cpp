#include "play/play_rules.h"

// Order entries of 254 name no pattern and are passed over; 255 ends the
// song. A break's row is written in two decimal digits, as in a MOD. One
// pattern loop serves all channels, a loop goes before a break on its row
// and a jump keeps a break's row. Moving to row 0 of a pattern or breaking
// sets the loop's first row back to row 0. The first pattern delay of a row
// other than SE0 holds; S00 plays the channel's last Sxy again. Q00
// recalls the channel's last effect parameter. A note that starts at
// volume 0 is heard once raised.
const TPlayRules kScreamTracker3Rules{.OrderEntries = 256,
                                      .MinTempo = 33,
                                      .EmptyPatternRows = 0,
                                      .LoopOverridesBreak = true,
                                      .FirstPatternDelayHolds = true,
                                      .ZeroPatternDelayIgnored = true,
                                      .EndMarkEndsSong = true,
                                      .SharedLoopMemory = true,
                                      .LoopEndMovesStart = true,
                                      .DelayedLoopSkipsRow = false,
                                      .BreakEndsLoops = true,
                                      .NewPatternResetsLoopRow = true,
                                      .JumpResetsBreakRow = false,
                                      .ScreamTrackerEffects = true,
                                      .Retriggers = true,
                                      .RetriggerSharesMemory = true,
                                      .RaisedSilentNotesSound = true};
