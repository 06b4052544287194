/*
 * Encodes RGBA pixels to PNG in memory through libpng's simplified interface, then writes the
 * bytes to a temporary file beside the target, syncs it and renames it over the target. Reading
 * decodes any PNG to tightly packed 8-bit RGBA. Write errors come back as "PNG <path>: <reason>"
 * through an optional string.
 */
#include "render/png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

namespace {

// Returns false so callers can fail in one statement; a null error pointer drops the message.
bool Fail(std::string* error, const std::string& path, const std::string& why) {
    if (error) *error = "PNG " + path + ": " + why;
    return false;
}

// Encodes into memory through libpng's simplified interface, which keeps libpng's longjmp error
// handling inside libpng: no jump ever crosses our frames.
bool Encode(int width, int height, const uint8_t* rgba, std::vector<uint8_t>& out, std::string& why) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    // The second call fills the measured buffer; the final resize keeps only what libpng reports
    // written.
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    out.resize(size);
    return true;
}

} // namespace

bool WritePNG(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error) {
    if (width <= 0 || height <= 0 || !rgba) return Fail(error, path, "empty picture");
    std::vector<uint8_t> bytes;
    std::string why;
    if (!Encode(width, height, rgba, bytes, why)) return Fail(error, path, why);

    // mkstemp turns the six X's into a unique name in the target's own directory, so the rename
    // stays on one filesystem.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return Fail(error, path, std::strerror(errno));
    int err = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    size_t done = 0;
    // Short writes continue from where they stopped, EINTR retries, and the first other errno ends
    // the loop.
    while (!err && done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w >= 0)
            done += size_t(w);
        else if (errno != EINTR)
            err = errno;
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    // A close failure is kept only when nothing failed before, so the first errno is what gets
    // reported.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return Fail(error, path, std::strerror(err));
    }
    return true;
}

std::vector<uint8_t> ReadPNG(const std::string& path, int* width, int* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // On failure the width and height outputs are left untouched.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    // The format is set before sizing, so the buffer holds width x height x 4 bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *width = int(image.width);
    *height = int(image.height);
    return pixels;
}
