#pragma once
#include <string>

// The whole in-memory log, its parts joined in order.
std::string KxTestLogText();
