#pragma once
// Fixed-size arrays with the index ranges the measurement code uses (points
// are numbered from 1, channel traces from 0). Every index is checked: a
// corrupt point count or a stray record must never write outside an array.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace qv {

struct SubscriptError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

[[noreturn]] inline void ThrowSubscript(long index, long lo, long hi) {
  throw SubscriptError("subscript " + std::to_string(index) + " outside " + std::to_string(lo) +
                       ".." + std::to_string(hi));
}

template <typename T, int Lo, int Hi>
class CheckedArray {
  static_assert(Hi >= Lo);

 public:
  static constexpr int kLo = Lo;
  static constexpr int kHi = Hi;
  static constexpr std::size_t kSize = static_cast<std::size_t>(Hi - Lo + 1);

  T& operator[](long i) {
    if (i < Lo || i > Hi) ThrowSubscript(i, Lo, Hi);
    return d_[static_cast<std::size_t>(i - Lo)];
  }
  const T& operator[](long i) const {
    if (i < Lo || i > Hi) ThrowSubscript(i, Lo, Hi);
    return d_[static_cast<std::size_t>(i - Lo)];
  }

  void Fill(const T& v) { d_.fill(v); }
  // Raw storage, element 0 being index Lo; for tight loops that have checked
  // their bounds once.
  T* data() { return d_.data(); }
  const T* data() const { return d_.data(); }
  static constexpr std::size_t size() { return kSize; }
  bool operator==(const CheckedArray&) const = default;

 private:
  std::array<T, kSize> d_{};
};

template <typename T, int Lo1, int Hi1, int Lo2, int Hi2>
class CheckedArray2 {
 public:
  T& operator()(long i, long j) { return rows_[i][j]; }
  const T& operator()(long i, long j) const { return rows_[i][j]; }
  void Fill(const T& v) {
    for (long i = Lo1; i <= Hi1; ++i) rows_[i].Fill(v);
  }
  bool operator==(const CheckedArray2&) const = default;

 private:
  CheckedArray<CheckedArray<T, Lo2, Hi2>, Lo1, Hi1> rows_{};
};

}  // namespace qv
