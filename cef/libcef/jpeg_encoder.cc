/*
 * Turns a BGR pixel buffer into a complete baseline JPEG held in a string. EncodeJpeg first writes
 * the headers with the scaled quantisation tables and the Huffman tables, then walks the image in
 * 8x8 blocks, left to right and top to bottom. Each block is converted to Y, Cb and Cr, and
 * BlockCoder transforms, quantises and codes it through BitWriter, which appends to the same
 * string. The tables sent in the headers also drive the coding, so both uses must change together.
 * DC predictions and a partly filled byte carry over between blocks, so block order matters.
 */
#include "libcef/jpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cef_standin {
namespace {

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps scan position to natural index: position 2 holds 8, which is row 1, column 0. The
// quantisation tables in the header and the coefficients in Code both go through it, so they stay
// in the same order.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Entry i is the number of codes of length i + 1. The sum must equal the number of values, here
// 12.
constexpr uint8_t kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1,
                                          1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1,
                                            1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The AC counts add up to 162. Each AC value packs a run of zeros in the high four bits and a
// category in the low four.
constexpr uint8_t kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3,
                                          5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06,
    0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08,
    0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
    0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4,
    0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4,
                                            7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41,
    0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91,
    0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7,
    0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4,
    0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct HuffmanTable {
  uint16_t code[256] = {};
  uint8_t length[256] = {};
};

// Assigns canonical codes: consecutive within a length, then shifted left by one for the next. For
// the luminance DC table, value 0 gets 00, values 1 to 5 get 010 to 110, and value 6 gets 1110. A
// decoder rebuilds the same codes from the counts and values alone.
HuffmanTable BuildTable(const uint8_t* bits, const uint8_t* values) {
  HuffmanTable table;
  uint16_t code = 0;
  size_t k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length - 1]; ++i, ++k) {
      table.code[values[k]] = code++;
      table.length[values[k]] = static_cast<uint8_t>(length);
    }
    code = static_cast<uint16_t>(code << 1);
  }
  return table;
}

// libjpeg's jpeg_quality_scaling with baseline limits.
void ScaleTable(const uint8_t* base, int quality, uint8_t* out) {
  // The lower bound also keeps the division below from dividing by zero.
  quality = std::clamp(quality, 1, 100);
  // A percentage: quality 50 gives 100 and leaves the table as it is, 25 gives 200, and 100 gives
  // 0, which makes every entry 1 after the clamp.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  // At quality 75 the scale is 50, so 16 becomes (800 + 50) / 100 = 8. The minimum of 1 matters
  // because Code divides by these entries; the maximum keeps them in one byte.
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
}

class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}
  // Sends the low |count| bits, highest first. A count of 0 writes nothing, which Code relies on
  // for category 0.
  void Write(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8)
        Flush();
    }
  }
  // Pads the last byte with ones.
  void Finish() {
    while (filled_ != 0)
      Write(1, 1);
  }

 private:
  void Flush() {
    out_->push_back(static_cast<char>(byte_));
    // A bare 0xFF in the coded data would read as the start of a marker.
    if (byte_ == 0xFF)
      out_->push_back('\0');  // byte stuffing
    byte_ = 0;
    filled_ = 0;
  }
  std::string* out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

void PutMarker(std::string& out, uint8_t marker, const std::vector<uint8_t>& body) {
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(marker));
  // The length field counts its own two bytes but not the marker, and goes out high byte first.
  const size_t length = body.size() + 2;
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length & 0xFF));
  out.append(body.begin(), body.end());
}

// |klass_id| has the table class in its high four bits (0 DC, 1 AC) and the table number in the
// low four. |values| must hold as many entries as |bits| adds up to.
void AppendHuffman(std::vector<uint8_t>& body, uint8_t klass_id,
                   const uint8_t* bits, const uint8_t* values) {
  body.push_back(klass_id);
  size_t count = 0;
  for (int i = 0; i < 16; ++i) {
    body.push_back(bits[i]);
    count += bits[i];
  }
  body.insert(body.end(), values, values + count);
}

// The category (bit count) of a coefficient and its bits as JPEG codes them.
int Category(int value) {
  int magnitude = value < 0 ? -value : value;
  int bits = 0;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// Negative values are offset so that their top bit is 0: in category 3, 5 is sent as 101 and -5 as
// -5 + 7 = 2, or 010.
uint32_t ValueBits(int value, int category) {
  return static_cast<uint32_t>(value < 0 ? value + (1 << category) - 1 : value);
}

class BlockCoder {
 public:
  BlockCoder() {
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < 8; ++x) {
        // These factors make the transform orthonormal, so the DC term is eight times the block's
        // mean: a flat block of 100 gives 800.
        const double c = u == 0 ? std::sqrt(0.125) : 0.5;
        cosines_[u][x] = c * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16);
      }
    }
  }

  // Transforms, quantises and writes one 8x8 block of level-shifted
  // samples; |previous_dc| carries the DC prediction.
  void Code(const double* samples, const uint8_t* quant, const HuffmanTable& dc,
            const HuffmanTable& ac, int* previous_dc, BitWriter* writer) const {
    // The 2D transform is split into a pass over rows and one over columns, 1024 multiplications
    // instead of 4096.
    double rows[64];
    for (int y = 0; y < 8; ++y) {
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int x = 0; x < 8; ++x)
          sum += cosines_[u][x] * samples[y * 8 + x];
        rows[y * 8 + u] = sum;
      }
    }
    int coefficients[64];
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          sum += cosines_[v][y] * rows[y * 8 + u];
        coefficients[v * 8 + u] = static_cast<int>(std::lround(sum / quant[v * 8 + u]));
      }
    }
    // Only the change from this component's previous block is coded. With eight-bit input it stays
    // within category 11, the last one in the DC tables.
    const int diff = coefficients[0] - *previous_dc;
    *previous_dc = coefficients[0];
    const int dc_category = Category(diff);
    writer->Write(dc.code[dc_category], dc.length[dc_category]);
    writer->Write(ValueBits(diff, dc_category), dc_category);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      // Eight-bit samples keep AC coefficients within 10 bits; rounding may
      // not step past them.
      const int value = std::clamp(coefficients[kZigzag[k]], -1023, 1023);
      if (value == 0) {
        ++run;
        continue;
      }
      // A symbol holds a run of at most 15, so each 0xF0 stands for 16 zeros. With 20 zeros before
      // a 5, one 0xF0 goes out, then symbol 0x43.
      while (run > 15) {
        writer->Write(ac.code[0xF0], ac.length[0xF0]);
        run -= 16;
      }
      const int category = Category(value);
      const int symbol = (run << 4) | category;
      writer->Write(ac.code[symbol], ac.length[symbol]);
      writer->Write(ValueBits(value, category), category);
      run = 0;
    }
    // Trailing zeros collapse into one end-of-block code. It is left out when the last coefficient
    // is nonzero, as the block is then already full.
    if (run > 0)
      writer->Write(ac.code[0x00], ac.length[0x00]);
  }

 private:
  double cosines_[8][8];
};

}  // namespace

// Expects three bytes per pixel, with |stride| bytes from one row to the next and the top row
// first. Returns an empty string for a null buffer or a size outside 1 to 65535, the limit of the
// 16-bit header fields.
std::string EncodeJpeg(const uint8_t* bgr, int width, int height,
                       size_t stride, int quality) {
  if (!bgr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
    return std::string();
  uint8_t quant[2][64];
  ScaleTable(kLuminanceQuant, quality, quant[0]);
  ScaleTable(kChrominanceQuant, quality, quant[1]);

  std::string out = {static_cast<char>(0xFF), static_cast<char>(0xD8)};
  PutMarker(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  for (uint8_t t = 0; t < 2; ++t) {
    std::vector<uint8_t> body = {t};
    for (int k = 0; k < 64; ++k)
      body.push_back(quant[t][kZigzag[k]]);
    PutMarker(out, 0xDB, body);
  }
  const uint8_t w_hi = static_cast<uint8_t>(width >> 8), w_lo = static_cast<uint8_t>(width);
  const uint8_t h_hi = static_cast<uint8_t>(height >> 8), h_lo = static_cast<uint8_t>(height);
  // Three components, no subsampling: Y with table 0, Cb and Cr with 1.
  PutMarker(out, 0xC0, {8, h_hi, h_lo, w_hi, w_lo, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
  std::vector<uint8_t> tables;
  AppendHuffman(tables, 0x00, kDcLuminanceBits, kDcValues);
  AppendHuffman(tables, 0x10, kAcLuminanceBits, kAcLuminanceValues);
  AppendHuffman(tables, 0x01, kDcChrominanceBits, kDcValues);
  AppendHuffman(tables, 0x11, kAcChrominanceBits, kAcChrominanceValues);
  PutMarker(out, 0xC4, tables);
  // One scan covers all three components and coefficients 0 to 63. Coded data must follow this
  // segment directly.
  PutMarker(out, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

  const HuffmanTable dc[2] = {BuildTable(kDcLuminanceBits, kDcValues),
                              BuildTable(kDcChrominanceBits, kDcValues)};
  const HuffmanTable ac[2] = {BuildTable(kAcLuminanceBits, kAcLuminanceValues),
                              BuildTable(kAcChrominanceBits, kAcChrominanceValues)};
  // Built once and shared by all calls; Code is const and keeps its changing state in the caller's
  // arguments.
  static const BlockCoder coder;
  BitWriter writer(&out);
  int previous_dc[3] = {0, 0, 0};
  double blocks[3][64];
  // Partial blocks count as whole ones: a width of 17 takes three blocks per row.
  for (int by = 0; by < height; by += 8) {
    for (int bx = 0; bx < width; bx += 8) {
      for (int y = 0; y < 8; ++y) {
        // Edge blocks repeat the last row and column.
        const uint8_t* row = bgr + static_cast<size_t>(std::min(by + y, height - 1)) * stride;
        for (int x = 0; x < 8; ++x) {
          const uint8_t* p = row + static_cast<size_t>(std::min(bx + x, width - 1)) * 3;
          const double b = p[0], g = p[1], r = p[2];
          blocks[0][y * 8 + x] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
          // Chroma is already centred on zero, so only Y needs the shift by 128.
          blocks[1][y * 8 + x] = -0.168736 * r - 0.331264 * g + 0.5 * b;
          blocks[2][y * 8 + x] = 0.5 * r - 0.418688 * g - 0.081312 * b;
        }
      }
      // The order Y, Cb, Cr must match the scan header, and each component keeps its own DC
      // prediction.
      for (int c = 0; c < 3; ++c) {
        const int t = c == 0 ? 0 : 1;
        coder.Code(blocks[c], quant[t], dc[t], ac[t], &previous_dc[c], &writer);
      }
    }
  }
  // Flushes the last partial byte; without it those bits would be missing before the end marker.
  writer.Finish();
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(0xD9));
  return out;
}

}  // namespace cef_standin
