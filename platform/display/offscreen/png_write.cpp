// PNG output for the offscreen screen's captures: 8-bit RGB, no alpha.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "display/offscreen/offscreen.h"
#include "kernel/platform_internal.h"

namespace offscreen {

namespace {

// libpng's default handlers print to standard error; the caller says it.
void OnPngError(png_structp png, png_const_charp message) {
    if (auto* why = (std::string*)png_get_error_ptr(png)) *why = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const char* path, int width, int height, const uint32_t* xrgb, std::string* why) {
    // Only a regular file is written, and the open never waits: a FIFO
    // named as the capture would hold the run's end until a reader came.
    int fd = platform::OpenRegularFile(path, O_WRONLY | O_CREAT, 0666, why);
    if (fd < 0) return false;
    FILE* f = ftruncate(fd, 0) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        *why = strerror(errno);
        close(fd);
        return false;
    }
    std::string pngWhy;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngWhy, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row((size_t)width * 3);
    bool ok = false;
    errno = 0;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t* src = xrgb + (size_t)y * width;
            for (int x = 0; x < width; ++x) {
                row[x * 3 + 0] = (png_byte)(src[x] >> 16);
                row[x * 3 + 1] = (png_byte)(src[x] >> 8);
                row[x * 3 + 2] = (png_byte)src[x];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // A failed write leaves its cause in errno (a full disk); libpng's own
    // words otherwise.
    if (!ok) *why = errno ? strerror(errno) : !pngWhy.empty() ? pngWhy : "out of memory";
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (fclose(f) != 0 && ok) {
        *why = strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace offscreen
