// The CEF stand-in's call record (the file CEF_STANDIN_LOG names): one JSON object per line, appended by
// the browser and renderer processes while they run.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The recorded calls named |call|, in order; every recorded call when |call| is empty. A line that does not
// parse (one still being written) is skipped.
std::vector<nlohmann::json> RecordedCalls(const std::wstring& record, const std::string& call = std::string());
