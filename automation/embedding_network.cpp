#include "automation/embedding_network.h"

#include <exception>
#include <memory>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/messages.h"
#include "traces/embedding_files.h"

namespace qv::lib {

namespace {

// dB/angle pairs with the longer pi; the file type decides what is written;
// equal neighbouring frequencies in three or more rows end the load before
// any array is written.
constexpr EmbeddingRules kLibraryEmbedding{kLongPi, false, true};

}  // namespace

std::string LoadEmbeddingNetwork(Context& c, std::int16_t side, const std::string& fileName) {
  State& s = c.state->shared;
  Flag& on = side == 0 ? s.settings.Fixture1On : s.settings.Fixture2On;
  try {
    // Opened as named: a relative name against the client's current folder.
    const std::optional<std::string> content = ReadWholeFile(fileName, kTouchstoneMaxBytes);
    if (content) {
      auto net = std::make_unique<EmbeddingNetwork>(ReadEmbeddingNetwork(*content, kLibraryEmbedding));
      if (InterpolateOrReport(s, side, *net) && !net->fileType.empty()) {
        c.networks[side == 0 ? 0 : 1] = std::move(net);
        return "OK";
      }
    }
  } catch (const std::exception&) {
    // A file the reader cannot take (or a plan the arrays cannot hold).
  }
  c.networks[side == 0 ? 0 : 1].reset();
  on = kFalse;
  return "Error";
}

void ReinterpolateEmbeddingNetworks(Context& c) {
  Settings& set = c.state->shared.settings;
  ReinterpolateNetworks(c.state->shared, c.networks,
                        [&set](int side) { (side == 0 ? set.Fixture1On : set.Fixture2On) = kFalse; });
}

}  // namespace qv::lib
