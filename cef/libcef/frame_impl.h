// A browser's main frame (the stand-in models no sub-frames).
#ifndef CEF_LIBCEF_FRAME_IMPL_H_
#define CEF_LIBCEF_FRAME_IMPL_H_

#include <mutex>
#include <string>

#include "include/cef_frame.h"
#include "include/cef_v8.h"

namespace cef_standin {

class BrowserImpl;

class CefFrameImpl : public CefFrame {
 public:
  CefFrameImpl(CefRefPtr<BrowserImpl> browser, const std::string& identifier);

  // UI thread: a navigation committed |url| with this document.
  void Commit(const std::string& url, const std::string& document);
  // UI thread, at OnBeforeClose: drops the reference to the browser.
  void Detach();
  std::string url();

  // CefFrame methods:
  bool IsValid() override;
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void PasteAndMatchStyle() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  void GetText(CefRefPtr<CefStringVisitor> visitor) override;
  void LoadRequest(CefRefPtr<CefRequest> request) override;
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override { return identifier_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {}
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  CefRefPtr<BrowserImpl> Browser();

  const std::string identifier_;
  std::mutex mutex_;
  CefRefPtr<BrowserImpl> browser_;  // Guarded by |mutex_|; null once closed.
  std::string url_;                 // Guarded by |mutex_|.
  std::string document_;            // Guarded by |mutex_|.

  IMPLEMENT_REFCOUNTING(CefFrameImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_FRAME_IMPL_H_
