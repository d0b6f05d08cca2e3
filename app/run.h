// The program's one pass: options, checks, and one conversion.
#pragma once

#include <string>
#include <vector>

// Runs on the arguments after the program's name; returns the exit status:
// 0 after a finished job, 1 after an error.
int RunTuvero(const std::vector<std::string>& arguments);
