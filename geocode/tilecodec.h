// The codecs of geocode's GeoTIFF tiles, run by geocode itself so that the
// tiles of a strip are compressed on all cores at the speed of the fastest
// DEFLATE encoder available (Intel's ISA-L, several times libdeflate's level
// 1 on float speckle, at the same size). Each tile comes out as the bytes a
// TIFF reader expects under the file's Compression tag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace geocode {

enum class TileCodec { kNone, kDeflate, kZstd };

// DEFLATE, ZSTD or NONE; throws (sig::FatalError) on any other name.
TileCodec tileCodec(const std::string& name);

// Compresses whole tiles; one encoder per thread (it owns its work space).
class TileEncoder {
 public:
  explicit TileEncoder(TileCodec codec);
  ~TileEncoder();
  TileEncoder(const TileEncoder&) = delete;
  TileEncoder& operator=(const TileEncoder&) = delete;

  // The tile's bytes (native byte order) compressed into out, which is
  // resized to the compressed length. Throws when the codec fails.
  void encode(const float* tile, size_t count, std::vector<uint8_t>& out);

 private:
  TileCodec codec_;
  std::vector<uint8_t> work_;  // ISA-L's level buffer
  struct Zstd;
  std::unique_ptr<Zstd> zstd_;
};

}  // namespace geocode
