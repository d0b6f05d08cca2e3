// Fixed loops for known instruments whose stored loop plays wrongly.
#pragma once

#include <string>

#include "dmi/dmi_header.h"

class TSample;

// Applies the correction for this name and header, if one matches. The header
// is the one as read, before any cut of its length.
void ApplyLoopCorrection(TSample& sample, const std::string& name, const TDMIHeader& header);
