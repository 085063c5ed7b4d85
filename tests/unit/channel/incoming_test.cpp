// Host PDUs read by BrowserPipeClient over a real pipe and posted to a real (message-only) window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "channel/browser_pipe_client.h"
#include "channel/browser_window_messages.h"
#include "channel/pdu.h"
#include "channel/pending_authorization_requests.h"
#include "channel_test_util.h"
#include "foundation/process_exit.h"

namespace {

// Low byte first: 0x0102 becomes 02 01.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A host PDU; the header's length field is filled in as the host would, though the reader ignores it.
Bytes Pdu(uint16_t id, uint16_t type, const Bytes& payload) {
  // Three 16-bit fields make a six-byte header, so payload byte n sits at offset 6 + n of the
  // message.
  return Concat({Le16(id), Le16(type), Le16(static_cast<uint16_t>(payload.size())), payload});
}
// The count covers the bytes without a terminator, and embedded NULs are counted: "u" becomes 01
// 00 75.
Bytes Counted(const std::string& s) { return Concat({Le16(static_cast<uint16_t>(s.size())), Text(s)}); }
// Three zero bytes after the subtype put the data at payload offset 4. The flag form below
// differs: its value follows the subtype directly, at offset 1.
Bytes Ext(uint8_t sub, const Bytes& data) { return Concat({{sub, 0, 0, 0}, data}); }
Bytes ExtFlag(uint8_t sub, uint8_t flag) { return {sub, flag}; }

// The exit handler is a plain function pointer and cannot carry state, so the codes are collected
// in a global that SetUp empties.
std::vector<UINT> g_exit_codes;
void RecordExit(UINT code) { g_exit_codes.push_back(code); }

// Counts the reads so that a test knows when a host PDU has been handled.
class TestClient : public BrowserPipeClient {
 public:
  TestClient() : BrowserPipeClient(nullptr) {}
  using BrowserPipeClient::SetMessagePoster;
  // The count rises after the base class has returned, so a test that sees it change knows that
  // the posts and queued answers of that PDU are done. Counting first would give no such promise.
  void OnPipeMessageRead(const uint8_t* data, size_t size) override {
    BrowserPipeClient::OnPipeMessageRead(data, size);
    ++reads;
  }
  int reads = 0;
};

// Connects a client to a server in the same thread and gives it a window whose queue the test
// inspects. Members are destroyed in reverse order, so the fixture lets go of the connection and
// client before the window and the server end go.
class IncomingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exit_codes.clear();
    // Exit requests are recorded through this handler, so a test can check the code and carry on.
    SetProcessExitHandler(&RecordExit);
    client_ = std::make_shared<TestClient>();
    // Connecting first works on one thread because the server's pipe instance already exists;
    // Accept then finds the client there instead of waiting for it.
    ASSERT_TRUE(client_->Connect(server_.name(), 0));
    ASSERT_TRUE(server_.Accept());
    connection_ = client_->GetPipeClient();
    client_->SetWindow(window_.hwnd());
  }
  void TearDown() override { SetProcessExitHandler(nullptr); }

  // The host sends one PDU; the client reads and handles it and writes out what it answers.
  void HostSends(const Bytes& pdu) {
    // The count is compared with its value before the send, so earlier PDUs do not satisfy the
    // wait. The flush afterwards matters because answers are queued and HostReceived reads just
    // the server end. A failed ASSERT leaves this helper, not the calling test.
    const int before = client_->reads;
    ASSERT_TRUE(server_.WriteMessage(pdu));
    ASSERT_TRUE(Pump(*connection_, [&] { return client_->reads > before; }));
    ASSERT_TRUE(Flush(*connection_));
  }
  // What the host has received since, up to a short quiet time.
  std::vector<Bytes> HostReceived() {
    // The loop ends on the first read that yields nothing, so on a quiet open pipe a call costs at
    // least 100 ms. What it returns is consumed and a second call does not see it.
    std::vector<Bytes> all;
    while (std::optional<Bytes> m = server_.ReadMessage(100)) all.push_back(*m);
    return all;
  }
  // Draining the queue also separates steps: messages taken here are not seen by a later check.
  std::vector<PostedMessage> Posted() { return TakePostedMessages(window_.hwnd()); }

  TestPipeServer server_{"in"};
  MessageWindow window_;
  std::shared_ptr<TestClient> client_;
  std::shared_ptr<PipeClient> connection_;
};

// One posted message with its record checked, then freed as the window procedure would.
template <typename Record>
void ExpectRecord(const std::vector<PostedMessage>& posted, UINT message,
                  const std::function<void(const Record&)>& check) {
  // Callers name Record explicitly, since it cannot be deduced from a lambda passed as
  // std::function. The size must be checked before posted[0] is touched.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, message);
  EXPECT_EQ(posted[0].wparam, 0u);
  ASSERT_NE(posted[0].lparam, 0);
  // The unique_ptr takes the record over from lParam, so it is freed even when an expectation in
  // check fails.
  std::unique_ptr<Record> record = TakeBrowserRecord<Record>(posted[0].window, posted[0].message, posted[0].lparam);
  check(*record);
}

TEST_F(IncomingTest, CreateIsPostedAndAnsweredAtOnce) {
  // The two bytes of the id differ, so a reader that swapped them would report 0x0201 and fail.
  HostSends(Pdu(0x0102, 2, {}));
  ExpectRecord<BrowserIdRecord>(Posted(), WM_BROWSER_CREATE,
                                [](const BrowserIdRecord& r) { EXPECT_EQ(r.browser_id, 0x0102); });
  // No window procedure has run at this point, so the success answer, status 0, depends on the
  // post and not on a browser having been made.
  EXPECT_EQ(HostReceived(), (std::vector<Bytes>{pdu::BuildCreateBrowserResponse(0x0102, 0)}));
}

TEST_F(IncomingTest, EveryCommandIsPostedWithItsRecord) {
  std::array<uint8_t, kMonitorLayoutSize> layout;
  // Stepping by 7 gives neighbouring bytes different values, so a copy that starts at the wrong
  // offset does not compare equal.
  for (size_t i = 0; i < layout.size(); ++i) layout[i] = static_cast<uint8_t>(i * 7);
  Bytes layout_payload = Ext(7, Bytes(layout.begin(), layout.end()));
  layout_payload.resize(700, 0xEE);  // the excess is ignored

  struct Case {
    const char* name;
    Bytes pdu;
    std::function<void(const std::vector<PostedMessage>&)> check;
  };
  // The returned lambda outlives this call and so captures by value; the inner one runs before its
  // parent returns and may use references. A flag byte is true for nonzero values, as the cases
  // sending 2 and 9 show.
  auto flag_case = [](UINT message, bool expected) {
    return [=](const std::vector<PostedMessage>& p) {
      ExpectRecord<BrowserFlagRecord>(p, message, [&](const BrowserFlagRecord& r) {
        EXPECT_EQ(r.browser_id, 5);
        EXPECT_EQ(r.flag, expected);
      });
    };
  };
  // The values show the field format: -3 needs a signed read, and 70000 does not fit in 16 bits.
  auto pair_case = [](UINT message) {
    return [=](const std::vector<PostedMessage>& p) {
      ExpectRecord<BrowserPairRecord>(p, message, [](const BrowserPairRecord& r) {
        EXPECT_EQ(r.browser_id, 5);
        EXPECT_EQ(r.first, -3);
        EXPECT_EQ(r.second, 70000);
      });
    };
  };
  // Expected text is wide while the PDU carries UTF-8: the two bytes C3 A9 in the URL case must
  // arrive as the single character U+00E9.
  auto wstring_case = [](UINT message, std::wstring expected) {
    return [=](const std::vector<PostedMessage>& p) {
      ExpectRecord<BrowserWStringRecord>(p, message, [&](const BrowserWStringRecord& r) {
        EXPECT_EQ(r.browser_id, 5);
        EXPECT_EQ(r.text, expected);
      });
    };
  };
  // The cast wraps modulo 2^32, so -3 goes out as FD FF FF FF.
  const Bytes pair = Concat({Le32(static_cast<uint32_t>(-3)), Le32(70000)});

  // Type 0xFFFF marks the extended commands, whose first payload byte selects the subtype. Create
  // is not in this table because it is answered, and the check after the loop expects no answers.
  const Case cases[] = {
      {"destroy", Pdu(5, 3, {}),
       [](auto& p) {
         ExpectRecord<BrowserIdRecord>(p, WM_BROWSER_DESTROY, [](auto& r) { EXPECT_EQ(r.browser_id, 5); });
       }},
      {"set URL", Pdu(5, 4, Counted("http://h/\xC3\xA9")), wstring_case(WM_BROWSER_SET_URL, L"http://h/\u00e9")},
      {"set URL ends at its first NUL", Pdu(5, 4, Counted(std::string("a\0b", 3))),
       wstring_case(WM_BROWSER_SET_URL, L"a")},
      {"set URL empty", Pdu(5, 4, Counted("")), wstring_case(WM_BROWSER_SET_URL, L"")},
      {"navigate ack allow", Pdu(5, 5, {2}), flag_case(WM_BROWSER_NAVIGATE_ACK, true)},
      {"navigate ack deny", Pdu(5, 5, {0}), flag_case(WM_BROWSER_NAVIGATE_ACK, false)},
      {"directional nav back", Pdu(5, 6, Le16(0xFFFF)),
       [](auto& p) {
         // The field is a signed 16-bit number, so 0xFFFF arrives as -1.
         ExpectRecord<BrowserDirectionRecord>(p, WM_BROWSER_DIRECTIONAL_NAV, [](auto& r) {
           EXPECT_EQ(r.browser_id, 5);
           EXPECT_EQ(r.direction, -1);
         });
       }},
      {"set parent sign-extends", Pdu(5, 7, Le32(0x80001234)),
       [](auto& p) {
         // The handle travels as 32 bits and is widened with its sign: 0x80001234 has its top bit
         // set, so the upper half fills with ones. The expected value needs 64-bit pointers.
         ExpectRecord<BrowserParentRecord>(p, WM_BROWSER_SET_PARENT, [](auto& r) {
           EXPECT_EQ(reinterpret_cast<uintptr_t>(r.parent), 0xFFFFFFFF80001234ull);
         });
       }},
      {"set rect", Pdu(5, 8, Concat({Le32(1), Le32(static_cast<uint32_t>(-2)), Le32(300), Le32(400)})),
       [](auto& p) {
         ExpectRecord<BrowserRectRecord>(p, WM_BROWSER_SET_RECT, [](auto& r) {
           EXPECT_EQ(r.rect.left, 1);
           EXPECT_EQ(r.rect.top, -2);
           EXPECT_EQ(r.rect.right, 300);
           EXPECT_EQ(r.rect.bottom, 400);
         });
       }},
      {"set visible", Pdu(5, 9, {1}), flag_case(WM_BROWSER_SET_VISIBLE, true)},
      {"set clip", Pdu(5, 10, Concat({Le16(2), Le32(1), Le32(2), Le32(3), Le32(4), Le32(5), Le32(6), Le32(7), Le32(8)})),
       [](auto& p) {
         // Rectangles follow the 16-bit count at 16 bytes apiece, so two need 2 + 32 = 34 bytes.
         // Numbering the fields 1 to 8 shows that the second rectangle starts at the fifth value.
         ExpectRecord<BrowserClipRecord>(p, WM_BROWSER_SET_CLIP, [](auto& r) {
           ASSERT_EQ(r.count, 2);
           ASSERT_TRUE(r.rects);
           EXPECT_EQ(r.rects[0].left, 1);
           EXPECT_EQ(r.rects[0].bottom, 4);
           EXPECT_EQ(r.rects[1].left, 5);
           EXPECT_EQ(r.rects[1].bottom, 8);
         });
       }},
      {"set clip without rectangles", Pdu(5, 10, Le16(0)),
       [](auto& p) {
         // A count of zero still posts a record; its array pointer is null, so a receiver must go
         // by the count before reading rects.
         ExpectRecord<BrowserClipRecord>(p, WM_BROWSER_SET_CLIP, [](auto& r) {
           EXPECT_EQ(r.count, 0);
           EXPECT_FALSE(r.rects);
         });
       }},
      {"set proxy", Pdu(5, 11, Counted("PROXY p:8080")), wstring_case(WM_BROWSER_SET_PROXY, L"PROXY p:8080")},
      {"json message keeps its bytes", Pdu(5, 14, Counted(std::string("{\"a\":1}\0x", 9))),
       [](auto& p) {
         // The text is nine bytes: seven of JSON, a NUL and an x. Unlike a URL, it is not cut at
         // the NUL.
         ExpectRecord<BrowserStringRecord>(p, WM_BROWSER_JSON_MESSAGE, [](auto& r) {
           EXPECT_EQ(r.text, std::string("{\"a\":1}\0x", 9));
         });
       }},
      {"seamless", Pdu(5, 0xFFFF, ExtFlag(1, 1)), flag_case(WM_BROWSER_SEAMLESS, true)},
      {"panning", Pdu(5, 0xFFFF, ExtFlag(2, 0)), flag_case(WM_BROWSER_PANNING, false)},
      {"scaling", Pdu(5, 0xFFFF, ExtFlag(3, 9)), flag_case(WM_BROWSER_SCALING, true)},
      {"view offset", Pdu(5, 0xFFFF, Ext(4, pair)), pair_case(WM_BROWSER_WND_VIEW_OFFSET)},
      {"view size", Pdu(5, 0xFFFF, Ext(5, pair)), pair_case(WM_BROWSER_WND_VIEW_SIZE)},
      {"main view size", Pdu(5, 0xFFFF, Concat({Ext(6, pair), {1, 2}})), pair_case(WM_BROWSER_WND_MAIN_VIEW_SIZE)},
      {"monitor layout", Pdu(5, 0xFFFF, layout_payload),
       [&](auto& p) {
         ExpectRecord<BrowserMonitorLayoutRecord>(p, WM_BROWSER_MONITOR_LAYOUT,
                                                  [&](auto& r) { EXPECT_EQ(r.layout, layout); });
       }},
      {"kerberos", Pdu(5, 0xFFFF, ExtFlag(8, 1)), flag_case(WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS, true)},
      {"client settings", Pdu(5, 0xFFFF, Ext(10, Concat({Le32(4), Text("{ }x")}))),
       [](auto& p) {
         // The window gets just the browser id. The JSON text goes to the callback, which the next
         // test covers.
         ExpectRecord<BrowserIdRecord>(p, WM_BROWSER_SET_BROWSER_ID, [](auto& r) { EXPECT_EQ(r.browser_id, 5); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSends(c.pdu);
    // Each check needs exactly one message, which works because Posted empties the queue between
    // cases.
    c.check(Posted());
  }
  EXPECT_TRUE(HostReceived().empty());
  EXPECT_TRUE(g_exit_codes.empty());
}

TEST_F(IncomingTest, ClientSettingsAlsoReachTheCallback) {
  std::vector<std::pair<uint16_t, std::string>> calls;
  client_->SetClientSettingsCallback([&](uint16_t id, const std::string& json) { calls.emplace_back(id, json); });
  HostSends(Pdu(9, 0xFFFF, Ext(10, Concat({Le32(7), Text("{\"a\":1}")}))));
  EXPECT_EQ(calls, (std::vector<std::pair<uint16_t, std::string>>{{9, "{\"a\":1}"}}));
  ExpectRecord<BrowserIdRecord>(Posted(), WM_BROWSER_SET_BROWSER_ID, [](auto& r) { EXPECT_EQ(r.browser_id, 9); });

  // Without a callback the settings PDU is still handled and its id still posted; the call count
  // staying at 1 shows that the old callback is gone.
  client_->SetClientSettingsCallback(nullptr);
  HostSends(Pdu(9, 0xFFFF, Ext(10, Concat({Le32(4), Text("{}{}")}))));
  EXPECT_EQ(calls.size(), 1u);
  // These messages are not checked, but their records still have to be taken so that they are
  // freed.
  for (const PostedMessage& m : Posted()) TakeBrowserRecord<BrowserIdRecord>(m.window, m.message, m.lparam);
}

TEST_F(IncomingTest, MalformedPdusAreReadErrorsOrDropped) {
  struct Case {
    const char* name;
    Bytes pdu;
    // True expects an error message in the window, false a PDU that is dropped without one.
    bool read_error;
  };
  // Most entries miss a size rule narrowly. A rectangle needs 16 payload bytes and gets 15; two
  // clip rectangles need 34 and get 33; the settings length says 5 where 4 bytes follow. Some
  // names give the whole message size, header included: "set rect of 21 bytes" is 6 + 15. Others,
  // such as "monitor layout 671", give the payload alone.
  const Case cases[] = {
      {"set URL count too large", Pdu(1, 4, {5, 0, 'a'}), true},
      {"navigate ack of 8 bytes", Pdu(1, 5, {1, 1}), true},
      {"set rect of 21 bytes", Pdu(1, 8, Bytes(15, 0)), true},
      {"clip count 2 payload 33", Pdu(1, 10, Concat({Le16(2), Bytes(31, 0)})), true},
      {"proxy without count", Pdu(1, 11, {1}), true},
      {"extended empty", Pdu(1, 0xFFFF, {}), true},
      {"extended net error", Pdu(1, 0xFFFF, Ext(9, Bytes(516, 0))), true},
      {"monitor layout 671", Pdu(1, 0xFFFF, Ext(7, Bytes(667, 0))), true},
      {"settings length mismatch", Pdu(1, 0xFFFF, Ext(10, Concat({Le32(5), Text("{}{}")}))), true},
      {"json count one less", Pdu(1, 14, {1, 0, '{', '}'}), false},
      {"authorization too short", Pdu(1, 12, Bytes(7, 0)), false},
      {"type 13", Pdu(1, 13, {1, 2, 3}), false},
      {"type 0x8001 from the host", Pdu(1, 0x8001, {0, 0, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSends(c.pdu);
    const std::vector<PostedMessage> posted = Posted();
    if (c.read_error) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].message, WM_BROWSER_PIPE_ERROR);
      // The error message carries no record, so there is nothing to free.
      EXPECT_EQ(posted[0].lparam, 0);
    } else {
      EXPECT_TRUE(posted.empty());
    }
  }
  // The connection stays up after each of them.
  EXPECT_TRUE(connection_->IsConnected());
  EXPECT_TRUE(HostReceived().empty());
}

TEST_F(IncomingTest, ShortMessagesAreReadErrors) {
  // Both messages are shorter than the six-byte header, at zero and five bytes.
  for (const Bytes& m : {Bytes{}, Bytes{1, 0, 2, 0, 0}}) ASSERT_TRUE(server_.WriteMessage(m));
  std::vector<PostedMessage> posted;
  // HostSends cannot be used here, because its wait depends on reads and short messages do not
  // raise it. The condition gathers posted messages across calls instead, since Posted empties the
  // queue.
  ASSERT_TRUE(Pump(*connection_, [&] {
    for (const PostedMessage& m : Posted()) posted.push_back(m);
    return posted.size() >= 2;
  }));
  ASSERT_EQ(posted.size(), 2u);
  for (const PostedMessage& m : posted) EXPECT_EQ(m.message, WM_BROWSER_PIPE_ERROR);
  EXPECT_EQ(client_->reads, 0);
}

TEST_F(IncomingTest, WithoutATargetWindowNothingIsPosted) {
  // Having no target is different from a failing post: destroy causes no exit here, whereas the
  // next test expects one for a destroyed window.
  client_->ClearWindow();
  std::string settings;
  client_->SetClientSettingsCallback([&](uint16_t, const std::string& json) { settings = json; });
  HostSends(Pdu(4, 3, {}));  // destroy: no message, no exit
  HostSends(Pdu(4, 4, Counted("http://x/")));
  HostSends(Pdu(4, 0xFFFF, Ext(10, Concat({Le32(4), Text("{\"\"}")}))));
  HostSends(Pdu(4, 2, {}));
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(g_exit_codes.empty());
  EXPECT_EQ(settings, "{\"\"}");
  // Create is answered with success even though no window was there to be told.
  EXPECT_EQ(HostReceived(), (std::vector<Bytes>{pdu::BuildCreateBrowserResponse(4, 0)}));
  // Nothing landed in this thread's own queue either.
  MSG msg;
  // The handle value -1 selects messages that belong to the thread and to no window. PostMessage
  // with a null window would put them there, so this catches a post made without checking the
  // target.
  EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
}

TEST_F(IncomingTest, FailedPostsToADestroyedWindowTakeEachStepsFailureAction) {
  window_.Destroy();  // the handle stays the target; posts to it fail with 1400
  // Failures tied to a PDU's browser report its id, 7 here. A read error and the connect event
  // report id 0.
  const Bytes status_error_7 = pdu::BuildStatusError(7, 0, 0xFFFFFFFF);
  const Bytes status_error_0 = pdu::BuildStatusError(0, 0, 0xFFFFFFFF);
  struct Case {
    const char* name;
    Bytes pdu;
    std::vector<Bytes> answers;
    std::vector<UINT> exits;
  };
  // Three outcomes besides the plain status error stand out. Create sends the status error first
  // and then its own response with -1, and the order is compared. Destroy sends nothing and asks
  // for an exit with the window error. JSON messages and client settings fail silently.
  const Case cases[] = {
      {"create", Pdu(7, 2, {}), {status_error_7, pdu::BuildCreateBrowserResponse(7, -1)}, {}},
      {"destroy", Pdu(7, 3, {}), {}, {ERROR_INVALID_WINDOW_HANDLE}},
      {"set URL", Pdu(7, 4, Counted("u")), {status_error_7}, {}},
      {"navigate ack", Pdu(7, 5, {1}), {status_error_7}, {}},
      {"directional nav", Pdu(7, 6, Le16(1)), {status_error_7}, {}},
      {"set parent", Pdu(7, 7, Le32(1)), {status_error_7}, {}},
      {"set rect", Pdu(7, 8, Bytes(16, 0)), {status_error_7}, {}},
      {"set visible", Pdu(7, 9, {1}), {status_error_7}, {}},
      {"set clip", Pdu(7, 10, Concat({Le16(1), Bytes(16, 0)})), {status_error_7}, {}},
      {"set proxy", Pdu(7, 11, Counted("p")), {status_error_7}, {}},
      {"json message", Pdu(7, 14, Counted("{}")), {}, {}},
      {"seamless", Pdu(7, 0xFFFF, ExtFlag(1, 1)), {status_error_7}, {}},
      {"view offset", Pdu(7, 0xFFFF, Ext(4, Bytes(8, 0))), {status_error_7}, {}},
      {"monitor layout", Pdu(7, 0xFFFF, Ext(7, Bytes(668, 0))), {status_error_7}, {}},
      {"kerberos", Pdu(7, 0xFFFF, ExtFlag(8, 1)), {status_error_7}, {}},
      {"client settings", Pdu(7, 0xFFFF, Ext(10, Concat({Le32(4), Text("{}{}")}))), {}, {}},
      {"read error", Pdu(7, 5, {}), {status_error_0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Codes are cleared per case so that the exit requested by destroy is not counted against the
    // cases after it.
    g_exit_codes.clear();
    HostSends(c.pdu);
    EXPECT_EQ(HostReceived(), c.answers);
    EXPECT_EQ(g_exit_codes, c.exits);
  }

  // The replayed connect event and the disconnect.
  g_exit_codes.clear();
  client_->OnPipeConnected();
  // OnPipeConnected is called directly, without HostSends, so its queued status error has to be
  // flushed before the host can read it.
  ASSERT_TRUE(Flush(*connection_));
  EXPECT_EQ(HostReceived(), (std::vector<Bytes>{status_error_0}));
  client_->OnPipeDisconnected();
  // A failed disconnect post asks for an exit with the same code as a failed destroy.
  EXPECT_EQ(g_exit_codes, (std::vector<UINT>{ERROR_INVALID_WINDOW_HANDLE}));
}

// A poster that refuses without giving a reason, and notes the last error it met on entry.
class SilentRefusalPoster : public BrowserPipeClient::Message_Poster {
 public:
  // The vector is borrowed, so it must outlive the posts made through this poster.
  explicit SilentRefusalPoster(std::vector<DWORD>* errors_on_entry) : errors_(errors_on_entry) {}
  BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) override {
    // The error is read before anything else here can change it. Returning FALSE without setting a
    // code then leaves whatever the caller had put there.
    errors_->push_back(GetLastError());
    return FALSE;
  }

 private:
  std::vector<DWORD>* errors_;
};

// A post fails only with a code of its own: the last error is cleared before it, so that whatever an earlier
// call left there (a read that pended leaves ERROR_IO_PENDING) is not taken for the post's failure.
TEST_F(IncomingTest, APostRefusedWithoutACodeIsNoFailure) {
  std::vector<DWORD> errors_on_entry;
  client_->SetMessagePoster(std::make_unique<SilentRefusalPoster>(&errors_on_entry));
  // A leftover error is planted before the PDU is sent. Pipe calls on the way may replace it, but
  // the poster must see 0 in either case.
  SetLastError(ERROR_ACCESS_DENIED);
  // The same PDU brought a status error when the post failed with code 1400; here the refusal has
  // no code, so no answer is expected.
  HostSends(Pdu(7, 0xFFFF, ExtFlag(8, 1)));
  EXPECT_EQ(errors_on_entry, std::vector<DWORD>{0});
  EXPECT_TRUE(HostReceived().empty());
  EXPECT_TRUE(g_exit_codes.empty());
}

TEST_F(IncomingTest, PipeEventsPostTheirMessagesWithoutRecords) {
  client_->OnPipeConnected();  // the builder's replay
  server_.Close();
  // The closed server end is noticed when the connection is next polled, so the pump has to run
  // before the disconnect message can be posted.
  ASSERT_TRUE(Pump(*connection_, [&] { return !connection_->IsConnected(); }));
  const std::vector<PostedMessage> posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, WM_BROWSER_PIPE_CONNECT);
  EXPECT_EQ(posted[1].message, WM_BROWSER_PIPE_DISCONNECT);
  EXPECT_EQ(posted[0].lparam, 0);
  EXPECT_EQ(posted[1].lparam, 0);
}

TEST_F(IncomingTest, AuthorizationAnswersReachTheirWaitingRequestOnce) {
  // The payload is an eight-byte id, lowest byte first, then two counted strings: error and value.
  // For 0x1122334455667788 the first byte sent is 0x88 and the last is 0x11.
  auto answer = [](uint64_t id, const std::string& error, const std::string& value) {
    Bytes id_bytes(8);
    for (int i = 0; i < 8; ++i) id_bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    return Pdu(1, 12, Concat({id_bytes, Counted(error), Counted(value)}));
  };
  std::future<AuthorizationAnswer> waiting = AddPendingAuthorizationRequest(0x1122334455667788ull);
  // Another instance's question, asked on another pipe: this pipe's answer for it is not taken.
  std::future<AuthorizationAnswer> foreign = AddPendingAuthorizationRequest(77);
  // Only compared, never used.
  const auto* other_pipe = reinterpret_cast<const BrowserPipeClient*>(uintptr_t{0x10});
  // Tying a request to a pipe decides whose answer may complete it. Request 77 goes to a pipe
  // other than client_, so the answer that client_ receives for 77 must leave it waiting.
  SetPendingAuthorizationRequestPipe(77, other_pipe);
  SetPendingAuthorizationRequestPipe(0x1122334455667788ull, client_.get());

  HostSends(answer(99, "", "stray"));  // no request waits: dropped
  HostSends(answer(77, "", "foreign"));
  // A zero wait polls without blocking. That is enough because HostSends returns after the answer
  // has been handled.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(foreign.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  HostSends(answer(0x1122334455667788ull, "", "Negotiate abc"));
  // This has to be an ASSERT: get() on a future that is not ready would block the test with no
  // time limit.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  AuthorizationAnswer got = waiting.get();
  EXPECT_EQ(got->http_connection_id, 0x1122334455667788ull);
  EXPECT_EQ(got->error_message, "");
  EXPECT_EQ(got->authorization_value, "Negotiate abc");
  {
    // The scope ends the lock before the next HostSends, whose handling looks up requests again. A
    // delivered request must have left the map by now.
    std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
    EXPECT_EQ(PendingAuthorizationRequests.count(0x1122334455667788ull), 0u);
  }

  // A second answer for the same id finds nothing; neither answer posts or replies.
  HostSends(answer(0x1122334455667788ull, "late", ""));
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(HostReceived().empty());
  EXPECT_TRUE(connection_->IsConnected());

  // The other pipe's own answer still completes it.
  auto message = std::make_shared<MsgAuthorizationHeaderValue>();
  message->http_connection_id = 77;
  // Delivery succeeds with the right pipe, which also shows that the earlier answer from the wrong
  // pipe did not use the request up.
  EXPECT_TRUE(DeliverAuthorizationAnswer(message, other_pipe));
  EXPECT_EQ(foreign.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(PendingAuthorizationRequestsTest, RemovedRequestsGetNoAnswer) {
  std::future<AuthorizationAnswer> waiting = AddPendingAuthorizationRequest(5);
  RemovePendingAuthorizationRequest(5);
  RemovePendingAuthorizationRequest(5);  // absent: nothing happens
  auto message = std::make_shared<MsgAuthorizationHeaderValue>();
  message->http_connection_id = 5;
  // With the request removed there is nobody to take the answer, and the return value reports
  // that.
  EXPECT_FALSE(DeliverAuthorizationAnswer(message, nullptr));
  // Removal destroys the promise unfulfilled, so a waiting caller is woken by an exception instead
  // of blocking forever.
  EXPECT_THROW(waiting.get(), std::future_error);  // broken promise
}

// The folder is put in front without checking the name, so an empty name yields the folder alone.
TEST(PipeNameTest, MakePipeNamePrefixesThePipeFolder) {
  EXPECT_EQ(MakePipeName("NUVClientSideBrowser_1_2"), "\\\\.\\pipe\\NUVClientSideBrowser_1_2");
  EXPECT_EQ(MakePipeName(""), "\\\\.\\pipe\\");
}

TEST(PipeNameTest, BrowserIdFromPipeName) {
  const std::string prefix = "\\\\.\\pipe\\NUVClientSideBrowser_";
  // The folder takes 9 characters and the fixed name 21. The cases below rely on this total, since
  // the parser goes by position and not by content.
  ASSERT_EQ(prefix.size(), 30u);
  struct Case {
    std::string name;
    uint16_t id;
  };
  // The id is the number after the underscore that follows the prefix, cut to 16 bits: 70000 -
  // 65536 = 4464, and -1 becomes 0xFFFF. Leading spaces and trailing text are tolerated, as in "
  // 42tail".
  const Case cases[] = {
      {prefix + "1234_7", 7},
      {prefix + "12x345", 345},
      {prefix + "5_70000", 4464},      // 70000 in 16 bits
      {prefix + "5_-1", 0xFFFF},
      {prefix + "5_ 42tail", 42},
      {"\\\\.\\pipe\\" + std::string(21, 'Z') + "9_3", 3},  // the prefix is not compared
  };
  for (const Case& c : cases) EXPECT_EQ(GetBrowserIDFromPipeName(c.name), c.id) << c.name;

  // Two kinds of failure are told apart. No digits after the underscore, or no second underscore,
  // is an invalid argument; a number too large to convert, or a name shorter than the 30-character
  // prefix, is out of range.
  EXPECT_THROW(GetBrowserIDFromPipeName(prefix + "12_"), std::invalid_argument);
  EXPECT_THROW(GetBrowserIDFromPipeName(prefix + "12"), std::invalid_argument);
  EXPECT_THROW(GetBrowserIDFromPipeName(prefix + "1_99999999999"), std::out_of_range);
  EXPECT_THROW(GetBrowserIDFromPipeName(std::string(20, 'n')), std::out_of_range);
}

TEST(BrowserPipeClientCreateTest, FailsWithoutAHostPipe) {
  // The name is fresh and no server has created it, so opening fails and Create returns an empty
  // pointer instead of throwing.
  EXPECT_FALSE(BrowserPipeClient::Create(nullptr, UniquePipeName("nohost")));
}

TEST(BrowserPipeClientCreateTest, KeepsThePipeName) {
  TestPipeServer server("named");
  std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, server.name());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->GetPipeName(), server.name());
  // The server has not called Accept; opening the existing pipe instance is enough for the client
  // to count as connected.
  EXPECT_TRUE(client->GetPipeClient()->IsConnected());
}

}  // namespace
