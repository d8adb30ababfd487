#pragma once
#include <string>
#include <vector>

// The in-memory log as the tests see it: each part as ForEachLogPart gives it, or all joined.
std::vector<std::string> KxTestLogParts();
std::string KxTestLogText();
