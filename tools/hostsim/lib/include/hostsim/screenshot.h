// The client's screenshots: the JSON message "setClientScreenshot" (sent whole or joined from "_OrvDM"
// chunks) carries the page's JPEG as base64 in "b64dataBytes".
#pragma once

#include <optional>
#include <string>

#include "hostsim/pdu.h"

namespace hostsim {

// Whether the PDU is a whole "json" message with "cmd" "setClientScreenshot".
bool IsScreenshot(const Pdu& pdu);
// Whether the PDU is neither a screenshot message nor one of the "_OrvDM" chunks that carry one: what a
// test waits for when the page's screenshots arrive beside the messages it is about.
bool NotScreenshot(const Pdu& pdu);
// The image bytes of a screenshot message; none for other PDUs or base64 that does not decode.
std::optional<std::string> ScreenshotImage(const Pdu& pdu);

}  // namespace hostsim
