// State of a download.
#ifndef CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_
#define CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=library)--*/
class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  // The item belongs to the handler call that delivers it. Keep the id and copied values instead
  // of a reference.
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual bool IsInterrupted() = 0;
  // Has meaning once IsInterrupted answers true.
  virtual cef_download_interrupt_reason_t GetInterruptReason() = 0;
  virtual int64_t GetCurrentSpeed() = 0;
  // -1 if unknown.
  virtual int GetPercentComplete() = 0;
  virtual int64_t GetTotalBytes() = 0;
  virtual int64_t GetReceivedBytes() = 0;
  virtual CefBaseTime GetStartTime() = 0;
  virtual CefBaseTime GetEndTime() = 0;
  virtual CefString GetFullPath() = 0;
  // Stays the same over the download's life, so it links OnBeforeDownload with later
  // OnDownloadUpdated calls.
  virtual uint32_t GetId() = 0;
  virtual CefString GetURL() = 0;
  // The address before redirects, where GetURL gives the one after them.
  virtual CefString GetOriginalUrl() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetContentDisposition() = 0;
  virtual CefString GetMimeType() = 0;
};

#endif  // CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_
