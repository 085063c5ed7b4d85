/*
 * Takes a picture of a window's client area and returns it as PNG or JPEG bytes, or wrapped as the
 * JSON answer to a DevTools screenshot command. GDI first draws the window into a 24-bit pixel
 * buffer, which then goes to the JPEG encoder or to the Windows Imaging Component for PNG.
 * Failures travel up as an empty optional and become an error answer only in the outermost
 * function. The GDI and COM objects are created and released within each call, so nothing is
 * shared between captures.
 */
#include "libcef/screenshot_capture.h"

#include <objbase.h>
#include <wincodec.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "include/cef_parser.h"
#include "libcef/jpeg_encoder.h"

namespace cef_standin {
namespace {

// Chromium's page handler: its default quality and its error answers.
constexpr int kDefaultScreenshotQuality = 80;
constexpr int kServerError = -32000;
constexpr int kInvalidParams = -32602;

// Holds one COM reference and releases it at the end of the scope. out() hands the bare slot to a
// creating call without releasing what it holds, so use it only while the pointer is empty.
// Copying is disabled because two owners would release the same reference twice.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_)
      p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread while it lives (CEF's UI thread is an STA).
class ScopedCom {
 public:
  ScopedCom() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ScopedCom() {
    // A successful CoInitializeEx, including S_FALSE for a thread already initialised, must be
    // balanced by one CoUninitialize. A failed call, such as on a thread in another apartment
    // mode, must not be.
    if (SUCCEEDED(result_))
      CoUninitialize();
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;

 private:
  const HRESULT result_;
};

// Bottom-up rows of 24-bit BGR pixels, each padded to 4 bytes, as GDI draws
// them.
struct Bitmap {
  int width = 0;
  int height = 0;
  UINT stride = 0;
  std::vector<BYTE> rows;  // top row first
};

std::optional<Bitmap> DrawWindow(HWND window) {
  RECT client = {};
  if (!IsWindow(window) || !GetClientRect(window, &client))
    return std::nullopt;
  Bitmap bitmap;
  bitmap.width = client.right - client.left;
  bitmap.height = client.bottom - client.top;
  // A minimised window can have an empty client area, and there is nothing to draw then.
  if (bitmap.width <= 0 || bitmap.height <= 0)
    return std::nullopt;
  // Rounds a row up to a multiple of four bytes, as GDI lays it out: a width of 5 needs 15 bytes,
  // 15 + 3 is 18, and clearing the low two bits gives 16.
  bitmap.stride = (static_cast<UINT>(bitmap.width) * 3 + 3) & ~3u;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = bitmap.width;
  // A negative height makes the first row in memory the top one, which is the order the encoders
  // are given.
  info.bmiHeader.biHeight = -bitmap.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP section =
      CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  bool drawn = false;
  if (dc && section && bits) {
    HGDIOBJ old = SelectObject(dc, section);
    // The window paints itself into the bitmap, so other windows covering it do not appear.
    // PW_CLIENTONLY matches the size taken from the client rectangle.
    drawn = PrintWindow(window, dc, PW_CLIENTONLY) != FALSE;
    // GDI may batch its drawing, so it has to be flushed before the pixels are read directly
    // through |bits|.
    GdiFlush();
    if (drawn) {
      const BYTE* first = static_cast<const BYTE*>(bits);
      // The pixels belong to the bitmap section and vanish when it is deleted below, hence the
      // copy.
      bitmap.rows.assign(first, first + static_cast<size_t>(bitmap.stride) *
                                            static_cast<size_t>(bitmap.height));
    }
    // The bitmap must be deselected before it is deleted, because GDI does not delete one that is
    // still selected into a device context.
    SelectObject(dc, old);
  }
  if (section)
    DeleteObject(section);
  if (dc)
    DeleteDC(dc);
  if (!drawn)
    return std::nullopt;
  return bitmap;
}

std::optional<std::string> EncodePng(const Bitmap& bitmap) {
  // Declared first so that it is destroyed last: the COM pointers below must be released before
  // COM is shut down for the thread.
  ScopedCom com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.out())))) {
    return std::nullopt;
  }
  ComPtr<IStream> stream;
  // TRUE makes the stream own its memory and free it on release, so the bytes are copied out
  // before the function returns.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())))
    return std::nullopt;
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                    encoder.out())) ||
      FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (FAILED(encoder->CreateNewFrame(frame.out(), options.out())))
    return std::nullopt;
  // SetPixelFormat writes back the format the encoder will really use. The comparison below
  // rejects a substitute, since the rows would then be read with the wrong layout.
  WICPixelFormatGUID pixel_format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->Initialize(options.get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(bitmap.width),
                            static_cast<UINT>(bitmap.height))) ||
      FAILED(frame->SetPixelFormat(&pixel_format)) ||
      !IsEqualGUID(pixel_format, GUID_WICPixelFormat24bppBGR)) {
    return std::nullopt;
  }
  // WritePixels takes a pointer to non-const data, so it gets a copy of the const bitmap's rows.
  std::vector<BYTE> pixels = bitmap.rows;
  // The order is fixed: pixels first, then the frame's commit, then the encoder's, which completes
  // the file in the stream.
  if (FAILED(frame->WritePixels(static_cast<UINT>(bitmap.height),
                                bitmap.stride,
                                static_cast<UINT>(pixels.size()),
                                pixels.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    return std::nullopt;
  }
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.get(), &memory)))
    return std::nullopt;
  // The length comes from the stream, because the memory block behind it may be larger than the
  // data written.
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
    return std::nullopt;
  const void* data = GlobalLock(memory);
  if (!data)
    return std::nullopt;
  std::string bytes(static_cast<const char*>(data),
                    static_cast<size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return bytes;
}

// Error details go into the same result_json field as a result, for example
// {"code":-32602,"message":"Invalid image format"}; |success| tells the two apart.
DevToolsAnswer Error(int code, const std::string& message) {
  DevToolsAnswer answer;
  answer.success = false;
  answer.result_json =
      nlohmann::json{{"code", code}, {"message", message}}.dump();
  return answer;
}

}  // namespace

std::optional<std::string> CaptureWindowImage(HWND window, ImageFormat format,
                                              int quality) {
  std::optional<Bitmap> bitmap = DrawWindow(window);
  if (!bitmap)
    return std::nullopt;
  if (format == ImageFormat::kJpeg) {
    // Only JPEG uses |quality|; PNG is lossless and ignores it.
    return EncodeJpeg(bitmap->rows.data(), bitmap->width, bitmap->height,
                      bitmap->stride, quality);
  }
  return EncodePng(*bitmap);
}

DevToolsAnswer CaptureScreenshotAnswer(HWND widget,
                                       CefRefPtr<CefDictionaryValue> params) {
  std::string format = "png";
  int quality = kDefaultScreenshotQuality;
  if (params && params->HasKey("format"))
    format = params->GetString("format").ToString();
  if (params && params->HasKey("quality"))
    quality = params->GetInt("quality");
  // A value out of range is replaced by the default, not clamped: 150 gives 80, not 100.
  if (quality < 0 || quality > 100)
    quality = kDefaultScreenshotQuality;
  ImageFormat image_format;
  if (format == "jpeg") {
    image_format = ImageFormat::kJpeg;
  } else if (format == "png") {
    image_format = ImageFormat::kPng;
  } else {
    // Chromium also writes "webp"; the Imaging Component has no encoder for
    // it, so the stand-in answers it as an unknown format.
    return Error(kInvalidParams, "Invalid image format");
  }
  std::optional<std::string> image =
      CaptureWindowImage(widget, image_format, quality);
  // An empty image counts as a failure too, so a successful answer always carries data.
  if (!image || image->empty())
    return Error(kServerError, "Unable to capture screenshot");
  DevToolsAnswer answer;
  // JSON text cannot hold raw image bytes, so they are sent in Base64.
  answer.result_json =
      nlohmann::json{
          {"data", CefBase64Encode(image->data(), image->size()).ToString()}}
          .dump();
  return answer;
}

}  // namespace cef_standin
