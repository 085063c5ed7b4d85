// The sign-in dialog as a user meets it: its template as the library carries it, and a modal run on a thread
// of its own (as on CEF's IO thread) driven from the test's thread through Win32 calls.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/basic_auth_dialog.h"
#include "browser/basic_auth_dialog_ids.h"

namespace {

// --- The template ---

struct DialogItem {
  // The ordinal of a system class, or 0xFFFF when the item names its class by text.
  WORD class_atom;
  DWORD id;
  std::wstring text;
  DWORD style;
  short x, y, cx, cy;
};

// The zero defaults stand for a template without DS_SETFONT, whose font fields are never read.
struct DialogTemplate {
  DWORD ex_style = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD menu = 0, window_class = 0;
  std::wstring title, font;
  WORD point_size = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  std::vector<DialogItem> items;
};

// Reads an extended dialog template (the layout DLGTEMPLATEEX / DLGITEMTEMPLATEEX describe).
class TemplateReader {
 public:
  // The start is kept because alignment counts from the beginning of the template, not from
  // address zero. The data must be a whole template, as the reader is given no length.
  explicit TemplateReader(const BYTE* data) : p_(data), start_(data) {}
  template <typename T>
  T Read() {
    // The value is copied out byte by byte because a field may lie at an address not aligned for
    // its type.
    T value;
    std::memcpy(&value, p_, sizeof(T));
    p_ += sizeof(T);
    return value;
  }
  std::wstring String() {
    std::wstring text;
    // The terminating zero is consumed too, so an empty string still moves the reader on by one
    // WORD.
    for (WORD c = Read<WORD>(); c; c = Read<WORD>()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // A name or an ordinal: 0 for none, the ordinal, or 0xFFFF with |text| set.
  WORD NameOrOrdinal(std::wstring* text) {
    // The first WORD decides how much follows. Zero stands alone; 0xFFFF is followed by the
    // ordinal, so FFFF 0080 gives 0x0080; any other value is already the first character of the
    // text and is put back in front of the rest.
    const WORD first = Read<WORD>();
    if (first == 0) return 0;
    if (first == 0xFFFF) return Read<WORD>();
    *text = static_cast<wchar_t>(first) + String();
    return 0xFFFF;
  }
  // Rounds the offset up to a multiple of four: 26 becomes 29 & ~3 = 28, while 28 stays 28.
  void AlignDword() { p_ = start_ + ((p_ - start_ + 3) & ~3); }

 private:
  const BYTE* p_;
  const BYTE* start_;
};

// Reads the header, the optional font block and then the items, strictly in stored order. Each
// read moves the shared position, so fields of no interest are still read, and leaving one out
// would shift everything after it.
DialogTemplate ParseTemplate(const BYTE* data) {
  TemplateReader r(data);
  DialogTemplate t;
  EXPECT_EQ(r.Read<WORD>(), 1);       // version
  EXPECT_EQ(r.Read<WORD>(), 0xFFFF);  // extended
  r.Read<DWORD>();                    // help id
  t.ex_style = r.Read<DWORD>();
  t.style = r.Read<DWORD>();
  const WORD count = r.Read<WORD>();
  // The comma operator fixes the order of the four reads; as arguments of one call they could run
  // in any order.
  t.x = r.Read<short>(), t.y = r.Read<short>(), t.cx = r.Read<short>(), t.cy = r.Read<short>();
  std::wstring unused;
  t.menu = r.NameOrOrdinal(&unused);
  t.window_class = r.NameOrOrdinal(&unused);
  t.title = r.String();
  // The font block is present only with this style bit. Reading it without the bit would eat into
  // the first item.
  if (t.style & DS_SETFONT) {
    t.point_size = r.Read<WORD>();
    t.weight = r.Read<WORD>();
    t.italic = r.Read<BYTE>();
    t.charset = r.Read<BYTE>();
    t.font = r.String();
  }
  for (WORD i = 0; i < count; ++i) {
    // Items start on a DWORD boundary, but the strings before them can end on any WORD.
    r.AlignDword();
    DialogItem item{};
    r.Read<DWORD>();  // help id
    EXPECT_EQ(r.Read<DWORD>(), 0u) << "item " << i << " extended style";
    item.style = r.Read<DWORD>();
    item.x = r.Read<short>(), item.y = r.Read<short>(), item.cx = r.Read<short>(), item.cy = r.Read<short>();
    item.id = r.Read<DWORD>();
    std::wstring class_name;
    item.class_atom = r.NameOrOrdinal(&class_name);
    EXPECT_NE(item.class_atom, 0xFFFF) << "item " << i << " has a class name instead of a system class";
    r.NameOrOrdinal(&item.text);
    // Creation data would follow this count and is not skipped, so only a zero keeps the reads of
    // the next item in place.
    const WORD extra = r.Read<WORD>();
    EXPECT_EQ(extra, 0) << "item " << i << " has creation data";
    t.items.push_back(item);
  }
  return t;
}

const BYTE* FindTemplate(HMODULE module) {
  HRSRC found = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(IDD_BASIC_AUTH),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return nullptr;
  // The pointer leads into the loaded module and needs no release, but it is valid only as long as
  // the module stays loaded.
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// The ordinals by which a template names the system's button, edit and static classes.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

void ExpectSignInTemplate(const BYTE* data) {
  ASSERT_NE(data, nullptr);
  const DialogTemplate t = ParseTemplate(data);
  // The value is checked twice, as the stored number and as the flags that make it up, so a wrong
  // flag name and a wrong number both show.
  EXPECT_EQ(t.style, 0x84800848u);
  EXPECT_EQ(t.style, DWORD{WS_POPUP | WS_CLIPSIBLINGS | WS_BORDER | DS_CENTER | DS_SETFONT | DS_FIXEDSYS});
  EXPECT_EQ(t.ex_style, 0u);
  // Comparing the four numbers as one vector makes a mismatch print the whole rectangle.
  EXPECT_EQ((std::vector<short>{t.x, t.y, t.cx, t.cy}), (std::vector<short>{0, 0, 280, 109}));
  EXPECT_EQ(t.menu, 0);
  EXPECT_EQ(t.window_class, 0);
  EXPECT_EQ(t.title, L"");
  EXPECT_EQ(t.font, L"MS Shell Dlg");
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.italic, 0);
  EXPECT_EQ(t.charset, DEFAULT_CHARSET);

  // The order counts as well as the content: a dialog's tab order follows its template, which
  // makes OK the first tab stop.
  const DialogItem expected[] = {
      {kButton, IDOK, L"OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 164, 88, 50, 14},
      {kButton, IDCANCEL, L"Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 223, 88, 50, 14},
      {kStatic, 0xFFFFFFFF, L"Username", kChild | SS_LEFT | WS_GROUP, 7, 30, 54, 8},
      {kStatic, 0xFFFFFFFF, L"Password", kChild | SS_LEFT | WS_GROUP, 7, 54, 55, 8},
      {kEdit, IDC_BASIC_AUTH_USERNAME, L"", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 64, 30, 209, 12},
      {kEdit, IDC_BASIC_AUTH_PASSWORD, L"", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 64, 54,
       209, 12},
      {kStatic, 0xFFFFFFFF, L"Sign in", kChild | SS_LEFT | WS_GROUP, 7, 7, 54, 8},
      {kStatic, IDC_BASIC_AUTH_REALM, L"Realm", kChild | SS_LEFT | WS_GROUP, 64, 7, 209, 8},
  };
  // An ASSERT, because the loop below indexes both lists by the same number.
  ASSERT_EQ(t.items.size(), std::size(expected));
  for (size_t i = 0; i < t.items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    const DialogItem& got = t.items[i];
    EXPECT_EQ(got.class_atom, expected[i].class_atom);
    EXPECT_EQ(got.id, expected[i].id);
    EXPECT_EQ(got.text, expected[i].text);
    EXPECT_EQ(got.style, expected[i].style);
    EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
              (std::vector<short>{expected[i].x, expected[i].y, expected[i].cx, expected[i].cy}));
  }
}

TEST(SignInTemplateTest, TheLibraryCarriesTemplate102InEnglishOnly) {
  // The library is built beside the test binaries.
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dll = exe;
  // Keeps the folder with its separator and swaps the file name: C:\out\tests.exe gives
  // C:\out\NuvBrowserCefLib.dll. Without a separator, npos + 1 wraps to 0 and the bare file name
  // is left.
  dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "NuvBrowserCefLib.dll";
  // Loaded as data only, so the library's DllMain does not run and its imports are not loaded.
  HMODULE library = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(library, nullptr) << dll << " error " << GetLastError();
  ExpectSignInTemplate(FindTemplate(library));
  // No other language, and no string table.
  std::vector<LANGID> languages;
  // The callback has to convert to a plain function pointer and so cannot capture; the list
  // travels through the LONG_PTR parameter instead.
  EnumResourceLanguagesW(
      library, RT_DIALOG, MAKEINTRESOURCEW(IDD_BASIC_AUTH),
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
        reinterpret_cast<std::vector<LANGID>*>(list)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, (std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}));
  // The callback accepts every name, so the call returns false only when there is no string
  // resource to enumerate.
  EXPECT_FALSE(EnumResourceNamesW(library, RT_STRING, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR) { return TRUE; }, 0));
  FreeLibrary(library);
}

TEST(SignInTemplateTest, TheTestBinaryRunsTheSameTemplate) {
  ExpectSignInTemplate(FindTemplate(GetModuleHandleW(nullptr)));
}

// --- The modal run ---

class RecordingCallback : public CefAuthCallback {
 public:
  // Runs before DoModal returns on the dialog's thread. The flag is set before the strings, so a
  // test must wait for DialogRun::Result before it reads them, not for the flag.
  void Continue(const CefString& username, const CefString& password) override {
    continued = true;
    this->username = username.ToWString();
    this->password = password.ToWString();
    password_storage = password.c_str();
  }
  // Counted rather than flagged, so a second Cancel in the same run would show.
  void Cancel() override { ++cancelled; }

  std::atomic<bool> continued{false};
  std::atomic<int> cancelled{0};
  std::wstring username, password;
  const char16_t* password_storage = nullptr;

  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

// Exposes the fields' storage after the run.
class InspectedDialog : public CBasicAuthDialog {
 public:
  using CBasicAuthDialog::CBasicAuthDialog;
  // True when every character that the string's storage holds is zero.
  static bool AllZero(const std::wstring& text) {
    const wchar_t* p = text.c_str();
    // Goes up to capacity(), not size(): an emptied string has size 0, yet its buffer can still
    // hold the old characters.
    for (size_t i = 0; i < text.capacity(); ++i) {
      if (p[i] != 0) return false;
    }
    return true;
  }
  // Empty fields alone are not enough, since clearing a string leaves its characters in memory;
  // the storage has to be zero as well.
  bool FieldsWiped() const {
    return username().empty() && password().empty() && AllZero(username()) && AllZero(password());
  }
};

// One modal run on a thread of its own; the test drives it from outside.
class DialogRun {
 public:
  DialogRun(CefRefPtr<CefAuthCallback> callback, std::wstring realm, HWND owner = nullptr)
      : dialog_(std::move(callback), std::move(realm)) {
    // The thread starts in the constructor's body, when all members exist. It works on this
    // object, so the object must outlive the run.
    result_ = std::async(std::launch::async, [this, owner] {
      // Published before the modal loop starts, since Window() finds the dialog by its thread.
      thread_id_ = GetCurrentThreadId();
      return dialog_.DoModal(owner);
    });
  }
  ~DialogRun() {
    // Ends a run that a failed ASSERT left open. After Result() the handle is null and the future
    // no longer valid, so neither line does anything.
    if (HWND w = window_) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    if (result_.valid()) Result();
  }

  // Waits for the dialog window to show (after its WM_INITDIALOG).
  HWND Window() {
    // Up to 1000 rounds of 10 ms, about ten seconds, then null. Once found, the handle is kept and
    // later calls return at once.
    for (int i = 0; i < 1000 && !window_; ++i) {
      if (thread_id_) EnumThreadWindows(thread_id_, &DialogRun::Take, reinterpret_cast<LPARAM>(this));
      // The run disables its owner, which may be a window of this thread: its messages are answered here.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (!window_) Sleep(10);
    }
    return window_;
  }
  HWND Item(int id) { return GetDlgItem(Window(), id); }
  // Call it once per run: get() uses the future up, and waiting on a used future is undefined.
  INT_PTR Result() {
    // A plain get() would block this thread, and messages the dialog's thread sends to an owner
    // window here would go unanswered, which could stall both.
    while (result_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    const INT_PTR code = result_.get();
    // The handle is dead now; clearing it keeps the destructor from posting to it.
    window_ = nullptr;
    return code;
  }
  DWORD thread_id() const { return thread_id_; }
  InspectedDialog& dialog() { return dialog_; }

 private:
  // Returning TRUE goes on to the next window, FALSE stops at the match. The class name is the
  // system's for dialogs, and the visibility check skips a dialog still being set up.
  static BOOL CALLBACK Take(HWND hwnd, LPARAM self) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
    reinterpret_cast<DialogRun*>(self)->window_ = hwnd;
    return FALSE;
  }

  InspectedDialog dialog_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<HWND> window_{nullptr};
  // Declared last and so destroyed first: a future from std::async waits for its thread, while the
  // dialog the thread uses still exists.
  std::future<INT_PTR> result_;
};

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// Keys go through the dialog's own loop, as typed keys do.
void PostKey(HWND window, WPARAM key) {
  // Posted, not sent: a sent message would go straight to the control's window procedure and
  // bypass the dialog's key handling.
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

TEST(SignInDialogTest, OkHandsTheTypedTextToCefAsItIsAndWipesIt) {
  CefRefPtr<RecordingCallback> callback = new RecordingCallback;
  const std::wstring user = L"J\u00fcrgen.\u0141\u00f3d\u017a";
  // The text has characters outside Latin-1 and one outside the basic plane, which takes two
  // wchar_t units on Windows. It is also too long for a string's small internal buffer, so the
  // wiping is checked on heap storage.
  const std::wstring password = L"p\u00e4ss \u20ac\U0001F511 w\u00f6rd that is long";
  {
    DialogRun run(callback, L"Intranet \u00c9quipe");
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(TextOf(run.Item(IDC_BASIC_AUTH_REALM)), L"Intranet \u00c9quipe");
    GUITHREADINFO gui{sizeof(gui)};
    // GetFocus would report only the calling thread's focus, so the dialog's thread is asked by
    // its id.
    ASSERT_TRUE(GetGUIThreadInfo(run.thread_id(), &gui));
    EXPECT_EQ(gui.hwndFocus, run.Item(IDOK));
    EXPECT_EQ(GetWindow(run.Window(), GW_OWNER), nullptr);
    EXPECT_EQ(TextOf(run.Window()), L"");
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so only WS_BORDER left from the mask means
    // a border without title bar or system menu.
    EXPECT_EQ(GetWindowLongW(run.Window(), GWL_STYLE) & (WS_CAPTION | WS_SYSMENU), WS_BORDER);

    SetWindowTextW(run.Item(IDC_BASIC_AUTH_USERNAME), user.c_str());
    SetWindowTextW(run.Item(IDC_BASIC_AUTH_PASSWORD), password.c_str());
    // The texts and the click are sent, not posted: each call returns once handled, so both fields
    // are filled before OK is pressed.
    SendMessageW(run.Item(IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(run.Result(), IDOK);
    EXPECT_TRUE(callback->continued);
    EXPECT_EQ(callback->username, user);
    EXPECT_EQ(callback->password, password);
    EXPECT_EQ(callback->cancelled, 0);
    // Checked inside the block because the dialog object goes together with the run.
    EXPECT_TRUE(run.dialog().FieldsWiped());
  }
}

TEST(SignInDialogTest, KeysAndButtonsEndTheRun) {
  struct Case {
    const char* name;
    std::function<void(DialogRun&)> act;
    INT_PTR result;
    bool continued;
  };
  const Case cases[] = {
      {"Enter in the user name", [](DialogRun& r) { PostKey(r.Item(IDC_BASIC_AUTH_USERNAME), VK_RETURN); }, IDOK, true},
      {"Enter in the password", [](DialogRun& r) { PostKey(r.Item(IDC_BASIC_AUTH_PASSWORD), VK_RETURN); }, IDOK, true},
      {"Escape", [](DialogRun& r) { PostKey(r.Item(IDC_BASIC_AUTH_PASSWORD), VK_ESCAPE); }, IDCANCEL, false},
      {"Cancel button", [](DialogRun& r) { SendMessageW(r.Item(IDCANCEL), BM_CLICK, 0, 0); }, IDCANCEL, false},
      {"close request", [](DialogRun& r) { PostMessageW(r.Window(), WM_CLOSE, 0, 0); }, IDCANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    DialogRun run(callback, L"realm");
    ASSERT_NE(run.Window(), nullptr);
    c.act(run);
    // Waiting for the result comes first; the callback's values are settled only when the run is
    // over.
    EXPECT_EQ(run.Result(), c.result);
    EXPECT_EQ(callback->continued, c.continued);
    // Each run must end in exactly one answer, either one Continue or one Cancel.
    EXPECT_EQ(callback->cancelled, c.continued ? 0 : 1);
    // Empty fields are handed on as they are.
    if (c.continued) {
      EXPECT_EQ(callback->username + callback->password, L"");
    }
  }
}

TEST(SignInDialogTest, WithoutACallbackOkEndsAsCancel) {
  DialogRun run(nullptr, L"realm");
  ASSERT_NE(run.Window(), nullptr);
  SetWindowTextW(run.Item(IDC_BASIC_AUTH_PASSWORD), L"secret");
  SendMessageW(run.Item(IDOK), BM_CLICK, 0, 0);
  // With nobody to take the sign-in, OK must not report success, and the typed password has to be
  // wiped all the same.
  EXPECT_EQ(run.Result(), IDCANCEL);
  EXPECT_TRUE(run.dialog().FieldsWiped());
}

TEST(SignInDialogTest, CentredOverItsOwner) {
  // The owner belongs to the test's own thread, which is why Window() and Result() dispatch
  // messages while they wait. Its centre is at (600, 450): 300 + 600/2 and 200 + 500/2.
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 300, 200, 600, 500, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  {
    // The inner block ends the run before the owner goes, as destroying a window also destroys the
    // windows it owns.
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    DialogRun run(callback, L"realm", owner);
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(GetWindow(run.Window(), GW_OWNER), owner);
    RECT dialog{}, over{};
    GetWindowRect(run.Window(), &dialog);
    GetWindowRect(owner, &over);
    // One pixel of tolerance covers the rounding when a width or height is odd.
    EXPECT_NEAR((dialog.left + dialog.right) / 2, (over.left + over.right) / 2, 1);
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (over.top + over.bottom) / 2, 1);
  }
  DestroyWindow(owner);
}

class NoTemplateDialog : public ModalDialog {
 public:
  // The number must not match any dialog resource in the test binary, or the run would open a real
  // dialog and wait.
  NoTemplateDialog() : ModalDialog(4242) {}
  bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

TEST(ModalDialogTest, AMissingTemplateFailsTheRun) {
  NoTemplateDialog dialog;
  // No second thread is needed, since the run ends at once without a window.
  EXPECT_EQ(dialog.DoModal(), -1);
}

}  // namespace
