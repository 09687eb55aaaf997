#pragma once
// Upper-casing, case-blind comparison and trimming of keywords, member names,
// file extensions and file tokens. The system's keywords are plain ASCII, so
// only "a".."z" change case; every other byte (digits, signs, Latin-1 letters
// of a file name or a label) stays as it is. Nothing here consults the C or
// C++ locale, which Qt sets from the environment: under some locales the C
// library maps "i" to a letter outside ASCII and a keyword would no longer
// match.

#include <string>
#include <string_view>

namespace qv {

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Upper(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

// Equal when upper-cased alike ("dllver" and "DLLVer").
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// `s` without the leading and trailing characters found in `blanks`.
inline std::string Trim(std::string_view s, std::string_view blanks = " ") {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace qv
