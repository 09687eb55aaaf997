#include "platform/serial_port.h"

#include <QSerialPort>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv {

std::string PortDevicePath(int n) {
  if (n < kFirstPort || n > kLastPort) return {};
  const std::string var = "QUORVIEW_COM" + std::to_string(n);
  if (const char* p = std::getenv(var.c_str()); p && *p) return p;
  if (n <= 8) return "/dev/ttyUSB" + std::to_string(n - 1);
  if (n <= 12) return "/dev/ttyACM" + std::to_string(n - 9);
  return "/dev/ttyS" + std::to_string(n - 13);
}

namespace {

// How far apart a port typically hands over received bytes.
constexpr long long kBurstUs = 1000;

// Errors after which the device is gone: reads fail or the hung-up
// terminal only reports end of file (which Qt reports as a read error).
bool DeviceGone(QSerialPort::SerialPortError e) {
  return e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::PermissionError ||
         e == QSerialPort::DeviceNotFoundError;
}

class QtSerialPort final : public SerialPort {
 public:
  QtSerialPort() {
    // Qt also reads the port from the event loop, for instance while a modal
    // window runs its own loop over a waiting sweep. A hung-up terminal stays
    // readable forever, so its read notifier would fire on every pass of that
    // loop: the port is closed at the first error instead, wherever it comes
    // from, and the waiting sweep finds it closed when it resumes.
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
      if (DeviceGone(e) && port_.isOpen()) Vanish();
    });
  }
  void SetPortNumber(int n) override {
    if (port_.isOpen()) port_.close();
    number_ = n;
  }
  int PortNumber() const override { return number_; }

  bool SetSettings(std::string_view s) override {
    // "baud,parity,data,stop"
    std::string text(s);
    long baud = 0;
    char parity = 'N';
    int data = 8, stop = 1;
    if (std::sscanf(text.c_str(), "%ld,%c,%d,%d", &baud, &parity, &data, &stop) != 4) return false;
    baud_ = static_cast<int>(baud);
    parity_ = parity;
    data_ = data;
    stop_ = stop;
    if (port_.isOpen()) Apply();
    return true;
  }
  void SetRtsHandshake(bool on) override {
    rts_ = on;
    if (port_.isOpen()) Apply();
  }
  // Qt buffers without limit; the sizes are kept for completeness.
  void SetBufferSizes(int in, int out) override { inSize_ = in, outSize_ = out; }

  bool Open() override {
    if (port_.isOpen()) return true;
    const std::string path = PortDevicePath(number_);
    if (path.empty()) return false;
    port_.setPortName(QString::fromStdString(path));
    if (!port_.open(QIODevice::ReadWrite)) return false;
    Apply();
    vanished_ = false;
    return true;
  }
  void Close() override {
    vanished_ = false;
    if (port_.isOpen()) port_.close();
  }
  bool IsOpen() const override { return port_.isOpen(); }
  bool Vanished() const override { return vanished_; }

  int BytesWaiting() override {
    if (!port_.isOpen()) return 0;
    Pump(0);
    return static_cast<int>(port_.bytesAvailable());
  }
  std::string ReadAll() override {
    if (!port_.isOpen()) return {};
    Pump(0);
    justFetched_ = false;
    const QByteArray b = port_.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
  }
  bool Write(std::string_view bytes) override {
    if (!port_.isOpen()) return false;
    const qint64 n = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (n != static_cast<qint64>(bytes.size())) {
      Vanish();
      return false;
    }
    // Push the bytes out now: the conversation is synchronous.
    while (port_.isOpen() && port_.bytesToWrite() > 0) {
      if (!port_.waitForBytesWritten(1000)) {
        if (port_.error() != QSerialPort::TimeoutError) Vanish();
        return false;
      }
    }
    return port_.isOpen();
  }
  bool WaitForBytes(int ms) override {
    if (!port_.isOpen()) return false;
    if (port_.bytesAvailable() > 0) return true;
    Pump(ms);
    return port_.isOpen() && port_.bytesAvailable() > 0;
  }
  size_t AppendAll(std::string& to) override {
    if (!port_.isOpen()) return 0;
    // Straight after a wait that has just fetched what it waited for there
    // is nothing newer to fetch: one system call fewer per record.
    if (!justFetched_) Pump(0);
    justFetched_ = false;
    const qint64 n = port_.bytesAvailable();
    if (n <= 0) return 0;
    const size_t at = to.size();
    to.resize(at + static_cast<size_t>(n));
    const qint64 got = port_.read(to.data() + at, n);
    to.resize(at + static_cast<size_t>(std::max<qint64>(got, 0)));
    return to.size() - at;
  }
  bool WaitForCount(int count, int ms) override {
    if (!port_.isOpen()) return false;
    count = std::max(count, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    // The missing bytes need their time on the line (ten bits a byte), and
    // the port hands received bytes over in bursts about a millisecond
    // apart: sleep through both instead of waking for each burst, so that
    // one look afterwards usually finds them all.
    const qint64 missing = count - port_.bytesAvailable();
    if (missing > 0 && baud_ > 0) {
      const auto lineTime = std::chrono::microseconds(missing * 10 * 1000000LL / baud_ + kBurstUs);
      std::this_thread::sleep_until(std::min(until, std::chrono::steady_clock::now() + lineTime));
    }
    Pump(0);
    for (;;) {
      if (!port_.isOpen()) return false;
      if (port_.bytesAvailable() >= count) {
        justFetched_ = true;
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      Pump(static_cast<int>(left));
    }
  }

 private:
  void Apply() {
    port_.setBaudRate(baud_);
    port_.setDataBits(data_ == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    port_.setParity(parity_ == 'E' || parity_ == 'e'   ? QSerialPort::EvenParity
                    : parity_ == 'O' || parity_ == 'o' ? QSerialPort::OddParity
                                                       : QSerialPort::NoParity);
    port_.setStopBits(stop_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    // A pseudo-terminal accepts the flow-control setting; modem-line calls
    // may fail on it and are not errors.
    port_.setFlowControl(rts_ ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    port_.clearError();
  }
  // A device that went away during the wait has closed the port already
  // (see the constructor); any other error, a time-out say, is forgotten.
  void Pump(int ms) {
    port_.waitForReadyRead(ms);
    if (port_.error() != QSerialPort::NoError) port_.clearError();
  }
  void Vanish() {
    if (port_.isOpen()) port_.close();
    port_.clearError();
    vanished_ = true;
  }

  QSerialPort port_;
  int number_ = 1;
  int baud_ = 9600;
  char parity_ = 'N';
  int data_ = 8, stop_ = 1;
  bool rts_ = false;
  int inSize_ = 0, outSize_ = 0;
  bool justFetched_ = false;  // WaitForCount has just fetched the bytes it waited for
  bool vanished_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSerialPort() { return std::make_unique<QtSerialPort>(); }

}  // namespace qv
