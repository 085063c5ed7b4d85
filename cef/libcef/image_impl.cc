// CefImage: always empty in the stand-in (no favicons are decoded).
#include "include/cef_image.h"

namespace {

class CefImageImpl : public CefImage {
 public:
  bool IsEmpty() override { return true; }
  bool IsSame(CefRefPtr<CefImage> that) override { return that.get() == this; }
  size_t GetWidth() override { return 0; }
  size_t GetHeight() override { return 0; }
  bool HasRepresentation(float /*scale_factor*/) override { return false; }

 private:
  IMPLEMENT_REFCOUNTING(CefImageImpl);
};

}  // namespace

// static
CefRefPtr<CefImage> CefImage::CreateImage() {
  return new CefImageImpl();
}
