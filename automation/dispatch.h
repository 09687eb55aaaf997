#pragma once
// Late binding: the member table in slot order, with the dispatch number of
// each member, and the call of a member by its table entry with variant
// arguments, converted to the member's parameter types.

#include <string>
#include <string_view>
#include <vector>

#include "automation/quorlink2.h"

namespace quorlink2 {

enum class Param { Text, Integer, Var, VarByRef, DoubleByRef };
enum class Result { Text, Integer, None };

struct MemberInfo {
  int slot;
  const char* name;
  std::vector<Param> params;
  Result result;
};

constexpr long kFirstDispatchId = 0x60030049;  // the member in slot 7
inline long DispatchId(int slot) { return kFirstDispatchId + (slot - 7); }

// The 38 members, slots 7 to 44.
QUORLINK2_API const std::vector<MemberInfo>& Members();
// By name (letter case ignored) or dispatch number; nullptr when unknown.
QUORLINK2_API const MemberInfo* FindMember(std::string_view name);
QUORLINK2_API const MemberInfo* FindMember(long dispatchId);

// Calls the member; by-reference arguments receive their new values. The
// result is the member's text, a 16-bit result as digits, or empty for the
// members without one. Throws AutomationError (wrong argument count,
// conversions, and what the member itself ends with).
QUORLINK2_API std::string Invoke(Quorlink_02& object, const MemberInfo& member, std::vector<Variant>& args);

}  // namespace quorlink2
