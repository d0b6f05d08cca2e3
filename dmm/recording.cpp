// STUB: to be replaced by the note recording.
#include "dmm/recording.h"
int32_t RecordPattern(TXMModule&, const TDMMNotes&, int32_t, int32_t, TRunSettings&, TMisalignedNotes&) { return 0; }
