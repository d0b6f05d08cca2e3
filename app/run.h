// The program's one pass: options, checks, and one conversion.
#pragma once

#include <string>

// Runs on a command-line text (program token first); returns the exit
// status: 0 after a finished job, 1 after an error.
int RunTuvero(const std::string& commandLine);
