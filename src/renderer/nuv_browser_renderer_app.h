// The application object of a renderer process: takes the renderer's configuration from each browser's
// extra information, bridges the page contexts that qualify and hands the browser process's messages to the
// page's connection.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "renderer/js_context_delegate.h"

class NuvBrowserRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  NuvBrowserRendererApp();

  // What a browser's bridged page holds: the page whose script calls (or, outside a call, the most recently
  // bridged or restored one). A page back from the back/forward cache gets no new context and so comes back
  // with its own.
  // The stored main-frame context of a browser (null when none was bridged).
  CefRefPtr<CefV8Context> GetContext(int browser_id) const;
  // The stored main frame of a browser, through which its messages to the browser process go.
  CefRefPtr<CefFrame> GetFrame(int browser_id) const;
  // The page connection of a browser; an empty value clears it.
  CefRefPtr<CefV8Value> GetConnection(int browser_id) const;
  void SetConnection(int browser_id, CefRefPtr<CefV8Value> connection);
  CefRefPtr<JSContextDelegate> delegate() const { return delegate_; }

  // CefApp methods:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler methods:
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

 private:
  // One bridged main-frame document. CEF's renderer makes a browser object per page (per web view), so a
  // page kept in the back/forward cache has one of its own, with the same identifier, which goes when the
  // page leaves the cache.
  struct PageDocument {
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> connection;
  };
  // What one browser's bridged main frames left: browsers that share this process keep apart.
  struct BrowserBridge {
    // The most recently bridged or restored document.
    PageDocument current;
    // Bridged documents left while their contexts live (until OnContextReleased): the back/forward cache
    // keeps them, and one may come back.
    std::vector<PageDocument> left;
  };

  void BridgeContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
  void DeliverToPage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     CefRefPtr<CefProcessMessage> message);
  // The browser's bridge, its current document made the one whose context is |shown| when that is one it
  // left (a page restored from the cache); null when none.
  BrowserBridge* Find(int browser_id, CefRefPtr<CefV8Context> shown) const;
  // As Find, with the calling page's context.
  BrowserBridge* FindForCaller(int browser_id) const;
  // Drops the browser's pages |which| picks, and its bridge once none is left.
  void ForgetPages(int browser_id, const std::function<bool(const PageDocument&)>& which);

  // Only accessed on the renderer thread.
  mutable std::map<int, BrowserBridge> bridges_;
  const CefRefPtr<JSContextDelegate> delegate_;

  IMPLEMENT_REFCOUNTING(NuvBrowserRendererApp);
};
