#pragma once
// The library's own instrument routines: the link (port scan, ready probe
// with its "E" answer, reply collection), the start-up reads, plan loading
// and the settings commands. They differ from the program's in what a client
// can observe: short time-outs, the CommError flag instead of status panels,
// message titles, and no timers. The arithmetic (synthesiser words, level
// codes, ADC words, electrical delay) is the program's, called from link/.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "automation/context.h"
#include "link/eeprom_tables.h"
#include "link/instrument_reads.h"

namespace qv::lib {

constexpr const char* kModelNumber = "ZT40-22-07";
constexpr int kProbeTimeoutMs = 200;

// --- link ---
void SendString(Context& c, std::string_view s);
// Collects bytes until at least `count` arrived; the deadline is re-armed by
// every arrival. Clears CommError and NoResponse first and sets both on a
// time-out. Whole chunks are appended, so the reply may be longer than count.
// A port that vanishes during the wait ends it at once as a time-out would.
std::string ReadReply(Context& c, std::int32_t count, std::int32_t timeoutMs);
// ReadReply, telling `progress` how many bytes have come before each wait.
std::string ReadCounted(Context& c, std::int32_t count, double timeoutMs,
                        const std::function<void(std::size_t)>& progress);
// A reply of receiver words, each the sum of NumAverages samples: ReadCounted
// that also fails on a word the instrument cannot send. After a failure the
// instrument is settled (SettleAfterFailedReply) before this returns.
std::string ReadWords(Context& c, std::int32_t count, double timeoutMs,
                      const std::function<void(std::size_t)>& progress = {});
// After a failed sweep or word reply: forgets what the instrument holds and,
// when it had been talking, drains the line and waits (bounded) until it
// answers a probe with nothing behind it.
void SettleAfterFailedReply(Context& c, bool instrumentTalked);
// "Q" and its answer within 200 ms: the character(s) received, or "E".
std::string CheckReady(Context& c);
// The start-up tables are read block after block, each block closed by the
// probe of the next (link/eeprom_tables.h): the library's link for that, its
// flags set as every other exchange of the library sets them.
BlockExchange LibraryBlockExchange(Context& c);
// Scans COM1..COM16, then resets the defaults and, with an instrument, reads
// its tables and the receiver offset. Returns the port number, or 0 when no
// instrument answered or its tables were not read whole.
std::int16_t OpenComPort(Context& c);
std::string GetModelID(Context& c);
std::int16_t ReadSerialNumber(Context& c);
std::int16_t GetInBufferCount(Context& c);
std::string GetInputString(Context& c);

// The library's link as an Exchange, for the routines it shares with the
// program (link/instrument_reads.h): its probe, sender and reader set
// CommError and NoResponse as every other exchange of the library does.
Exchange LibraryExchange(Context& c);

// --- what the instrument holds (LinkState::holds) ---
inline InstrumentHolds& Holds(Context& c) { return c.state->shared.link.holds; }
// FND found an instrument.
void InstrumentFound(Context& c);
void ForgetInstrumentSettings(Context& c);
// The instrument holds the plan in force (a complete load of it).
bool PlanHeld(const Context& c);
// Sends whatever the instrument is not known to hold of what a sweep or a
// standard is decoded with (the plan, the averaging count, the dwell), each
// after a probe of its own; false when the instrument did not answer. The
// receiver mode stays the client's (SetRXQ) and the standards' own.
bool EnsureInstrumentHolds(Context& c);

// --- start-up reads and receiver monitoring ---
// The level tables and the receiver table; false (after its message) when
// they were not read whole.
bool ReadInstrumentTables(Context& c);
void MeasureRxOffset(Context& c);
float CheckRxTemperature(Context& c);

// --- plan loading ---
void LoadFreqSweep(Context& c);
// LoadFreqSweep without its message (link/sweep_table WritePlan): false
// when the instrument did not answer before the header, or did not answer a
// block's probe alone.
bool SendFreqPlan(Context& c);
double AdcToVolts(const Context& c, float b1, float b2, float b3);

// --- settings commands ---
// False (after its message) when the probe went unanswered.
bool SetAverages(Context& c);
void SetDwellTime(Context& c);
// The two without their messages: false when the probe went unanswered.
bool SendAverages(Context& c);
bool SendDwellTime(Context& c);
void SetPort1Level(Context& c);
// Continuous output at `freqMHz` and `level` dBm from sweep point 0; the
// plan's first record goes back afterwards. "OK" or "Error".
std::string SetSigGenCW(Context& c, float freqMHz, std::int16_t level);
// Rotates one corrected point (1-based `point` of the current plan) by a
// reference-plane delay in seconds: the program's routine on this state.
void ApplyElectricalDelay(const Context& c, double re, double im, double delay, double& outRe, double& outIm,
                          std::int16_t point);

}  // namespace qv::lib
