#include "play/play_rules.h"

// A pattern of 0 rows is read as 64 empty rows.
const TPlayRules kFastTracker2Rules{
    .OrderEntries = 256, .MinTempo = 32, .EmptyPatternRows = 64, .LoopRowCarriesOn = true};
