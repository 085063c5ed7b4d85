/*
 * Turns encoded image bytes into a format name, a size and a count of dark pixels. The bytes are
 * wrapped in a memory stream, WIC decodes the first frame, and a converter brings it to 24-bit
 * BGR, so that pixels are counted in the same way whatever the source format. A step that fails
 * leaves the result empty.
 */
#include "image_decode.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <vector>

namespace {

// Owns one COM reference and releases it on destruction. out() hands its address to calls that
// return a new reference, so it is for an empty holder only: an old pointer would be overwritten
// unreleased.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

std::optional<DecodedImage> DecodeImage(const std::string& bytes) {
  // Fails if the thread already has another apartment model; COM is usable then, and the
  // uninitialize below must be skipped to keep the calls balanced.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::optional<DecodedImage> result;
  {
    // These live in an inner scope so that they are released before CoUninitialize.
    Com<IWICImagingFactory> factory;
    Com<IStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICFormatConverter> converter;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    GUID container{};
    UINT width = 0, height = 0;
    // The order matters: each step uses a pointer that an earlier one filled, and && stops at the
    // first failure.
    if (stream.p &&
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.out()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   decoder.out())) &&
        SUCCEEDED(decoder->GetContainerFormat(&container)) && SUCCEEDED(decoder->GetFrame(0, frame.out())) &&
        SUCCEEDED(frame->GetSize(&width, &height)) && SUCCEEDED(factory->CreateFormatConverter(converter.out())) &&
        SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
      // Rows are packed without padding: a width of 10 gives 30 bytes, so the loop below can step
      // through the buffer by threes.
      const UINT stride = width * 3;
      std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
      if (SUCCEEDED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()))) {
        DecodedImage image;
        image.format = IsEqualGUID(container, GUID_ContainerFormatJpeg)  ? "jpeg"
                       : IsEqualGUID(container, GUID_ContainerFormatPng) ? "png"
                                                                         : "other";
        image.width = width;
        image.height = height;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
          // Dark means a channel average below 128: 100+120+150 = 370 counts, 128+128+128 = 384
          // does not.
          if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 3 * 128) ++image.dark_pixels;
        }
        result = image;
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}
