#pragma once
#include <string>
#include <vector>

// The process's command line as a Windows program receives it: the arguments (UTF-8) joined by one
// space, each quoted the way the Windows argument parser reads it back.
std::string KxOwJoinCommandLine(const std::vector<std::string>& arguments);
// The arguments of this process from /proc/self/cmdline; empty when it cannot be read.
std::vector<std::string> KxOwReadProcessArguments();
// The text with the user name and password of each URL ("scheme://user:pass@host") replaced by
// "***"; everything else as it was.
std::string KxOwMaskUrlCredentials(const std::string& text);
