/*
 * Joins the build's version and date, both string literals, at compile time.
 */
#include "base/version.h"

const char* const kVersionText = "tuvero v" TUVERO_VERSION " [" TUVERO_RELEASE_DATE "] by ";
