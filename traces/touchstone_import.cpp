/*
 * Parses the text of a Touchstone file into a fixed table of single-precision rows and converts
 * its value pairs to real/imaginary. When the option line names a reference resistance between 10
 * and 200 ohm other than 50, the pairs are also renormalised to 50 ohm. Chosen columns are then
 * splined onto the sweep frequencies of channel memory traces. A load calls ReadTouchstone first,
 * which fills the table and returns a TouchstoneFile describing it; ConvertTouchstone then
 * rewrites the table in place, and StoreByLayout or StoreIntoMemory finally reads it into State.
 * The TouchstoneFile's last, valueCount, format and fileType carry what each later step needs, and
 * rows beyond last are not read.
 */
#include "traces/touchstone_import.h"

#include <cmath>
#include <vector>

#include "calibration/spline.h"
#include "link/network_math.h"
#include "platform/ascii_text.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// Lines as the file holds them; CR LF, LF and a lone CR all end a line.
std::vector<std::string> SplitLines(std::string_view text) {
  // any tracks whether the current line holds text, so a final line end adds no empty line while
  // empty lines in between are kept: "a\r\n\nb\n" gives "a", "", "b".
  std::vector<std::string> lines;
  std::string cur;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      any = false;
      // CR LF counts as one line end, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) lines.push_back(cur);
  return lines;
}

// Fields of a record line: they end at a comma or the line end, a quoted
// field may hold commas, leading blanks are dropped. Returns each field's
// text and where the line continues after it.
struct Field {
  std::string text;
  std::size_t next;
};

// On `  "x,y" z, w` this returns "x,y", with next pointing at " w": the text between the closing
// quote and the comma is dropped. On `a  ,b` it returns "a", with the trailing blanks trimmed.
Field ReadField(const std::string& line, std::size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string text;
  if (pos < line.size() && line[pos] == '"') {
    ++pos;
    while (pos < line.size() && line[pos] != '"') text += line[pos++];
    // A missing closing quote makes the rest of the line the field.
    if (pos < line.size()) ++pos;
    while (pos < line.size() && line[pos] != ',') ++pos;
  } else {
    while (pos < line.size() && line[pos] != ',') text += line[pos++];
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  if (pos < line.size()) ++pos;  // the comma
  return {text, pos};
}

std::size_t SkipBlanks(const std::string& s, std::size_t p) {
  while (p < s.size() && s[p] == ' ') ++p;
  return p;
}

// Reads up to the next blank and leaves p on it, so the caller continues after the token.
std::string TokenToBlank(const std::string& s, std::size_t& p) {
  std::string t;
  while (p < s.size() && s[p] != ' ') t += s[p++];
  return t;
}

// The unit must be followed by a blank, or the line is refused with that message. An unknown unit
// such as HZ gives a multiplier of 1. The format is the token after the first S past the unit, and
// the resistance is the token after the first R past the format.
void ParseOptionLine(const std::string& line, TouchstoneFile& f) {
  // Position 1 skips the '#' that made this the option field.
  std::size_t p = SkipBlanks(line, 1);
  const std::size_t blank = line.find(' ', p);
  if (blank == std::string::npos) throw TouchstoneError("Invalid procedure call or argument");
  const std::string unit = Upper(line.substr(p, blank - p));
  f.multiplier = unit == "GHZ" ? 1e9f : unit == "MHZ" ? 1e6f : unit == "KHZ" ? 1000.0f : 1.0f;
  p = blank;
  while (p < line.size() && line[p] != 'S' && line[p] != 's') ++p;
  if (p < line.size()) ++p;
  p = SkipBlanks(line, p);
  f.format = Upper(TokenToBlank(line, p));
  while (p < line.size() && line[p] != 'R' && line[p] != 'r') ++p;
  if (p < line.size()) ++p;
  p = SkipBlanks(line, p);
  f.resistance = Val(TokenToBlank(line, p));
}

// A number of the file into the table's Single: the reader stops with an
// overflow where a number does not fit one, so no infinity reaches the
// spline.
float ToSingle(double v) {
  // A non-finite value is refused here, and a finite one beyond a Single is refused through CSng's
  // OverflowError; both give the same message.
  if (!std::isfinite(v)) throw TouchstoneError("Overflow");
  try {
    return CSng(v);
  } catch (const OverflowError&) {
    throw TouchstoneError("Overflow");
  }
}

// A "!" starts a comment that runs to the end of its line, on a data line as
// well as on a line of its own.
std::string WithoutComment(const std::string& line) {
  const std::size_t bang = line.find('!');
  return bang == std::string::npos ? line : line.substr(0, bang);
}

// A data line's fields: the frequency first, then the values. Runs of blanks
// and tabs separate them, so padded print zones, indented lines and
// tab-separated columns read alike.
std::vector<std::string> SplitData(const std::string& line) {
  // Runs of separators are collapsed, so no field in the result is empty.
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

TouchstoneFile ReadTouchstone(std::string_view content, TouchstoneTable& table) {
  TouchstoneFile f;
  const std::vector<std::string> lines = SplitLines(content);
  std::size_t li = 0;
  std::string rest;  // what follows the option field on its line, read as a line
  bool found = false;
  // The option field is the first comma-separated field, on any line, whose text starts with '#'.
  // Comments are removed first, so a '#' after '!' is never taken.
  for (; li < lines.size() && !found; ++li) {
    std::size_t pos = 0;
    const std::string line = WithoutComment(lines[li]);
    do {
      Field fld = ReadField(line, pos);
      pos = fld.next;
      if (!fld.text.empty() && fld.text[0] == '#') {
        ParseOptionLine(fld.text, f);
        found = true;
        // Text after the option field's comma, on the same line, is read as the first data line.
        if (pos < line.size()) rest = line.substr(pos);
        break;
      }
    } while (pos < line.size());
  }
  // Reached when no line holds an option field.
  if (!found) throw TouchstoneError("Input past end of file");

  std::vector<std::string> data;
  if (!rest.empty()) data.push_back(rest);
  // li already points past the option line, because the loop's increment runs once more before
  // !found ends it.
  data.insert(data.end(), lines.begin() + static_cast<std::ptrdiff_t>(li), lines.end());

  int n = 0;
  int count = 0;
  for (const std::string& line : data) {
    const std::vector<std::string> fields = SplitData(WithoutComment(line));
    if (fields.empty()) continue;
    // The limit is checked before a row is written, so exactly kTouchstoneMaxRows data lines fit
    // and one more throws.
    if (n >= kTouchstoneMaxRows) throw TouchstoneError(kTooManyPoints);
    const float freq = ToSingle(Val(fields[0]) * f.multiplier);
    table[n][0] = freq;
    // A frequency below the previous one ends the data. It is written into row n, but n is not
    // advanced, so last excludes it and later lines are not read. Rows at 1, 2 and then 1.5 MHz
    // give last = 1.
    if (n > 0 && freq < table[n - 1][0]) break;
    int c = 0;
    for (std::size_t k = 1; k < fields.size(); ++k) {
      if (fields[k].empty()) continue;
      // A ninth value on one line throws; c counts values, which columns 1..8 hold.
      if (c >= 8) throw TouchstoneError("Subscript out of range");
      table[n][++c] = ToSingle(Val(fields[k]));
    }
    // Only the last accepted line's count is kept; earlier lines with another count are not
    // compared with it.
    count = c;
    ++n;
  }
  // A file without a single data line holds nothing to load.
  if (n == 0) throw TouchstoneError("Input past end of file");
  f.last = n - 1;
  f.valueCount = count;
  // Two values make a one-port file, 4 or 6 give "21", and 8 a full two-port. Any other count,
  // such as 3, leaves the type empty.
  f.fileType = count == 2 ? "1" : (count == 4 || count == 6) ? "21" : count == 8 ? "2" : "";
  return f;
}

// The angle is folded into 0..90 by quadrant and the signs restored. At 135 degrees, a is 45, re =
// -m cos 45 and im = m sin 45. At -150 degrees, a is 30, re = -m cos 30 and im = -m sin 30.
void MagAngleToReIm(double m, double t, double& re, float& im, double pi) {
  double a = 0, i = 0;
  if (t > 90) {
    a = (180 - t) * pi / 180;
    re = -m * std::cos(a);
    i = m * std::sin(a);
  } else if (t >= 0) {
    a = t * pi / 180;
    re = m * std::cos(a);
    i = m * std::sin(a);
  } else if (t < -90) {
    a = (t + 180) * pi / 180;
    re = -m * std::cos(a);
    i = -m * std::sin(a);
  } else {
    a = -t * pi / 180;
    re = m * std::cos(a);
    i = -m * std::sin(a);
  }
  im = static_cast<float>(i);
}

void DbAngleToReIm(double db, double t, double& re, float& im, double pi) {
  // 20 dB gives magnitude 10, and -6 dB about 0.501.
  MagAngleToReIm(std::pow(10.0, db / 20), t, re, im, pi);
}

void ConvertPairs(const TouchstoneFile& f, TouchstoneTable& table, double dbAnglePi) {
  const int c = f.valueCount;
  for (int r = 0; r <= f.last; ++r) {
    auto& row = table[r];
    // Pairs start at the odd columns 1, 3, 5 and 7 and stop at valueCount, so a 4-value file
    // converts only columns 1..4.
    for (int k = 1; k <= 7 && k <= c; k += 2) {
      // Any format other than MA or DB keeps the pair: re and im start from the row and are
      // written back unchanged.
      double re = row[k];
      float im = row[k + 1];
      // The magnitude/angle branch uses the default pi; only the dB branch takes dbAnglePi.
      if (f.format == "MA")
        MagAngleToReIm(row[k], row[k + 1], re, im);
      else if (f.format == "DB")
        DbAngleToReIm(row[k], row[k + 1], re, im, dbAnglePi);
      row[k] = static_cast<float>(re);
      row[k + 1] = im;
    }
  }
}

void ConvertTouchstone(const TouchstoneFile& f, TouchstoneTable& table) {
  // The pairs must be real/imaginary before they are read as Complex below.
  ConvertPairs(f, table);
  const int c = f.valueCount;
  const double R = f.resistance;
  // Exactly 50 ohm needs no change. A resistance outside 10..200, including 0 from an option line
  // without R, is left as read.
  if (R == 50 || R < 10 || R > 200) return;
  if (c != 2 && c != 4 && c != 6 && c != 8) return;
  const Complex absent(1e-6, 0);
  for (int r = 0; r <= f.last; ++r) {
    auto& row = table[r];
    // Parameters the file lacks enter the two-port as 1e-6 + 0j, and only the pairs the file holds
    // are written back.
    auto pair = [&](int k) { return k <= c ? Complex(row[k], row[k + 1]) : absent; };
    // The file's order is S11, S21, S12, S22 in columns 1, 3, 5, 7, while TwoPort takes p11, p12,
    // p21, p22; hence pair(5) comes before pair(3).
    TwoPort s{pair(1), pair(5), pair(3), pair(7)};  // p11, p12, p21, p22
    const TwoPort out = RenormaliseS(static_cast<float>(R), 50.0f, s);
    // res is put back in file order, so j walks the columns k = 1, 3, 5, 7.
    const Complex res[4] = {out.p11, out.p21, out.p12, out.p22};
    for (int k = 1, j = 0; k <= c; k += 2, ++j) {
      row[k] = static_cast<float>(res[j].real());
      row[k + 1] = static_cast<float>(res[j].imag());
    }
  }
}

void StoreIntoMemory(State& s, int ch, const std::string& param, int last, const TouchstoneTable& table) {
  DisplayChannel& c = s.display.Channels[ch];
  // The imaginary part sits one column to the right of the real part. Any other name gives 0:
  // nothing is splined, yet the memory is still marked stored below.
  const int col = param == "S11" ? 1 : param == "S21" ? 3 : param == "S12" ? 5 : param == "S22" ? 7 : 0;
  if (col != 0) {
    CSplineObject re, im;
    re.init();
    im.init();
    for (int r = 0; r <= last; ++r) {
      // The real and imaginary parts each get their own spline over the file's frequencies in Hz.
      re.XYAdd(table[r][0], table[r][col]);
      im.XYAdd(table[r][0], table[r][col + 1]);
    }
    re.DoCoeffs();
    im.DoCoeffs();
    // Memory index j starts at 1, and point j lies at StartFreq + (j - 1) * FreqStep: with a 1 MHz
    // start and step and 3 points, that is 1, 2 and 3 MHz.
    for (int j = 1; j <= s.settings.NumPoints; ++j) {
      const double f = (j - 1) * s.settings.FreqStep + s.settings.StartFreq;
      c.MemVal[j] = SplineValue(re, f);
      c.MemIm[j] = SplineValue(im, f);
    }
  }
  c.MemoryStored = kTrue;
  c.MemParam = c.Param;
  s.display.MemoryValid = kTrue;
}

void StoreByLayout(State& s, const TouchstoneFile& f, const TouchstoneTable& table,
                   const std::function<void()>& redraw) {
  const std::string& layout = s.display.ChannelLayout;
  // An unknown layout leaves lastCh at 0, so no channel is stored.
  int first = 1, lastCh = 0;
  if (layout == "one") {
    lastCh = 1;
  } else if (layout == "one-two") {
    lastCh = 2;
  } else if (layout == "three-four") {
    first = 3;
    lastCh = 4;
  } else if (layout == "all") {
    lastCh = 4;
  }
  auto store = [&](int ch, const char* p) {
    StoreIntoMemory(s, ch, p, f.last, table);
    // redraw runs once per stored channel, and is skipped when the function is empty.
    if (redraw) redraw();
  };
  for (int ch = first; ch <= lastCh; ++ch) {
    const std::string param = s.display.Channels[ch].Param;
    // S11 is stored for every file type, even an empty one. S21 needs "21" or "2", and S12 and S22
    // need "2". Any other channel keeps its old memory.
    if (param == "S11") store(ch, "S11");
    if (f.fileType == "21") {
      if (param == "S21") store(ch, "S21");
    } else if (f.fileType == "2") {
      if (param == "S21") store(ch, "S21");
      else if (param == "S22") store(ch, "S22");
      else if (param == "S12") store(ch, "S12");
    }
  }
}

}  // namespace qv
