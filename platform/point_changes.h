#pragma once
// Which points of an array were written since a drawing pass last took it:
// a pass that keeps the previous pass's points can then compare and draw
// again only those, rather than every point of every trace on each of the
// hundred partial redraws of a sweep.
//
// The owner of the array calls Changed for each write. A pass calls Mark as
// it copies the points and keeps the number it returns; Since that number
// tells which points were written after. The log remembers the last few
// marks; for an older one, or after ChangedAll, it does not know, and the
// pass compares everything.

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

namespace qv {

class PointChanges {
 public:
  PointChanges() : id_(NextId()) {}
  // A copy is another array: nothing a pass kept of the original holds for it.
  PointChanges(const PointChanges&) : id_(NextId()) {}
  PointChanges& operator=(const PointChanges&) {
    ChangedAll();
    return *this;
  }

  // Tells apart the arrays a pass may have kept points of.
  std::uint64_t Id() const { return id_; }

  void Changed(int i) {
    lo_ = std::min(lo_, i);
    hi_ = std::max(hi_, i);
  }
  void Changed(int first, int last) {
    lo_ = std::min(lo_, first);
    hi_ = std::max(hi_, last);
  }
  void ChangedAll() { all_ = true; }

  // Starts a new revision; returns its number.
  std::uint64_t Mark() {
    kept_[revision_ % kKept] = {lo_, hi_, all_};
    lo_ = INT_MAX, hi_ = INT_MIN, all_ = false;
    return ++revision_;
  }

  // The first and last point written since Mark returned `revision` (first
  // > last: none); false when the log cannot tell.
  bool Since(std::uint64_t revision, int& first, int& last) const {
    if (revision == 0 || revision > revision_ || revision_ - revision >= kKept || all_) return false;
    first = lo_, last = hi_;
    for (std::uint64_t r = revision; r < revision_; ++r) {
      const Range& k = kept_[r % kKept];
      if (k.all) return false;
      first = std::min(first, k.lo), last = std::max(last, k.hi);
    }
    return true;
  }

 private:
  static std::uint64_t NextId() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
  }
  struct Range {
    int lo = INT_MAX, hi = INT_MIN;
    bool all = true;
  };
  static constexpr std::uint64_t kKept = 8;
  std::uint64_t id_;
  std::uint64_t revision_ = 0;
  int lo_ = INT_MAX, hi_ = INT_MIN;  // the open revision's writes
  bool all_ = false;
  std::array<Range, kKept> kept_{};  // the closed revisions r at r % kKept
};

}  // namespace qv
