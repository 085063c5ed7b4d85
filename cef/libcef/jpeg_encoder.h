// A baseline JPEG encoder with libjpeg's quality scaling (the standard
// tables, scaled as jpeg_set_quality does), which is what Chromium's
// gfx::JPEGCodec writes. The stand-in has its own because Wine's Imaging
// Component ignores the "ImageQuality" option: every quality gave the same
// bytes.
#ifndef CEF_LIBCEF_JPEG_ENCODER_H_
#define CEF_LIBCEF_JPEG_ENCODER_H_
#pragma once

#include <cstdint>
#include <string>

namespace cef_standin {

// |bgr|: |height| rows of |width| 3-byte blue-green-red pixels, |stride|
// bytes apart, top row first. |quality| 1..100 (outside: clamped).
std::string EncodeJpeg(const uint8_t* bgr, int width, int height,
                       size_t stride, int quality);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_JPEG_ENCODER_H_
