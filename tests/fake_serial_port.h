/*
 * Replies reach the read side only lazily: Reply queues an Arrival stamped with NowMs() plus its
 * delay, and each BytesWaiting or ReadAll first moves every due arrival, in queue order, into the
 * buffer. Write records the bytes and then runs onWrite, so a handler can answer each command with
 * timed replies.
 */
#pragma once
// An in-memory serial port for link tests: bytes can be scheduled to arrive
// at given times after a write, and everything written is recorded.

#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qv::testing {

class FakeSerialPort : public SerialPort {
 public:
  struct Arrival {
    double atMs;
    std::string bytes;
  };

  // Called for every write; may schedule replies with Reply().
  std::function<void(const std::string&)> onWrite;
  std::string written;
  bool openable = true;
  bool open = false;
  int number = 0;

  // Arrivals stay in call order, so a later Reply with a shorter delay still waits behind an
  // earlier one: Deliver stops at the first arrival not yet due.
  void Reply(const std::string& bytes, double afterMs = 0) { pending.push_back({NowMs() + afterMs, bytes}); }
  // Preloaded bytes skip the queue and can be read at once, even while the port is closed.
  void Preload(const std::string& bytes) { buffer += bytes; }

  // Changing the number closes the port, so Open must be called again before Write succeeds.
  void SetPortNumber(int n) override { number = n, open = false; }
  int PortNumber() const override { return number; }
  bool SetSettings(std::string_view) override { return true; }
  void SetRtsHandshake(bool) override {}
  void SetBufferSizes(int, int) override {}
  bool Open() override { return open = openable; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  int BytesWaiting() override {
    Deliver();
    return static_cast<int>(buffer.size());
  }
  std::string ReadAll() override {
    Deliver();
    std::string b;
    b.swap(buffer);
    return b;
  }
  bool Write(std::string_view bytes) override {
    if (!open) return false;
    written += bytes;
    if (onWrite) onWrite(std::string(bytes));
    return true;
  }
  // Polls every 200 microseconds until a due arrival lands or ms milliseconds pass; a closed port
  // gives false at once.
  bool WaitForBytes(int ms) override {
    if (!open) return false;
    const double until = NowMs() + ms;
    while (BytesWaiting() == 0 && NowMs() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return !buffer.empty();
  }

 private:
  void Deliver() {
    const double now = NowMs();
    while (!pending.empty() && pending.front().atMs <= now) {
      buffer += pending.front().bytes;
      pending.pop_front();
    }
  }
  std::deque<Arrival> pending;
  std::string buffer;
};

}  // namespace qv::testing
