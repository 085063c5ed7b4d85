/*
 * Recognises JSON PDUs that carry a client screenshot and decodes their image. NotScreenshot also
 * refuses chunks, so a wait for other messages can skip both forms.
 */
#include "hostsim/screenshot.h"

#include <nlohmann/json.hpp>

namespace hostsim {

namespace {

constexpr char kScreenshotCommand[] = "setClientScreenshot";

}  // namespace

bool IsScreenshot(const Pdu& pdu) {
  return pdu.name == "json" && pdu.Lookup("cmd") == std::optional<std::string>(kScreenshotCommand);
}

bool NotScreenshot(const Pdu& pdu) {
  if (pdu.name != "json") return true;
  if (IsScreenshot(pdu)) return false;
  // Chunks are sent for screenshots only.
  return !pdu.Lookup("_OrvDM").has_value();
}

std::optional<std::string> ScreenshotImage(const Pdu& pdu) {
  if (pdu.name != "json" || !pdu.json) return std::nullopt;
  // With exceptions off, text that is not JSON yields a discarded value, which the object test on
  // the next line turns into nullopt.
  const nlohmann::json message = nlohmann::json::parse(*pdu.json, nullptr, false);
  if (!message.is_object() || message.value("cmd", "") != kScreenshotCommand) return std::nullopt;
  const auto data = message.find("b64dataBytes");
  if (data == message.end() || !data->is_string()) return std::nullopt;
  return DecodeBase64(data->get<std::string>());
}

}  // namespace hostsim
