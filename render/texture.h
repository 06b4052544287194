#pragma once
// Pictures as OpenGL textures. A picture (TMemoryBMP: blue, green, red, alpha, rows from the top)
// is scaled to power-of-two sides within the renderer's texture size limit and uploaded top row
// first, so that texture t = 0 is the picture's top edge. Faces send t = 1 - v, so v grows upwards
// through the picture: v = 1 shows its top row, v = 0 its bottom row.
//
// Creating a texture first asks the proxy target whether the implementation can hold the image;
// when it cannot, or GL reports any error on the way, the texture name is deleted again, so a
// refused picture leaves nothing behind. All functions need the renderer's context current.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/glbinding.h"

class TMemoryBMP;

// The texture size limit a renderer starts with.
inline constexpr int kDefaultTextureSizeLimit = 512;

// The side a picture side of `size` pixels gets: the smallest power of two not below it, but not
// above the largest power of two within the limit (and at least 1).
int TextureSide(int size, int limit);

// Scales 4-byte pixels (rows from the top) to the new size, rows from the top as well.
// Enlarging picks the nearest pixel; shrinking averages the pixels each new pixel covers.
std::vector<uint8_t> ScalePixels(const uint8_t* pixels, int width, int height, int newWidth, int newHeight);

// A new texture of width x height BGRA pixels (first row at t = 0), wrapped with repeat, filtered
// linearly and modulating the lit colour. 0 with "ConvertTexture: <GL error>" when the proxy
// refuses the size or GL reports an error; the name is deleted then.
GLuint ConvertTexture(int width, int height, const uint8_t* bgra, std::string* error = nullptr);
// Replaces the whole image of an existing texture of that size and sets its parameters; false
// with "UpdateTexture: <GL error>" on a GL error. Leaves the texture bound.
bool UpdateTexture(GLuint texture, int width, int height, const uint8_t* bgra, std::string* error = nullptr);
// The renderer's white texture: 2 x 2 pixels, three opaque white and one transparent black.
GLuint MakeWhiteTexture(std::string* error = nullptr);

// The textures of the pictures a renderer draws, one per picture. A picture is converted on first
// use and again when its size or pixels change; one that cannot be made is remembered as refused
// until it changes, so it is not retried on every draw.
class TTextureCache {
public:
    explicit TTextureCache(int sizeLimit = kDefaultTextureSizeLimit) : limit_(sizeLimit) {}
    // Deletes the textures; the context they were made in must be current.
    ~TTextureCache();
    TTextureCache(const TTextureCache&) = delete;
    TTextureCache& operator=(const TTextureCache&) = delete;

    // The texture of the picture, converted when needed; 0 for an empty picture or one that
    // cannot be made (the reason in error).
    GLuint Texture(const TMemoryBMP& picture, std::string* error = nullptr);
    // A new limit drops every texture made under the old one.
    void SetSizeLimit(int limit);
    int SizeLimit() const { return limit_; }
    // Deletes the texture of one picture (a picture being freed), or of all.
    void Forget(const TMemoryBMP* picture);
    void Clear();
    // Forgets every texture without deleting it (the context is gone).
    void Abandon() { entries_.clear(); }
    // Textures held, and conversions made so far.
    int Count() const;
    int Conversions() const { return conversions_; }

private:
    struct TEntry {
        GLuint texture = 0;
        int width = 0, height = 0;
        uint64_t digest = 0;
    };
    std::map<const TMemoryBMP*, TEntry> entries_;
    int limit_;
    int conversions_ = 0;
};
