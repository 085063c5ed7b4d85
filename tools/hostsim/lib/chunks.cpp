/*
 * Puts JSON messages that arrive split into base64 chunks back together as one PDU. A call files
 * its chunk under the browser and chunk id and returns nothing until the set is complete or a
 * chunk contradicts it; then the pieces are joined, decoded and returned, and the entry is
 * dropped.
 */
#include "hostsim/chunks.h"

#include <nlohmann/json.hpp>

namespace hostsim {

std::optional<Pdu> ChunkAssembler::Add(const Pdu& chunk) {
  if (chunk.name != "json-chunk" || !chunk.Has("chunk-id") || !chunk.json) return std::nullopt;
  const auto key = std::make_pair(chunk.browser_id, static_cast<uint64_t>(chunk.Number("chunk-id")));
  const uint64_t index = static_cast<uint64_t>(chunk.Number("i"));
  const uint64_t count = static_cast<uint64_t>(chunk.Number("count"));
  nlohmann::json j = nlohmann::json::parse(*chunk.json, nullptr, false);
  // A chunk that doesn't parse, or has no string under "bytes", counts as an empty piece.
  std::string piece = j.is_object() && j.value("bytes", nlohmann::json()).is_string() ? j["bytes"].get<std::string>() : "";

  Partial& partial = partial_[key];
  // The first chunk fixes the count: with 3, indexes 0 to 2 are accepted and the third distinct
  // one completes the message.
  if (partial.pieces.empty() && partial.count == 0) partial.count = count;
  if (count != partial.count) {
    partial.problem = "chunk " + std::to_string(index) + " gives count " + std::to_string(count) + ", earlier ones " +
                      std::to_string(partial.count);
  }
  if (index >= partial.count) {
    partial.problem = "chunk index " + std::to_string(index) + " not below count " + std::to_string(partial.count);
  } else if (!partial.pieces.emplace(index, std::move(piece)).second) {
    partial.problem = "chunk index " + std::to_string(index) + " came twice";
  }
  // A problem ends the wait at once, so a broken message comes back with the pieces that had
  // arrived.
  if (partial.pieces.size() < partial.count && partial.problem.empty()) return std::nullopt;

  Pdu whole;
  whole.direction = Direction::kClientToHost;
  whole.browser_id = chunk.browser_id;
  whole.type = chunk.type;
  whole.name = "json";
  whole.chunks = partial.pieces.size();
  whole.problem = partial.problem;
  std::string base64;
  for (const auto& [i, text] : partial.pieces) base64 += text;
  std::optional<std::string> text = DecodeBase64(base64);
  if (!text) {
    if (!whole.problem.empty()) whole.problem += "; ";
    whole.problem += "joined chunks are not base64";
  }
  whole.json = text.value_or("");
  Field length;
  length.name = "length";
  length.unsigned_value = whole.json->size();
  length.signed_value = static_cast<int64_t>(whole.json->size());
  whole.fields.push_back(length);
  Field json;
  json.name = "json";
  json.kind = Field::Kind::kText;
  json.text = *whole.json;
  whole.fields.push_back(std::move(json));
  // partial refers into this entry, so the erase comes after its last use.
  partial_.erase(key);
  return whole;
}

}  // namespace hostsim
