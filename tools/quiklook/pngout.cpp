// 8-bit greyscale PNG output through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "progrun.h"
#include "quiklook.h"

namespace quiklook {

namespace {

// Carries the output stream for onWrite and the error text for onError; libpng hands each callback
// the same sink pointer.
struct PngSink {
  FILE* fp = nullptr;
  char message[200] = "";
};

// Copies libpng's message into the sink, cut to fit its 200 bytes, then jumps back to encode's
// setjmp, which frees the structs and returns false; a null message becomes "libpng error".
void onError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "libpng error");
  std::longjmp(png_jmpbuf(png), 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // A short fwrite is raised as a libpng error, so a full disk ends in encode's setjmp branch with
  // "write failed" as the message.
  if (std::fwrite(data, 1, n, sink->fp) != n) png_error(png, "write failed");
}

void onFlush(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in this
// frame, and png / info are not changed after setjmp.
bool encode(PngSink* sink, png_uint_32 width, png_uint_32 height, png_bytepp rows, const char* description) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, onError, onWarning);
  if (!png) {
    std::snprintf(sink->message, sizeof sink->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->message, sizeof sink->message, "libpng could not start");
    return false;
  }
  // Reached a second time only through onError's longjmp; the early "could not start" cases fill
  // the message themselves because no longjmp target exists yet.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, onWrite, onFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_text text[2];
  std::memset(text, 0, sizeof text);
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<png_charp>("Software");
  text[0].text = const_cast<png_charp>("quiklook (TAMRE suite)");
  text[1].compression = PNG_TEXT_COMPRESSION_NONE;
  text[1].key = const_cast<png_charp>("Description");
  text[1].text = const_cast<png_charp>(description);
  png_set_text(png, info, text, 2);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string writePng(FILE* fp, int64_t width, int64_t height, const std::vector<uint8_t>& pixels,
                     const std::string& description) {
  // The pixel buffer must hold exactly width x height bytes, one grey level per pixel: a 3 x 2
  // image needs 6 bytes, and anything else is refused before libpng is started.
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
      static_cast<int64_t>(pixels.size()) != width * height)
    return "bad PNG size";
  // Row pointers index into the caller's buffer; libpng only reads through them when it writes the
  // image, so the const_cast leaves the pixels unchanged.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int64_t y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels.data() + y * width);

  PngSink sink;
  sink.fp = fp;
  if (!encode(&sink, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rows.data(),
              description.c_str()))
    return sink.message;
  return "";
}

}  // namespace quiklook
