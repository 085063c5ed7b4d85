// Decodes an encoded image (JPEG, PNG, ...) with the Windows Imaging Component, as a viewer would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DecodedImage {
  std::string format;  // "jpeg", "png" or "other"
  uint32_t width = 0;
  uint32_t height = 0;
  // Pixels darker than mid-grey: the painted text of a page.
  uint64_t dark_pixels = 0;
};

// None when the bytes are no image WIC can read.
std::optional<DecodedImage> DecodeImage(const std::string& bytes);
