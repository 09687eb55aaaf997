#include "calibration/kit_files.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "platform/quoted_records.h"

namespace qv {

namespace {

constexpr int kRows = 101;
constexpr double kHzPerMHz = 1000000;
constexpr double kSpeedOfLight = 299792458;
// A kit or standard-data file of 101 rows is a few tens of kilobytes.
constexpr std::size_t kKitFileMaxBytes = std::size_t{1} << 20;

// A read failure with the description the user sees.
struct ReadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records 2 and 4: #TRUE#/True, #FALSE#/False, or a number (non-zero is
// true); anything else is no truth value.
bool ToFlagValue(const RecordField& f) {
  if (SameIgnoringCase(f.text, "#TRUE#") || SameIgnoringCase(f.text, "True")) return true;
  if (SameIgnoringCase(f.text, "#FALSE#") || SameIgnoringCase(f.text, "False")) return false;
  std::optional<double> v;
  try {
    v = ParseWholeNumber(f.text);
  } catch (const OverflowError&) {
    throw RecordError(RecordError::Kind::Overflow);
  }
  if (!v) throw RecordError(RecordError::Kind::TypeMismatch);
  return *v != 0;
}

// The through flag: only #TRUE# (or True) announces a through block; any
// other token, EOF and #FALSE# included, means there is none.
bool IsThroughFlag(const RecordField& f) {
  return SameIgnoringCase(f.text, "#TRUE#") || SameIgnoringCase(f.text, "True");
}

float ToHz(float mhz) {
  const double hz = static_cast<double>(mhz) * kHzPerMHz;
  if (!(std::fabs(hz) <= std::numeric_limits<float>::max())) throw RecordError(RecordError::Kind::Overflow);
  return static_cast<float>(hz);
}

// Every number of a kit or a table must be finite: a NaN or an infinity
// would go into every term computed with the kit. Such a text is not a
// number in the kit files' layout either.
template <typename T>
T Finite(T v) {
  if (!std::isfinite(v)) throw RecordError(RecordError::Kind::TypeMismatch);
  return v;
}
float FiniteSingle(RecordReader& in) { return Finite(in.ReadSingle()); }
double FiniteDouble(RecordReader& in) { return Finite(in.ReadDouble()); }

std::optional<std::string> AskOpen(const char* filter) {
  FileDialogRequest r;
  r.filter = filter;
  r.initialDir = KitFolder();
  r.filterIndex = 2;
  return Messages().OpenFileName(r);
}

void ShowFailure(const std::string& text, const char* title) {
  MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, title);
}

KitRecord FromPort1(const CalKit& k) {
  KitRecord r;
  r.Name = k.Kit1Name;
  r.Male = IsSet(k.Kit1Male);
  r.Offset = k.Kit1Offset, r.OffsetDelay = k.Kit1OffsetDelay;
  r.C0 = k.Kit1OpenC0, r.C1 = k.Kit1OpenC1, r.C2 = k.Kit1OpenC2, r.C3 = k.Kit1OpenC3;
  r.LoadData = IsSet(k.LoadDataPresent1);
  r.LoadStdData = k.LoadStdData1;
  r.ThruData = IsSet(k.ThruDataPresent);
  r.ThruStdData = k.ThruStdData;
  return r;
}

KitRecord FromPort2(const CalKit& k) {
  KitRecord r;
  r.Name = k.Kit2Name;
  r.Male = IsSet(k.Kit2Male);
  r.Offset = k.Kit2Offset, r.OffsetDelay = k.Kit2OffsetDelay;
  r.C0 = k.Kit2OpenC0, r.C1 = k.Kit2OpenC1, r.C2 = k.Kit2OpenC2, r.C3 = k.Kit2OpenC3;
  r.LoadData = IsSet(k.LoadDataPresent2);
  r.LoadStdData = k.LoadStdData2;
  return r;
}

// The kit's name, sex, offset, delay and open coefficients.
void StoreScalars(const KitRecord& r, std::string& name, Flag& male, float& offset, float& delay, double& c0,
                  double& c1, double& c2, double& c3) {
  name = r.Name;
  male = ToFlag(r.Male);
  offset = static_cast<float>(r.Offset);
  delay = static_cast<float>(r.OffsetDelay);
  c0 = r.C0, c1 = r.C1, c2 = r.C2, c3 = r.C3;
}

std::string FailureText(const std::exception& e) { return e.what(); }

// The calibration carries a table onto the sweep with a spline, which needs
// distinct, rising frequencies; a table that falls or repeats a row would
// only show up later as a failed fit and an ideal standard in its place.
template <typename Table>
void RequireRisingFrequencies(const Table& t, const char* what) {
  for (int i = 2; i <= kRows; ++i)
    if (!(t(i, 1) > t(i - 1, 1)))
      throw ReadFailure(std::string("The frequencies of the ") + what + " must rise from row to row: row " +
                        std::to_string(i) + " is not above row " + std::to_string(i - 1));
}

// Splits a standard data file into its numbers: commas, blanks, tabs and
// line ends all separate values, since such files are often exported with
// blanks between columns.
std::vector<std::string> DataTokens(const std::string& data) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : data) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

template <int Cols, typename Table>
std::int16_t ReadDataFile(const std::string& path, Table& table, const char* errorTitle) {
  try {
    const std::optional<std::string> data = ReadWholeFile(path, kKitFileMaxBytes);
    if (!data) throw ReadFailure("File not found");
    const std::vector<std::string> tokens = DataTokens(*data);
    std::size_t next = 0;
    for (int i = 1; i <= kRows; ++i) {
      float row[Cols];
      for (int c = 0; c < Cols; ++c) {
        if (next >= tokens.size()) throw RecordError(RecordError::Kind::EndOfFile);
        row[c] = Finite(RecordReader::ToSingle(RecordField{tokens[next++], false}));
      }
      row[0] = ToHz(row[0]);
      for (int c = 0; c < Cols; ++c) table(i, c + 1) = row[c];
    }
    RequireRisingFrequencies(table, Cols == 3 ? "load data" : "thru data");
    return 0;
  } catch (const std::exception& e) {
    ShowFailure(FailureText(e), errorTitle);
    return 1;
  }
}

}  // namespace

std::string KitFolder() { return (ProgramFolder() / "").string(); }

KitParseResult ParseKitFile(const std::string& data, KitWidths widths, bool readThrough, KitRecord& into) {
  KitParseResult res;
  RecordReader in(data);
  const bool editor = widths == KitWidths::Editor;
  try {
    into.Name = in.ReadText();
    into.Male = ToFlagValue(in.ReadField());
    into.Offset = FiniteSingle(in);
    into.OffsetDelay = editor ? FiniteDouble(in) : FiniteSingle(in);
    double* c[] = {&into.C0, &into.C1, &into.C2, &into.C3};
    for (double* v : c) *v = editor ? FiniteSingle(in) : FiniteDouble(in);
    into.LoadData = ToFlagValue(in.ReadField());
    res.loadFlagRead = true;
    if (into.LoadData) {
      for (int i = 1; i <= kRows; ++i) {
        float row[3];
        for (float& v : row) v = FiniteSingle(in);
        row[0] = ToHz(row[0]);
        for (int k = 0; k < 3; ++k) into.LoadStdData(i, k + 1) = row[k];
      }
      RequireRisingFrequencies(into.LoadStdData, "load data");
      res.loadRowsRead = true;
    }
    if (!readThrough) return res;
    into.ThruData = IsThroughFlag(in.ReadField());
    res.thruFlagRead = true;
    if (into.ThruData) {
      for (int i = 1; i <= kRows; ++i) {
        float row[9];
        for (float& v : row) v = FiniteSingle(in);
        row[0] = ToHz(row[0]);
        for (int k = 0; k < 9; ++k) into.ThruStdData(i, k + 1) = row[k];
      }
      RequireRisingFrequencies(into.ThruStdData, "thru data");
      res.thruRowsRead = true;
    }
  } catch (const std::exception& e) {
    res.ok = false;
    res.error = FailureText(e);
  }
  return res;
}

std::string FormatKitFile(const KitRecord& kit) {
  RecordWriter w;
  w.Text(kit.Name).EndRecord();
  w.Logical(kit.Male).EndRecord();
  w.Single(static_cast<float>(kit.Offset)).Double(kit.OffsetDelay);
  for (double c : {kit.C0, kit.C1, kit.C2, kit.C3}) w.Single(static_cast<float>(c));
  w.EndRecord();
  w.Logical(kit.LoadData).EndRecord();
  if (kit.LoadData) {
    for (int i = 1; i <= kRows; ++i) {
      w.Double(kit.LoadStdData(i, 1) / kHzPerMHz);
      for (int k = 2; k <= 3; ++k) w.Single(kit.LoadStdData(i, k));
      w.EndRecord();
    }
  }
  w.Logical(kit.ThruData).EndRecord();
  if (kit.ThruData) {
    for (int i = 1; i <= kRows; ++i) {
      w.Double(kit.ThruStdData(i, 1) / kHzPerMHz);
      for (int k = 2; k <= 9; ++k) w.Single(kit.ThruStdData(i, k));
      w.EndRecord();
    }
  }
  return w.take() + "EOF\r\n";
}

namespace {

// Parses a kit file into `into`; false (with the reason) when the file
// cannot be read or is not a whole, valid kit.
KitParseResult ParseKitPath(const std::string& path, KitWidths widths, bool readThrough, KitRecord& into) {
  if (const std::optional<std::string> data = ReadWholeFile(path, kKitFileMaxBytes))
    return ParseKitFile(*data, widths, readThrough, into);
  KitParseResult p;
  p.ok = false;
  p.error = "File not found";
  return p;
}

}  // namespace

// The readers work on a copy and change the kit in use only once the whole
// file has been read and found valid: a file that fails part-way leaves the
// kit as it was, and the message says why.
KitLoadResult ReadPort1KitFile(const std::string& path, CalKit& kit) {
  KitLoadResult out;
  KitRecord r = FromPort1(kit);
  const KitParseResult p = ParseKitPath(path, KitWidths::CalKitWindow, true, r);
  if (!p.ok) {
    out.outcome = KitLoadOutcome::Failed;
    ShowFailure(p.error, kP1KitErrorTitle);
    return out;
  }
  StoreScalars(r, kit.Kit1Name, kit.Kit1Male, kit.Kit1Offset, kit.Kit1OffsetDelay, kit.Kit1OpenC0,
               kit.Kit1OpenC1, kit.Kit1OpenC2, kit.Kit1OpenC3);
  kit.LoadDataPresent1 = ToFlag(r.LoadData);
  if (r.LoadData) {
    kit.LoadStdData1 = r.LoadStdData;
    kit.LoadDataRead1 = kTrue;
  }
  kit.ThruDataPresent = ToFlag(r.ThruData);
  if (r.ThruData) kit.ThruStdData = r.ThruStdData;
  out.outcome = KitLoadOutcome::Loaded;
  out.loadBoxChecked = r.LoadData;
  out.thruBoxTouched = true;
  out.thruBoxChecked = r.ThruData;
  return out;
}

KitLoadResult ReadPort2KitFile(const std::string& path, CalKit& kit) {
  KitLoadResult out;
  KitRecord r = FromPort2(kit);
  const KitParseResult p = ParseKitPath(path, KitWidths::CalKitWindow, false, r);
  if (!p.ok) {
    out.outcome = KitLoadOutcome::Failed;
    ShowFailure(p.error, kP2KitErrorTitle);
    return out;
  }
  StoreScalars(r, kit.Kit2Name, kit.Kit2Male, kit.Kit2Offset, kit.Kit2OffsetDelay, kit.Kit2OpenC0,
               kit.Kit2OpenC1, kit.Kit2OpenC2, kit.Kit2OpenC3);
  kit.LoadDataPresent2 = ToFlag(r.LoadData);
  if (r.LoadData) {
    kit.LoadStdData2 = r.LoadStdData;
    kit.LoadDataRead2 = kTrue;
  }
  out.outcome = KitLoadOutcome::Loaded;
  out.loadBoxChecked = r.LoadData;
  return out;
}

KitLoadResult LoadPort1Kit(CalKit& kit) {
  const std::optional<std::string> path = AskOpen(kKitFileFilter);
  if (!path) return {};
  return ReadPort1KitFile(*path, kit);
}

KitLoadResult LoadPort2Kit(CalKit& kit) {
  const std::optional<std::string> path = AskOpen(kKitFileFilter);
  if (!path) return {};
  return ReadPort2KitFile(*path, kit);
}

EditorLoadResult ReadKitFileForEditor(const std::string& path, KitRecord& editor) {
  EditorLoadResult out;
  KitRecord r = editor;
  const KitParseResult p = ParseKitPath(path, KitWidths::Editor, true, r);
  if (!p.ok) {
    out.outcome = EditorLoadOutcome::Failed;
    ShowFailure(p.error, kP1KitErrorTitle);
    return out;
  }
  editor = r;
  out.outcome = EditorLoadOutcome::Loaded;
  out.loadDataRead = r.LoadData;
  out.thruDataRead = r.ThruData;
  out.thruBoxTouched = true;
  out.thruBoxChecked = r.ThruData;
  return out;
}

EditorLoadResult LoadKitForEditor(KitRecord& editor) {
  const std::optional<std::string> path = AskOpen(kKitFileFilter);
  if (!path) return {};
  return ReadKitFileForEditor(*path, editor);
}

namespace {

constexpr const char* kKitExtension = ".kit";

// Whether a file name ends in an extension: a dot (not leading) followed by
// one to four letters or digits, the first a letter. "SMA 3.5mm" has none:
// a kit name often carries a dimension.
bool HasExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = fileName.substr(dot + 1);
  if (ext.empty() || ext.size() > 4 || !std::isalpha(static_cast<unsigned char>(ext[0]))) return false;
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string KitFileProposal(const std::string& kitName) {
  std::string name;
  for (char c : kitName) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A separator would put the file in another folder; control characters
    // have no place in a file name.
    name += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "";
  return WithKitExtension(name);
}

std::string WithKitExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (fileName.empty() || HasExtension(fileName)) return path;
  return path + kKitExtension;
}

std::optional<std::string> AskKitSaveName(const std::string& kitName) {
  FileDialogRequest r;
  r.filter = kKitFileFilter;
  r.initialDir = KitFolder();
  r.fileName = KitFileProposal(kitName);
  r.defaultExt = "kit";
  r.filterIndex = 2;
  const std::optional<std::string> path = Messages().SaveFileName(r);
  if (!path) return std::nullopt;
  return WithKitExtension(*path);
}

bool WriteKitFile(const std::string& path, const KitRecord& kit) {
  std::string error;
  if (ReplaceFileAtomically(path, FormatKitFile(kit), &error)) return true;
  ShowFailure(error, kKitWriteErrorTitle);
  return false;
}

bool SaveKitFile(const std::string& kitName, const KitRecord& kit) {
  const std::optional<std::string> path = AskKitSaveName(kitName);
  if (!path) return false;
  return WriteKitFile(*path, kit);
}

std::int16_t ReadLoadDataFile(const std::string& path, LoadTable& table, const char* errorTitle) {
  return ReadDataFile<3>(path, table, errorTitle);
}

std::int16_t ReadThruDataFile(const std::string& path, ThruTable& table) {
  return ReadDataFile<9>(path, table, kImportErrorTitle);
}

std::int16_t ImportLoadData(LoadTable& table) {
  const std::optional<std::string> path = AskOpen(kDataFileFilter);
  if (!path) return 1;
  return ReadLoadDataFile(*path, table);
}

std::int16_t ImportThruData(ThruTable& table) {
  const std::optional<std::string> path = AskOpen(kDataFileFilter);
  if (!path) return 1;
  return ReadThruDataFile(*path, table);
}

std::optional<KitOffset> KitOffsetFromText(std::string_view millimetres) {
  const double metres = Val(millimetres) / 1000;
  // Typed text can name any number; a kit offset beyond a single would turn
  // every term computation into infinities.
  if (!std::isfinite(metres) || std::fabs(metres) > std::numeric_limits<float>::max()) return std::nullopt;
  KitOffset k;
  k.Offset = static_cast<float>(metres);
  k.Delay = static_cast<float>(k.Offset / kSpeedOfLight);
  return k;
}

std::optional<double> KitCoefficientFromText(std::string_view text) {
  const double v = Val(text);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::string KitOffsetText(float offsetMetres) { return FormatSingle(offsetMetres * 1000.0f, "#0.00"); }

std::string KitCoefficientText(double c) { return Format(c, "#0.0E+00"); }

}  // namespace qv
