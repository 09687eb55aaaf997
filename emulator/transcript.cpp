/*
 * Renders received commands as text, one per line: the name, then the argument bytes in decimal.
 * Unless full output is asked for, "W" and "EE" keep only their first three bytes and "N" keeps
 * none, and the remaining data is shown as a bracketed count.
 */
#include "emulator/transcript.h"

namespace qv::emu {

std::string ReceivedCommand::text(bool full) const {
  std::string s = name;
  size_t header = args.size();
  if (!full) {
    if (name == "W" || name == "EE") header = std::min<size_t>(3, args.size());
    else if (name == "N") header = 0;
  }
  for (size_t i = 0; i < header; ++i) s += " " + std::to_string(args[i]);
  if (header < args.size()) s += " [" + std::to_string(args.size() - header) + "]";
  return s;
}

std::string transcriptText(const std::vector<ReceivedCommand>& commands, bool full) {
  std::string s;
  for (const auto& c : commands) s += c.text(full) + "\n";
  return s;
}

}  // namespace qv::emu
