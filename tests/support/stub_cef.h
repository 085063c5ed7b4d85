// The parts of CEF's browser and frame that test fakes leave alone: nothing navigates, loads, edits or
// visits. A fake derives from these and writes only what its tests look at.
#pragma once

#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"

class StubFrame : public CefFrame {
 public:
  // CefFrame methods:
  bool IsValid() override { return true; }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void PasteAndMatchStyle() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  void GetText(CefRefPtr<CefStringVisitor>) override {}
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}
  void SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override {}
};

// A browser of two frames (its main frame and one below it) that stays on its page.
class StubBrowser : public CefBrowser {
 public:
  explicit StubBrowser(int id) : id_(id) {}

  // CefBrowser methods:
  bool IsValid() override { return true; }
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString&) override { return nullptr; }
  CefRefPtr<CefFrame> GetFrameByName(const CefString&) override { return nullptr; }
  size_t GetFrameCount() override { return 2; }
  void GetFrameIdentifiers(std::vector<CefString>&) override {}
  void GetFrameNames(std::vector<CefString>&) override {}

 private:
  const int id_;
};
