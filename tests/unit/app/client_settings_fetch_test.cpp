// The start-up settings fetch against a real named pipe whose server end plays the host.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/client_settings_fetch.h"
#include "channel/browser_pipe_client.h"
#include "channel/browser_thread.h"
#include "channel/browser_window_messages.h"
#include "channel/pdu.h"
#include "channel_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first two tests expect the fetch to return this exact text, so any reformatting of the JSON
// on the way would fail them.
const char kSettings[] =
    R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
    R"({"config_name":"GPU","config_value":0}]}]})";

// An EXPECT is used because ASSERT needs a void function; if building fails, the test is marked
// failed and runs on with whatever the buffer holds.
Bytes SettingsPdu(uint16_t browser_id, const std::string& json) {
  Bytes pdu;
  EXPECT_TRUE(pdu::BuildClientSettings(browser_id, json, &pdu));
  return pdu;
}

// The cast cuts to whole milliseconds, so EXPECT_GT(elapsed, 1000) needs at least 1001 ms to have
// passed.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SettingsFetchTest : public testing::Test {
 protected:
  // The server end has to exist before the client opens it by name, and Accept comes after the
  // client has connected.
  void SetUp() override {
    ASSERT_TRUE(server_.IsValid());
    client_ = BrowserPipeClient::Create(nullptr, server_.name());
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(server_.Accept());
  }

  // What the instance's own I/O thread does with the pipe after the fetch: a client-settings PDU reaches
  // the instance window as WM_BROWSER_SET_BROWSER_ID.
  void ExpectLaterSettingsReachTheWindow(uint16_t browser_id, bool host_sends) {
    MessageWindow window;
    client_->SetWindow(window.hwnd());
    scoped_refptr<CBrowserThread> io(CBrowserThread::Create(client_));
    ASSERT_TRUE(io->Start());
    if (host_sends) {
      ASSERT_TRUE(server_.WriteMessage(SettingsPdu(browser_id, kSettings)));
    }

    std::vector<PostedMessage> posted;
    const auto start = Clock::now();
    // Polls in 10 ms steps and leaves with the first batch of messages; after 5 seconds the count
    // check below fails instead of the test hanging.
    while (posted.empty() && MsSince(start) < 5000) {
      Sleep(10);
      posted = TakePostedMessages(window.hwnd());
    }
    // The thread is stopped and the window taken back before the ASSERT, which returns on failure:
    // otherwise the thread could go on posting to a window that is already destroyed.
    io->Stop(true);
    client_->ClearWindow();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_BROWSER_SET_BROWSER_ID));
    // The message carries ownership of the record. It was taken off the queue here, so no window
    // procedure will free it.
    auto* record = reinterpret_cast<BrowserIdRecord*>(posted[0].lparam);
    EXPECT_EQ(record->browser_id, browser_id);
    delete record;
  }

  TestPipeServer server_{"settings_fetch"};
  std::shared_ptr<BrowserPipeClient> client_;
};

TEST_F(SettingsFetchTest, SettingsSentAtOnceAreTakenWithinAPollingStep) {
  ASSERT_TRUE(server_.WriteMessage(SettingsPdu(7, kSettings)));
  const auto start = Clock::now();
  EXPECT_EQ(get_json_client_settings(client_), kSettings);
  EXPECT_LT(MsSince(start), 500);

  // The fetch's thread and callback are gone; the pipe is still the instance's to serve.
  ExpectLaterSettingsReachTheWindow(8, true);
}

TEST_F(SettingsFetchTest, SettingsSentWhileWaitingAreTaken) {
  std::thread host([this] {
    Sleep(300);
    server_.WriteMessage(SettingsPdu(7, kSettings));
  });
  const auto start = Clock::now();
  const std::string settings = get_json_client_settings(client_);
  const int64_t elapsed = MsSince(start);
  // The elapsed time was read before the join, so it covers the fetch alone. The host writes after
  // 300 ms; 250 leaves room for its thread having started a little before the clock.
  host.join();
  EXPECT_EQ(settings, kSettings);
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 900);
}

TEST_F(SettingsFetchTest, AHostSilentForOneAndAHalfSecondsGivesNothingAfterOneSecond) {
  std::thread host([this] {
    Sleep(1500);
    server_.WriteMessage(SettingsPdu(9, kSettings));
  });
  const auto start = Clock::now();
  const std::string settings = get_json_client_settings(client_);
  const int64_t elapsed = MsSince(start);
  EXPECT_EQ(settings, "");
  // The limits sit between the fetch's own end and the host's write: more than 1000 ms shows it
  // waited its full time, less than 1400 shows it did not wait for the write at 1500.
  EXPECT_GT(elapsed, 1000);
  EXPECT_LT(elapsed, 1400);

  // The late settings reach the instance window, not the finished fetch.
  host.join();
  // After the join the PDU with id 9 is already in the pipe, so the helper must not send another
  // one.
  ExpectLaterSettingsReachTheWindow(9, false);
}

TEST(SettingsFetchWithoutClientTest, ReturnsNothingAtOnce) {
  const auto start = Clock::now();
  EXPECT_EQ(get_json_client_settings(nullptr), "");
  EXPECT_LT(MsSince(start), 50);
}

}  // namespace
