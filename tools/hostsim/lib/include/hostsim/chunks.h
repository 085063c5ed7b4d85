// Joins the base64 "_OrvDM" chunks of one long client message, as the host does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/pdu.h"

namespace hostsim {

class ChunkAssembler {
 public:
  // Takes a decoded "json-chunk" PDU (others are ignored). When it completes its message, returns the
  // reassembled message: name "json", `chunks` set, `json` the decoded text, `problem` set when the
  // pieces did not join (a count that changed, a repeated index, base64 that does not decode).
  std::optional<Pdu> Add(const Pdu& chunk);

  // Messages begun and not finished.
  size_t Pending() const { return partial_.size(); }

 private:
  struct Partial {
    uint64_t count = 0;
    std::map<uint64_t, std::string> pieces;
    std::string problem;
  };
  // Keyed by the header's browser id and the chunk id.
  std::map<std::pair<uint16_t, uint64_t>, Partial> partial_;
};

}  // namespace hostsim
