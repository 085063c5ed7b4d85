// DOM access from the renderer (only what the stand-in's renderer model has).
#ifndef CEF_INCLUDE_CEF_DOM_H_
#define CEF_INCLUDE_CEF_DOM_H_
#pragma once

#include "include/cef_base.h"

// Lets renderer code read a page. A CefDOMVisitor passed to CefFrame::VisitDOM receives the
// CefDOMDocument, which in turn hands out nodes.
class CefDOMNode;

/*--cef(source=library)--*/
class CefDOMDocument : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetTitle() = 0;
  virtual CefString GetBaseURL() = 0;
  virtual CefRefPtr<CefDOMNode> GetFocusedNode() = 0;
};

/*--cef(source=client)--*/
class CefDOMVisitor : public virtual CefBaseRefCounted {
 public:
  // The document and its nodes are valid during this call alone. Copy the strings you need and
  // keep no reference, because the page can change or go away afterwards.
  virtual void Visit(CefRefPtr<CefDOMDocument> document) = 0;
};

/*--cef(source=library)--*/
class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  virtual bool IsText() = 0;
  virtual bool IsElement() = 0;
  virtual bool IsEditable() = 0;
  virtual bool IsFormControlElement() = 0;
  virtual CefString GetName() = 0;
  virtual CefString GetValue() = 0;
  virtual CefString GetElementTagName() = 0;
  virtual CefString GetElementAttribute(const CefString& attrName) = 0;
};

#endif  // CEF_INCLUDE_CEF_DOM_H_
