#pragma once
// Writing rendered pictures as PNG files.

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height RGBA pixels (top row first, 4 bytes per pixel, rows tightly packed) as an
// 8-bit RGBA PNG. The picture goes to a temporary file next to the target, which is renamed over
// the target only when complete, so a failed write never leaves a truncated picture behind.
bool WritePNG(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error = nullptr);

// Reads a PNG file as 8-bit RGBA, top row first, whatever its own format; empty on failure.
std::vector<uint8_t> ReadPNG(const std::string& path, int* width, int* height);
