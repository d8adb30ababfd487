#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A PNG file read into 8-bit RGBA rows from the top; false (and nothing kept) when it cannot be.
bool KxTestReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba);
