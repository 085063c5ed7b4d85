// Browsers, frames, requests and callbacks as CEF hands them to the control, with what the tests set and
// what the control did to them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_permission_handler.h"
#include "include/cef_request.h"
#include "stub_cef.h"

namespace notifications_test {

class FakeBrowser;

// Stands in for a page frame without loading anything. LoadURL just records the address, so GetURL
// keeps returning what the constructor or SetURL gave it; a test that wants a navigation calls the
// control's handlers itself.
class FakeFrame : public StubFrame {
 public:
  FakeFrame(bool is_main, std::wstring url) : is_main_(is_main), url_(std::move(url)) {}
  void SetURL(const std::wstring& url) { url_ = url; }
  // Returns a reference to the live list, in call order, so it grows with later loads and is valid
  // only while the frame lives.
  const std::vector<std::wstring>& loaded() const { return loaded_; }

  // CefFrame methods:
  void LoadURL(const CefString& url) override { loaded_.push_back(url.ToWString()); }
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return is_main_; }
  // The identifier depends on the frame's role alone: the main frames of two fake browsers both
  // answer "main", so it cannot tell browsers apart.
  CefString GetIdentifier() override { return is_main_ ? "main" : "sub"; }
  CefString GetURL() override { return url_; }

 private:
  const bool is_main_;
  std::wstring url_;
  std::vector<std::wstring> loaded_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// A host whose methods do nothing or return fixed values, apart from the window handle and the
// zoom level, which carry state.
class FakeHost : public CefBrowserHost {
 public:
  // The window is borrowed: the host never destroys it, and it may be null, as for the popups in
  // the tests.
  explicit FakeHost(HWND window) : window_(window) {}
  // UI thread only, as the control reads it.
  void SetZoom(double level) { zoom_level_ = level; }
  // Counts reads since the host was built and is never reset, so a test can prove that nobody
  // asked for the level.
  int zoom_reads() const { return zoom_reads_; }

  // CefBrowserHost methods:
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  // Closing has no effect here and notifies nobody. A test that wants the control to see a browser
  // close must call OnCefBrowserClosed itself.
  void CloseBrowser(bool) override {}
  bool TryCloseBrowser() override { return true; }
  bool IsReadyToBeClosed() override { return true; }
  void SetFocus(bool) override {}
  CefWindowHandle GetWindowHandle() override { return window_; }
  CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
  int GetOpenerIdentifier() override { return 0; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return nullptr; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  bool CanZoom(cef_zoom_command_t) override { return true; }
  void Zoom(cef_zoom_command_t) override {}
  double GetDefaultZoomLevel() override { return 0; }
  // Each read is counted before the level is returned. The counter is a plain int, so the reads
  // must stay on one thread.
  double GetZoomLevel() override {
    ++zoom_reads_;
    return zoom_level_;
  }
  // Writes the same field as SetZoom and takes effect at once, without counting as a read.
  void SetZoomLevel(double level) override { zoom_level_ = level; }
  void StartDownload(const CefString&) override {}
  void Print() override {}
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&,
                    const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }
  bool SendDevToolsMessage(const void*, size_t) override { return false; }
  int ExecuteDevToolsMethod(int, const CefString&, CefRefPtr<CefDictionaryValue>) override { return 0; }
  CefRefPtr<CefRegistration> AddDevToolsMessageObserver(CefRefPtr<CefDevToolsMessageObserver>) override {
    return nullptr;
  }
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override {}
  void WasHidden(bool) override {}
  void NotifyScreenInfoChanged() override {}
  void SendKeyEvent(const CefKeyEvent&) override {}
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return 0; }
  void SetWindowlessFrameRate(int) override {}
  void SetAutoResizeEnabled(bool, const CefSize&, const CefSize&) override {}
  void SetAudioMuted(bool) override {}
  bool IsAudioMuted() override { return false; }
  bool IsFullscreen() override { return false; }
  void ExitFullscreen(bool) override {}
  bool IsRenderProcessUnresponsive() override { return false; }
  cef_runtime_style_t GetRuntimeStyle() override { return CEF_RUNTIME_STYLE_DEFAULT; }

 private:
  HWND window_;
  // In CEF level 0 is the unzoomed page, so a new host starts at a factor of 1.
  double zoom_level_ = 0;
  int zoom_reads_ = 0;
  IMPLEMENT_REFCOUNTING(FakeHost);
};

// Ties one host and two frames to one browser id. The browser holds references to all three, and
// the typed getters give tests the fake objects behind the CEF interfaces the control sees.
class FakeBrowser : public StubBrowser {
 public:
  // The id goes to the stub base. Only the main frame takes main_url, which is empty unless given;
  // the sub-frame has a fixed address of its own.
  FakeBrowser(int id, bool is_popup, HWND window, const std::wstring& main_url = std::wstring())
      : StubBrowser(id),
        is_popup_(is_popup),
        host_(new FakeHost(window)),
        main_frame_(new FakeFrame(true, main_url)),
        sub_frame_(new FakeFrame(false, L"http://127.0.0.1/sub.html")) {}

  CefRefPtr<FakeHost> host() const { return host_; }
  CefRefPtr<FakeFrame> main_frame() const { return main_frame_; }
  // GetMainFrame never returns this frame, so tests pass it to the control by hand to act as a
  // sub-frame.
  CefRefPtr<FakeFrame> sub_frame() const { return sub_frame_; }

  // CefBrowser methods:
  CefRefPtr<CefBrowserHost> GetHost() override { return host_.get(); }
  bool IsPopup() override { return is_popup_; }
  // Returns the same object as main_frame(), so loads the control starts through this interface
  // appear in that frame's loaded().
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_.get(); }

 private:
  const bool is_popup_;
  CefRefPtr<FakeHost> host_;
  CefRefPtr<FakeFrame> main_frame_;
  CefRefPtr<FakeFrame> sub_frame_;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// A request in which only the address varies. It reports itself read-only, and in keeping with
// that the setters ignore what they are given.
class FakeRequest : public CefRequest {
 public:
  explicit FakeRequest(std::wstring url) : url_(std::move(url)) {}

  // CefRequest methods:
  bool IsReadOnly() override { return true; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString&) override {}
  CefString GetMethod() override { return "GET"; }
  void SetMethod(const CefString&) override {}
  void SetReferrer(const CefString&, ReferrerPolicy) override {}
  CefString GetReferrerURL() override { return CefString(); }
  ReferrerPolicy GetReferrerPolicy() override { return REFERRER_POLICY_DEFAULT; }
  CefRefPtr<CefPostData> GetPostData() override { return nullptr; }
  void SetPostData(CefRefPtr<CefPostData>) override {}
  void GetHeaderMap(HeaderMap&) override {}
  void SetHeaderMap(const HeaderMap&) override {}
  CefString GetHeaderByName(const CefString&) override { return CefString(); }
  void SetHeaderByName(const CefString&, const CefString&, bool) override {}
  void Set(const CefString&, const CefString&, CefRefPtr<CefPostData>, const HeaderMap&) override {}
  int GetFlags() override { return 0; }
  void SetFlags(int) override {}
  CefString GetFirstPartyForCookies() override { return CefString(); }
  void SetFirstPartyForCookies(const CefString&) override {}
  // Fixed even when the request is sent for a sub-frame, so in these tests the frame argument, not
  // the request, tells the frames apart.
  ResourceType GetResourceType() override { return RT_MAIN_FRAME; }
  TransitionType GetTransitionType() override { return TT_EXPLICIT; }
  // All fake requests share this identifier, so it cannot be used to match one request with
  // another.
  uint64_t GetIdentifier() override { return 1; }

 private:
  std::wstring url_;
  IMPLEMENT_REFCOUNTING(FakeRequest);
};

// Keeps every answer instead of the last one, so a test sees a request that was answered twice, or
// both continued and cancelled.
class FakeMediaCallback : public CefMediaAccessCallback {
 public:
  // CefMediaAccessCallback methods:
  void Continue(uint32_t allowed) override { continued.push_back(allowed); }
  void Cancel() override { ++cancels; }

  // One permission mask for each Continue call, in call order; empty means the request was never
  // granted.
  std::vector<uint32_t> continued;
  int cancels = 0;
  IMPLEMENT_REFCOUNTING(FakeMediaCallback);
};

}  // namespace notifications_test
