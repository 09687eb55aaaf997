#pragma once
// The one serial-port object through which every instrument conversation
// runs. Port numbers 1..16 are mapped to device paths by the port table.
// A port that vanishes (adaptor unplugged, pseudo-terminal closed) is closed
// as soon as the loss shows, also while no one waits on it (a modal window's
// event loop over a waiting sweep), and then behaves like a port that never
// answers.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 16;

// Device path of port number n (1..16): QUORVIEW_COM<n> when set, else
// /dev/ttyUSB0..7, /dev/ttyACM0..3, /dev/ttyS0..3 in that order. Empty for
// numbers outside 1..16.
std::string PortDevicePath(int n);

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Which port the next Open uses (1 to 16, see PortDevicePath).
  virtual void SetPortNumber(int n) = 0;
  virtual int PortNumber() const = 0;
  // Line settings such as "115200,N,8,1"; applied at the next Open.
  virtual bool SetSettings(std::string_view settings) = 0;
  virtual void SetRtsHandshake(bool on) = 0;
  virtual void SetBufferSizes(int in, int out) = 0;

  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // True once the port has closed itself because its device went away;
  // false again after an Open that succeeds or a Close.
  virtual bool Vanished() const { return false; }

  // Bytes received and not yet read.
  virtual int BytesWaiting() = 0;
  // Takes every waiting byte.
  virtual std::string ReadAll() = 0;
  // Sends the bytes; false when the port is closed or the write failed (the
  // port is then closed).
  virtual bool Write(std::string_view bytes) = 0;
  // Blocks up to `ms` milliseconds until at least one byte is waiting;
  // returns at once when bytes are already waiting. False on time-out or a
  // closed port. Lets the caller poll without spinning the processor.
  virtual bool WaitForBytes(int ms) = 0;

  // Appends every waiting byte to `to` and returns how many there were:
  // the read of a polling loop, without a buffer of its own per read.
  virtual size_t AppendAll(std::string& to) {
    const std::string b = ReadAll();
    to += b;
    return b.size();
  }
  // Blocks up to `ms` milliseconds until at least `count` bytes are waiting
  // (at least one, whatever `count`), without waking for every byte on the
  // way; returns at once when they already are. False when fewer arrived in
  // time or the port is closed.
  virtual bool WaitForCount(int count, int ms) {
    (void)count;
    return WaitForBytes(ms);
  }
};

std::unique_ptr<SerialPort> MakeSerialPort();

}  // namespace qv
