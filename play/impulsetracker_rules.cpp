#include "play/play_rules.h"

// Order entries of 254 name no pattern and are passed over; 255 ends the
// song. Cxx's row is a plain number; T0x and T1x slide the tempo. Each
// channel keeps its own pattern loop, a loop goes before a break on its
// row and a jump keeps a break's row. SD0 and SC0 act as SD1 and SC1;
// another instrument without a note plays at the channel's note.
const TPlayRules kImpulseTrackerRules{.OrderEntries = 256,
                                      .MinTempo = 31,
                                      .EmptyPatternRows = 0,
                                      .LoopOverridesBreak = true,
                                      .EndMarkEndsSong = true,
                                      .BreakRowIsNumber = true,
                                      .TempoSlides = true,
                                      .LoopEndMovesStart = true,
                                      .DelayedLoopSkipsRow = false,
                                      .JumpResetsBreakRow = false,
                                      .ZeroDelayWaitsOneTick = true,
                                      .ScreamTrackerEffects = true,
                                      .SampleChangeRetriggers = true};
