/*
 * Decodes in-memory PNG bytes into one 8-bit grey level per pixel with libpng's simplified reader,
 * and notes whether the file was stored as plain grey; ok stays false when libpng fails.
 */
#include "pngread.h"

#include <png.h>

#include <cstring>

DecodedPng decodePng(const std::string& bytes) {
  DecodedPng out;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return out;
  out.grey8 = img.format == PNG_FORMAT_GRAY;
  img.format = PNG_FORMAT_GRAY;
  out.width = img.width;
  out.height = img.height;
  out.pixels.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return out;
  }
  out.ok = true;
  return out;
}
