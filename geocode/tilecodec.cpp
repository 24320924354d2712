// Tile compression: DEFLATE through ISA-L (zlib framing, as TIFF's DEFLATE
// tiles are), ZSTD through libzstd (one frame a tile), or the raw bytes.
#include "tilecodec.h"

#include <isa-l/igzip_lib.h>
#include <zstd.h>

#include <cstring>

#include "progrun.h"

namespace geocode {

struct TileEncoder::Zstd {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ~Zstd() { ZSTD_freeCCtx(ctx); }
};

TileCodec tileCodec(const std::string& name) {
  if (name == "DEFLATE") return TileCodec::kDeflate;
  if (name == "ZSTD") return TileCodec::kZstd;
  if (name == "NONE") return TileCodec::kNone;
  sig::fail("ERROR - Compress value %s is not DEFLATE, ZSTD or NONE!\n", name.c_str());
}

TileEncoder::TileEncoder(TileCodec codec) : codec_(codec) {
  if (codec_ == TileCodec::kDeflate) work_.resize(ISAL_DEF_LVL1_DEFAULT);
  if (codec_ == TileCodec::kZstd) {
    zstd_ = std::make_unique<Zstd>();
    if (zstd_->ctx == nullptr) sig::fail("ERROR - no memory for the ZSTD encoder!\n");
  }
}

TileEncoder::~TileEncoder() = default;

void TileEncoder::encode(const float* tile, size_t count, std::vector<uint8_t>& out) {
  const size_t bytes = count * sizeof(float);
  switch (codec_) {
    case TileCodec::kNone:
      out.resize(bytes);
      std::memcpy(out.data(), tile, bytes);
      return;
    case TileCodec::kDeflate: {
      // Room for stored blocks (5 bytes each 64 KiB) and the zlib framing,
      // which the encoder falls back to when the data does not compress.
      out.resize(bytes + bytes / 1024 + 1024);
      isal_zstream s;
      isal_deflate_stateless_init(&s);
      s.level = 1;
      s.level_buf = work_.data();
      s.level_buf_size = static_cast<uint32_t>(work_.size());
      s.gzip_flag = IGZIP_ZLIB;
      s.next_in = reinterpret_cast<uint8_t*>(const_cast<float*>(tile));
      s.avail_in = static_cast<uint32_t>(bytes);
      s.next_out = out.data();
      s.avail_out = static_cast<uint32_t>(out.size());
      s.end_of_stream = 1;
      s.flush = NO_FLUSH;
      const int rc = isal_deflate_stateless(&s);
      if (rc != COMP_OK) sig::fail("ERROR - DEFLATE of a GeoTIFF tile failed (ISA-L code %d)!\n", rc);
      out.resize(s.total_out);
      return;
    }
    case TileCodec::kZstd: {
      out.resize(ZSTD_compressBound(bytes));
      const size_t n = ZSTD_compressCCtx(zstd_->ctx, out.data(), out.size(), tile, bytes, 1);
      if (ZSTD_isError(n)) sig::fail("ERROR - ZSTD of a GeoTIFF tile failed (%s)!\n", ZSTD_getErrorName(n));
      out.resize(n);
      return;
    }
  }
}

}  // namespace geocode
