#pragma once
// Helpers shared by the member implementations.

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "automation/context.h"
#include "automation/variant.h"
#include "link/checked_array.h"
#include "platform/ascii_text.h"
#include "platform/legacy_format.h"

namespace qv::lib {

// Split at every comma, keeping empty parts.
inline std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == ',') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// A number a trapped member stores or computes with: infinity and NaN are
// refused as an overflow, so the member answers "Error" before anything
// changes.
inline double Finite(double v) {
  if (!std::isfinite(v)) throw OverflowError();
  return v;
}

// A number a member stores or computes with that lies beyond the Single
// range (NaN included) is refused the same way. Such a value stands for
// nothing the instrument or a kit can have, and in the arithmetic after it
// overflows or swamps every other term: an open coefficient of 1e300 models
// the open as a short, a conversion of such a part answers zeros.
inline double WithinSingle(double v) {
  if (!(std::fabs(v) <= FLT_MAX)) throw OverflowError();
  return v;
}

inline bool Connected(const Context& c) { return c.state->shared.link.CommPort != 0; }

// Runs a member body; the engine's own range and subscript failures reach
// the client as the automation errors they stand for.
template <typename F>
auto Member(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const SubscriptError&) {
    throw quorlink2::AutomationError(quorlink2::kSubscriptOutOfRange,
                                     quorlink2::ErrorText(quorlink2::kSubscriptOutOfRange));
  } catch (const OverflowError&) {
    throw quorlink2::AutomationError(quorlink2::kOverflow, quorlink2::ErrorText(quorlink2::kOverflow));
  }
}

// A member with a local error trap: any failure answers "Error".
template <typename F>
std::string Trapped(F&& body) {
  try {
    return Member(body);
  } catch (const quorlink2::AutomationError&) {
    return "Error";
  }
}

}  // namespace qv::lib
