/*
 * Draws a page's title, URL and body text in a widget window. ShowPageInWidget stores the three
 * texts under the window's handle and invalidates it; the WM_PAINT that follows reaches
 * HandleWidgetPaintMessage, and PaintPage draws what is stored. A later page replaces the entry,
 * and the window's destruction removes it.
 */
#include "libcef/render_widget_paint.h"

#include <cctype>
#include <map>

#include "libcef/string_util.h"

namespace cef_standin {
namespace {

struct PageText {
  std::wstring title;
  std::wstring url;
  std::wstring body;
};

// By widget window; only touched on the UI thread, which owns the widgets.
std::map<HWND, PageText>& Pages() {
  static std::map<HWND, PageText> pages;
  return pages;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty())
    return std::wstring();
  // The length is passed explicitly, so no terminating null is counted and |n| is exactly the size
  // of the result. The call fails for length 0, hence the early return.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), n);
  return out;
}

// A negative height sets the size of the characters themselves, a positive one that of the whole
// text cell.
HFONT MakeFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

// Draws |text| word-wrapped from |top| down; answers the next free line.
int DrawTextBlock(HDC dc, HFONT font, COLORREF color, const std::wstring& text,
                  const RECT& area, int top) {
  if (text.empty() || top >= area.bottom)
    return top;
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, color);
  RECT box = {area.left, top, area.right, area.bottom};
  RECT measured = box;
  // DT_CALCRECT only measures: it draws nothing and moves the bottom to where the text ends. That
  // may lie below the area, in which case the next block finds no room and is skipped. DT_NOPREFIX
  // keeps an & in a URL from being taken as an underline mark.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_WORDBREAK | DT_NOPREFIX);
  // PaintPage deletes the fonts afterwards, and a font must not be deleted while selected into a
  // DC.
  SelectObject(dc, old);
  return measured.bottom + 8;
}

void PaintPage(HWND widget, HDC dc) {
  RECT client = {};
  GetClientRect(widget, &client);
  // Must cover everything, since WM_ERASEBKGND paints nothing. A widget without a page stays
  // white.
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto it = Pages().find(widget);
  if (it == Pages().end())
    return;
  const PageText& page = it->second;
  SetBkMode(dc, TRANSPARENT);
  RECT area = {client.left + 12, client.top + 10, client.right - 12,
               client.bottom - 10};
  HFONT title_font = MakeFont(-28, FW_BOLD);
  HFONT url_font = MakeFont(-16, FW_NORMAL);
  HFONT body_font = MakeFont(-14, FW_NORMAL);
  int top = DrawTextBlock(dc, title_font, RGB(0, 0, 0), page.title, area,
                          area.top);
  top = DrawTextBlock(dc, url_font, RGB(0, 0, 160), page.url, area, top);
  DrawTextBlock(dc, body_font, RGB(40, 40, 40), page.body, area, top + 8);
  DeleteObject(title_font);
  DeleteObject(url_font);
  DeleteObject(body_font);
}

}  // namespace

// Tags count as white space, and a space is written only ahead of a further character, so none
// leads or trails: "<body><p>Hi</p> <b>you</b>" gives "Hi you". Without a body tag the scan starts
// at the beginning.
std::string PageBodyText(const std::string& html) {
  // Searched with the same indexes as |html|, so lower-casing must not change the length.
  const std::string lower = AsciiLower(html);
  size_t i = lower.find("<body");
  if (i == std::string::npos)
    i = 0;
  std::string text;
  bool space = false;
  while (i < html.size()) {
    if (html[i] == '<') {
      for (const char* skipped : {"<script", "<style", "<head", "<title"}) {
        if (lower.compare(i, std::char_traits<char>::length(skipped), skipped) == 0) {
          // skipped + 1 leaves out the "<", giving "</script". The scan jumps to that closing tag,
          // which the search for ">" below then steps over; if there is none, the rest of the text
          // is dropped.
          const std::string close = std::string("</") + (skipped + 1);
          const size_t end = lower.find(close, i);
          i = end == std::string::npos ? html.size() : end;
          break;
        }
      }
      const size_t close = html.find('>', i);
      i = close == std::string::npos ? html.size() : close + 1;
      space = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(html[i]))) {
      space = true;
    } else {
      if (space && !text.empty())
        text += ' ';
      space = false;
      text += html[i];
    }
    ++i;
  }
  return text;
}

void ShowPageInWidget(HWND widget, const std::string& title,
                      const std::string& url, const std::string& html) {
  if (!widget)
    return;
  Pages()[widget] = PageText{Wide(title), Wide(url), Wide(PageBodyText(html))};
  InvalidateRect(widget, nullptr, TRUE);
}

bool HandleWidgetPaintMessage(HWND widget, UINT message, WPARAM wparam,
                              LRESULT* result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(widget, &ps);
      if (dc)
        PaintPage(widget, dc);
      EndPaint(widget, &ps);
      *result = 0;
      return true;
    }
    case WM_PRINTCLIENT:
      PaintPage(widget, reinterpret_cast<HDC>(wparam));
      *result = 0;
      return true;
    case WM_ERASEBKGND:
      // The paint covers the whole client area.
      *result = 1;
      return true;
    case WM_NCDESTROY:
      // Windows may reuse the handle, and a new widget would then show the old page. Returning
      // false leaves the message to the caller's own handling.
      Pages().erase(widget);
      return false;
    default:
      return false;
  }
}

}  // namespace cef_standin
