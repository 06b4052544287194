/*
 * Turns BGRA pictures into OpenGL 2D textures and keeps one texture per picture address.
 * TTextureCache::Texture fingerprints the pixels, sizes the texture with TextureSide and resamples
 * with ScalePixels. It then either refills the old texture through UpdateTexture or builds a new
 * one through ConvertTexture, which allocates storage and calls UpdateTexture for the upload and
 * parameters. GL errors are read through TakeGLError and turned into "operation: text" messages by
 * Fail. Every GL call acts on the current context, and binding 0 afterwards leaves GL_TEXTURE_2D
 * unbound for later code, except after UpdateTexture called on its own.
 */
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/picture.h"

namespace {

// Writes the message only when the caller gave somewhere to put it, and returns false so callers
// can return its result directly.
bool Fail(std::string_view operation, GLenum code, std::string* error) {
    if (error) *error = std::string(operation) + ": " + GLErrorText(code);
    return false;
}

// A cheap fingerprint of the pixels, to notice a picture edited in place.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
    // Mixes the bytes eight at a time into a 64-bit value (XOR, multiply, then fold the high bits
    // down), then one at a time for the 0 to 7 left over; memcpy reads each word whatever its
    // alignment. Equal buffers give equal values, while different buffers only very probably
    // differ.
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

} // namespace

// cap ends as the largest power of two not above limit, or 1 when limit is below 2; with limit
// 512, size 300 and size 600 both give 512, 200 gives 256 and 0 gives 1.
int TextureSide(int size, int limit) {
    int cap = 1;
    while (cap <= limit / 2) cap *= 2;
    int side = 1;
    while (side < size && side < cap) side *= 2;
    return side;
}

// Leaves the buffer zero-filled when the source is empty. Each channel is averaged on its own and
// rounded to nearest by adding n / 2 before dividing.
std::vector<uint8_t> ScalePixels(const uint8_t* pixels, int width, int height, int newWidth, int newHeight) {
    std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * 4);
    if (width <= 0 || height <= 0) return out;
    // The source span [lo, hi) a new pixel covers along one axis.
    auto span = [](int i, int from, int to) {
        // Example 8 to 3 columns: new pixel 1 covers 2.67 to 5.33, so it takes columns 2 to 5;
        // edge columns shared by two new pixels count in both averages.
        const double lo = double(i) * from / to, hi = double(i + 1) * from / to;
        // A new pixel no wider than one source pixel (enlarging or equal size) takes the single
        // source pixel under its centre, clamped to the last one; 3 to 8 columns gives column 0
        // for new pixel 0 (centre 0.19).
        if (hi - lo <= 1) {
            const int c = std::min(int((lo + hi) / 2), from - 1);
            return std::pair{c, c + 1};
        }
        return std::pair{int(lo), std::min(int(std::ceil(hi)), from)};
    };
    for (int y = 0; y < newHeight; ++y) {
        const auto [y0, y1] = span(y, height, newHeight);
        uint8_t* row = out.data() + size_t(y) * size_t(newWidth) * 4;
        for (int x = 0; x < newWidth; ++x) {
            const auto [x0, x1] = span(x, width, newWidth);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int k = 0; k < 4; ++k) sum[k] += pixels[(size_t(sy) * size_t(width) + size_t(sx)) * 4 + size_t(k)];
            // n is at least 1, since every span holds at least one source pixel.
            const uint32_t n = uint32_t((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = uint8_t((sum[k] + n / 2) / n);
        }
    }
    return out;
}

GLuint ConvertTexture(int width, int height, const uint8_t* bgra, std::string* error) {
    TakeGLError(); // errors left pending by others are not the texture's
    if (width < 1 || height < 1) {
        Fail("ConvertTexture", GL_INVALID_VALUE, error);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // GL reads the rows with no padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The proxy call allocates nothing; a width of 0 read back means the implementation would
    // refuse this size and format.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    GLenum code = TakeGLError();
    if (proxyWidth < 1 || code != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
        // A refusal with no GL error is still reported, as GL_INVALID_VALUE.
        Fail("ConvertTexture", code != GL_NO_ERROR ? code : GL_INVALID_VALUE, error);
        return 0;
    }
    // Allocates storage without data; the pixels arrive through UpdateTexture, which writes its
    // own message when it fails, so only an allocation error is written here.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    code = TakeGLError();
    if (code != GL_NO_ERROR || !UpdateTexture(name, width, height, bgra, error)) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
        if (code != GL_NO_ERROR) Fail("ConvertTexture", code, error);
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

bool UpdateTexture(GLuint texture, int width, int height, const uint8_t* bgra, std::string* error) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    // The error is taken straight after the upload, so the result reflects the upload alone.
    const GLenum code = TakeGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL_MODULATE multiplies each texel by the incoming lit colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (code != GL_NO_ERROR) return Fail("UpdateTexture", code, error);
    return true;
}

GLuint MakeWhiteTexture(std::string* error) {
    // Blue, green, red, alpha.
    static constexpr uint8_t kPixels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 0,   0,   0,   0};
    // Goes through ConvertTexture like any picture, so it gets the same wrap, filter and modulate
    // settings.
    return ConvertTexture(2, 2, kPixels, error);
}

TTextureCache::~TTextureCache() { Clear(); }

// The key is the picture's address, so a different object with the same pixels gets its own
// texture. A failed conversion still stores width, height and digest with texture 0, so later
// calls on the unchanged picture return 0 at once.
GLuint TTextureCache::Texture(const TMemoryBMP& picture, std::string* error) {
    const int width = picture.Width(), height = picture.Height();
    // A picture with a non-positive side or fewer than width x height x 4 bytes returns 0 and
    // leaves the cache untouched.
    if (width <= 0 || height <= 0 || picture.pixels.size() < size_t(width) * size_t(height) * 4) return 0;
    const uint64_t digest = Digest(picture.pixels);
    auto [it, added] = entries_.try_emplace(&picture);
    TEntry& entry = it->second;
    // A newly added entry always goes on to conversion.
    if (!added && entry.width == width && entry.height == height && entry.digest == digest) return entry.texture;
    // w and h can stay equal while the picture size changes: 300 and 400 wide both give 512 under
    // limit 512, which lets the texture be refilled in place.
    const int w = TextureSide(width, limit_), h = TextureSide(height, limit_);
    const std::vector<uint8_t> scaled = ScalePixels(picture.pixels.data(), width, height, w, h);
    // Counts every rebuild attempt, successful or not.
    ++conversions_;
    if (entry.texture) {
        // Same texture size: the image is replaced in place.
        GLint oldW = 0, oldH = 0;
        glBindTexture(GL_TEXTURE_2D, entry.texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &oldW);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &oldH);
        // The GL size is read back from the texture itself; a mismatch or a failed refill deletes
        // it and falls through to a new ConvertTexture.
        const bool replaced = oldW == w && oldH == h && UpdateTexture(entry.texture, w, h, scaled.data(), error);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!replaced) {
            glDeleteTextures(1, &entry.texture);
            entry.texture = 0;
        }
    }
    if (!entry.texture) entry.texture = ConvertTexture(w, h, scaled.data(), error);
    entry.width = width;
    entry.height = height;
    entry.digest = digest;
    return entry.texture;
}

void TTextureCache::SetSizeLimit(int limit) {
    // An unchanged limit keeps every texture.
    if (limit == limit_) return;
    limit_ = limit;
    Clear();
}

void TTextureCache::Forget(const TMemoryBMP* picture) {
    const auto it = entries_.find(picture);
    if (it == entries_.end()) return;
    if (it->second.texture) glDeleteTextures(1, &it->second.texture);
    entries_.erase(it);
}

void TTextureCache::Clear() {
    for (auto& [picture, entry] : entries_)
        if (entry.texture) glDeleteTextures(1, &entry.texture);
    entries_.clear();
}

int TTextureCache::Count() const {
    // Refused pictures keep an entry with texture 0 and are not counted.
    return int(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.texture != 0; }));
}
