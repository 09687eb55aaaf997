/*
 * Interprets one line of control text and applies it to an Emulator. runControlCommand splits the
 * line into whitespace-separated words, and split() sorts the words after the command into
 * positional and key=value ones. The helpers number(), named() and allowOnly() check those words
 * before a device built by the devices factories, or a setting, is handed to the emulator. Every
 * failure inside a command is thrown and caught once at the end, so the caller gets a
 * ControlResult rather than an exception. statusText and controlHelp only produce text and change
 * nothing.
 */
#include "emulator/control.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "emulator/emulator.h"

namespace qv::emu {

namespace {

// The words after the command, sorted by whether they hold an '='.
struct Words {
  std::vector<std::string> plain;            // positional words after the command
  std::map<std::string, std::string> named;  // key=value words
};

// A word counts as key=value only when '=' is not its first character, so "=5" stays positional. A
// repeated key keeps its last value: "delay=1 delay=2" gives delay "2".
Words split(const std::vector<std::string>& words, std::size_t from) {
  Words w;
  for (std::size_t i = from; i < words.size(); ++i) {
    const auto eq = words[i].find('=');
    if (eq != std::string::npos && eq > 0) w.named[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    else w.plain.push_back(words[i]);
  }
  return w;
}

// Accepts only text that std::stod consumes completely. "1e-12" parses, while "12ps" or "x" throws
// std::invalid_argument naming the text; stod's own exceptions are rethrown in the same form, so
// callers see one error kind.
double number(const std::string& text) {
  std::size_t used = 0;
  double v = 0.0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    throw std::invalid_argument("not a number: " + text);
  }
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return v;
}

// A missing key yields the fallback. A key that is present but not numeric throws rather than
// falling back.
double named(const Words& w, const std::string& key, double fallback) {
  const auto it = w.named.find(key);
  return it == w.named.end() ? fallback : number(it->second);
}

// Rejects any key=value word whose key is not listed. With an empty list every named word is an
// error, which is how commands taking only positional words refuse settings.
void allowOnly(const Words& w, std::initializer_list<const char*> keys) {
  for (const auto& [k, v] : w.named) {
    bool known = false;
    for (const char* allowed : keys) known = known || k == allowed;
    if (!known) throw std::invalid_argument("unknown setting: " + k);
  }
}

// Builds the termination for port1 or port2 from its first positional word. open and short check
// their own keys, and every other kind then refuses all key=value words.
OnePort onePortFrom(const Words& w) {
  if (w.plain.empty()) throw std::invalid_argument("which termination?");
  const std::string& kind = w.plain[0];
  if (kind == "open") {
    allowOnly(w, {"delay", "c0", "c1", "c2", "c3"});
    // Keys not given keep the values a default-constructed OpenStandard holds.
    OpenStandard st;
    st.delay = named(w, "delay", st.delay);
    st.c0 = named(w, "c0", st.c0);
    st.c1 = named(w, "c1", st.c1);
    st.c2 = named(w, "c2", st.c2);
    st.c3 = named(w, "c3", st.c3);
    return devices::open(st);
  }
  if (kind == "short") {
    allowOnly(w, {"delay"});
    return devices::shortCircuit(named(w, "delay", 0.0));
  }
  // Reached only by kinds other than open and short, so "load delay=1" is rejected here.
  allowOnly(w, {});
  if (kind == "load") {
    // Both RE and IM are needed to set the load's reflection; with fewer positional words the
    // factory's default load is used.
    if (w.plain.size() >= 3) return devices::load(cplx(number(w.plain[1]), number(w.plain[2])));
    return devices::load();
  }
  if (kind == "nothing") return devices::nothing();
  if (kind == "gamma") {
    if (w.plain.size() < 3) throw std::invalid_argument("gamma needs RE IM");
    return devices::reflection(cplx(number(w.plain[1]), number(w.plain[2])));
  }
  if (kind == "s1p") {
    if (w.plain.size() < 2) throw std::invalid_argument("s1p needs a file");
    return devices::touchstoneOnePort(w.plain[1]);
  }
  throw std::invalid_argument("unknown termination: " + kind);
}

// Collects a multi-line snapshot: terminal and link paths, identity, connection, sweep state,
// receiver settings, pacing, one line per fault, and counters. The link part appears only when a
// link path is set.
std::string statusText(const Emulator& emu) {
  const InstrumentState s = emu.state();
  const Identity id = emu.identity();
  const ReceiverSettings r = emu.receiver();
  const Pacing p = emu.pacing();
  std::ostringstream o;
  o << "terminal " << emu.terminalPath();
  if (!emu.linkPath().empty()) o << " (link " << emu.linkPath() << ")";
  o << "\nidentity model=" << id.model << " serial=" << id.serial << " firmware=" << id.firmware;
  o << "\nconnected " << emu.connection().describe();
  o << "\npoints " << s.numPoints << ", averages " << s.averages << ", dwell " << s.dwell << ", mode "
    << receiverModeName(s.mode) << (s.sweeping ? ", sweeping" : "") << (s.continuousWave ? ", cw" : "");
  o << "\noffsets ref " << r.refOffsetVolts << " V, test " << r.testOffsetVolts << " V; noise " << r.noiseVolts
    << " V; temperature " << r.temperatureC << " degC";
  o << "\npacing " << (p.baud ? "baud" : "no-baud") << "," << (p.dwell ? "dwell" : "no-dwell");
  for (const Fault& f : emu.faults()) o << "\nfault " << f.describe();
  o << "\nbytes sent " << emu.bytesSent() << ", commands " << emu.transcript().size();
  return o.str();
}

}  // namespace

// Summary of the syntax runControlCommand accepts, returned as the text of "help".
const char* controlHelp() {
  return "port1|port2 open [delay=S] [c0=F c1= c2= c3=] | short [delay=S] | load [RE IM] | nothing\n"
         "            | gamma RE IM | s1p FILE\n"
         "through [delay=S] [loss=DB] | attenuator DB | filter [centre=HZ] [bw=HZ]\n"
         "amplifier GAIN_DB P1DB_DBM [ampm=DEG_PER_DB] [phase=DEG] [in=DB] [out=DB] | s2p FILE | disconnect\n"
         "errors default|ideal | offsets REF_V TEST_V | noise RMS_V [SEED] | quantise on|off\n"
         "temperature DEGC | pacing on|off | ready R|S\n"
         "fault silence-after N | no-reply CMD [TIMES] | short CMD KEEP [TIMES] | stale CMD BYTES [TIMES]\n"
         "      | garbage CMD BYTES [TIMES] | delay CMD MS [TIMES] | abort-no-xx | abort-ignored | unlocked\n"
         "      | pause CMD BYTES-BEFORE MS [TIMES] | stray CMD BYTES-BEFORE BYTES [TIMES]\n"
         "      | late CMD LAST-BYTES MS [TIMES]   (any fault may end in: after N)\n"
         "faults clear | inject BYTES | identity [serial=NNNN] [firmware=X.Y] [model=TEXT]\n"
         "transcript [N] | status | help | quit";
}

// Blank lines, and lines whose first word starts with '#', return the default result (ok, no
// text). Commands that change state answer "ok". status, help, transcript, the fault listing and
// quit set their own text and return early. Any exception becomes ok=false with the text "error: "
// plus its message.
ControlResult runControlCommand(Emulator& emu, const std::string& line) {
  ControlResult result;
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  if (words.empty() || words[0][0] == '#') return result;
  const std::string& cmd = words[0];
  try {
    const Words w = split(words, 1);
    auto rest = [&]() {
      // The command is the first word, so its first occurrence in the line is where it starts,
      // even after leading blanks. The result begins at the next non-blank character, or is empty,
      // so fault and inject can parse their own grammar from the raw text.
      const auto at = line.find(cmd) + cmd.size();
      const auto first = line.find_first_not_of(" \t", at);
      return first == std::string::npos ? std::string() : line.substr(first);
    };
    if (cmd == "port1" || cmd == "port2") {
      emu.setPort(cmd == "port1" ? 1 : 2, onePortFrom(w));
    } else if (cmd == "through") {
      allowOnly(w, {"delay", "loss"});
      emu.connect(devices::through(named(w, "delay", 0.0), named(w, "loss", 0.0)));
    } else if (cmd == "attenuator") {
      allowOnly(w, {});
      if (w.plain.empty()) throw std::invalid_argument("attenuator needs DB");
      emu.connect(devices::attenuator(number(w.plain[0])));
    } else if (cmd == "filter") {
      allowOnly(w, {"centre", "bw"});
      emu.connect(devices::bandPassFilter(named(w, "centre", 1e9), named(w, "bw", 200e6)));
    } else if (cmd == "amplifier") {
      // phase= must be listed even though only its presence is tested below, or allowOnly would
      // reject it.
      allowOnly(w, {"ampm", "in", "out", "phase"});
      if (w.plain.size() < 2) throw std::invalid_argument("amplifier needs GAIN_DB P1DB_DBM");
      std::vector<TwoPort> stages;
      // Example: "amplifier 20 10 in=10 out=20" builds attenuator(10), the amplifier and
      // attenuator(20), so a small signal sees 20 - 10 - 20 = -10 dB.
      const double in = named(w, "in", 0.0), outAtt = named(w, "out", 0.0);
      if (in != 0.0) stages.push_back(devices::attenuator(in));
      // With phase= the amplifier is matched and its phase follows its output
      // power (ampm= then per dB of output) instead of its compression.
      if (w.named.count("phase"))
        stages.push_back(devices::phaseAmplifier(number(w.plain[0]), number(w.plain[1]), named(w, "ampm", 0.0),
                                                 named(w, "phase", 0.0)));
      else
        stages.push_back(devices::amplifier(number(w.plain[0]), number(w.plain[1]), named(w, "ampm", -2.0)));
      if (outAtt != 0.0) stages.push_back(devices::attenuator(outAtt));
      // A single stage is connected as it is, keeping its own name rather than a cascade of one.
      emu.connect(stages.size() == 1 ? stages[0] : devices::cascade(stages));
    } else if (cmd == "s2p") {
      if (w.plain.empty()) throw std::invalid_argument("s2p needs a file");
      emu.connect(devices::touchstoneTwoPort(w.plain[0]));
    } else if (cmd == "disconnect") {
      emu.disconnectAll();
    } else if (cmd == "errors") {
      // With no argument, which is empty and falls through to the error.
      const std::string which = w.plain.empty() ? "" : w.plain[0];
      if (which == "default") emu.setErrorModel(defaultErrorModel());
      else if (which == "ideal") emu.setErrorModel(idealErrorModel());
      else throw std::invalid_argument("errors default|ideal");
    } else if (cmd == "offsets") {
      if (w.plain.size() < 2) throw std::invalid_argument("offsets REF_V TEST_V");
      emu.setReceiverOffsets(number(w.plain[0]), number(w.plain[1]));
    } else if (cmd == "noise") {
      if (w.plain.empty()) throw std::invalid_argument("noise RMS_V [SEED]");
      // The seed is read as a number and converted to an unsigned integer; it defaults to 1 when
      // omitted.
      emu.setNoise(number(w.plain[0]), w.plain.size() > 1 ? std::uint64_t(number(w.plain[1])) : 1);
    } else if (cmd == "quantise") {
      ReceiverSettings r = emu.receiver();
      // Only a single word "off" turns quantising off; "quantise" alone, or any other word, turns
      // it on.
      r.quantiseSamples = !(w.plain.size() == 1 && w.plain[0] == "off");
      emu.setReceiver(r);
    } else if (cmd == "temperature") {
      if (w.plain.empty()) throw std::invalid_argument("temperature DEGC");
      emu.setTemperature(number(w.plain[0]));
    } else if (cmd == "pacing") {
      // Same rule as quantise, and baud and dwell pacing are switched together.
      const bool on = !(w.plain.size() == 1 && w.plain[0] == "off");
      Pacing p = emu.pacing();
      p.baud = p.dwell = on;
      emu.setPacing(p);
    } else if (cmd == "ready") {
      // The answer must be exactly one character, which is stored as given.
      if (w.plain.empty() || w.plain[0].size() != 1) throw std::invalid_argument("ready CHAR");
      emu.setReadyAnswer(w.plain[0][0]);
    } else if (cmd == "fault") {
      emu.addFault(parseFault(rest()));
    } else if (cmd == "faults") {
      if (w.plain.size() == 1 && w.plain[0] == "clear") emu.clearFaults();
      else {
        // Any word other than clear, or none at all, lists the faults one per line and skips the
        // "ok". With no faults the text is empty.
        for (const Fault& f : emu.faults()) result.text += (result.text.empty() ? "" : "\n") + f.describe();
        return result;
      }
    } else if (cmd == "inject") {
      emu.injectBytes(parseByteList(rest()));
    } else if (cmd == "identity") {
      allowOnly(w, {"serial", "firmware", "model"});
      Identity id = emu.identity();
      // Only the given keys change; the others keep the emulator's current identity.
      if (w.named.count("serial")) id.serial = w.named.at("serial");
      if (w.named.count("firmware")) id.firmware = w.named.at("firmware");
      if (w.named.count("model")) id.model = w.named.at("model");
      emu.setIdentity(id);
    } else if (cmd == "transcript") {
      const auto all = emu.transcript();
      // Defaults to the last 20 entries. A larger N is clamped to the transcript's size, so the
      // loop start never underflows.
      std::size_t n = w.plain.empty() ? 20 : std::size_t(number(w.plain[0]));
      n = std::min(n, all.size());
      for (std::size_t i = all.size() - n; i < all.size(); ++i)
        result.text += (result.text.empty() ? "" : "\n") + all[i].text();
      return result;
    } else if (cmd == "status") {
      result.text = statusText(emu);
      return result;
    } else if (cmd == "help") {
      result.text = controlHelp();
      return result;
    } else if (cmd == "quit" || cmd == "exit") {
      result.quit = true;
      result.text = "bye";
      return result;
    } else {
      throw std::invalid_argument("unknown command: " + cmd + " (try help)");
    }
    result.text = "ok";
  } catch (const std::exception& e) {
    result.ok = false;
    result.text = std::string("error: ") + e.what();
  }
  return result;
}

}  // namespace qv::emu
