#pragma once
// TMemoryBMP: a picture that materials and UV maps refer to, 32-bit pixels in blue, green, red,
// alpha order, rows from the top. The scene list owns its pictures; loading and saving picture
// files lives with the formats.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMemoryBMP {
public:
    TMemoryBMP() = default;
    TMemoryBMP(int width, int height) { Resize(width, height); }

    void Resize(int width, int height) {
        width_ = width > 0 ? width : 0;
        height_ = height > 0 ? height : 0;
        pixels.assign(size_t(width_) * size_t(height_) * 4, 0);
        UpdateScale();
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t* Row(int y) { return pixels.data() + size_t(y) * size_t(width_) * 4; }
    const uint8_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width_) * 4; }

    // Texture coordinate range that maps onto the whole picture, with the derived extents and scales.
    void SetRange(float uMin, float vMin, float uMax, float vMax) {
        this->uMin = uMin, this->vMin = vMin, this->uMax = uMax, this->vMax = vMax;
        UpdateScale();
    }
    void UpdateScale() {
        uExtent = uMax - uMin == 0 ? 1.0f : uMax - uMin;
        vExtent = vMax - vMin == 0 ? 1.0f : vMax - vMin;
        uScale = float(width_ - 1) / uExtent;
        vScale = float(height_ - 1) / vExtent;
    }

    // Called by whoever drops its reference (a material node being freed, for example); the
    // owning scene decides what releasing means.
    void Release() {
        if (onRelease) onRelease(this);
    }

    std::vector<uint8_t> pixels; // width * height * 4
    bool cached = false;
    bool edited = false;
    bool deleted = false;
    bool excluded = false; // not saved with the document
    int number = -1;
    std::string exportName;
    std::string fileName;
    float uMin = 0, vMin = 0, uMax = 1, vMax = 1;
    float uExtent = 1, vExtent = 1, uScale = 0, vScale = 0;
    std::function<void(TMemoryBMP*)> onRelease;

private:
    int width_ = 0, height_ = 0;
};
