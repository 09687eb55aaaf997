#pragma once
// Kit files ("*.kit") and standard data files.
//
// A kit file is quoted-record text: name, sex flag, offset (m), delay (s),
// C0..C3, load flag, 101 load rows (MHz, re, im) when the flag is #TRUE#,
// through flag, 101 through rows (MHz and four S-parameters as re, im) when
// that flag is #TRUE#, and the word EOF. A file may end with EOF right after
// the load block; only #TRUE# (or True) counts as a through flag.
//
// The parse and format routines are free of dialogs and windows; the Load and
// Save routines add the file dialogs and failure messages, and report what
// the windows' check boxes must show, so the windows stay thin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calibration/cal_kit.h"
#include "link/state.h"

namespace qv {

// The folder, filters and titles the kit operations use.
inline constexpr const char* kKitFileFilter = "All Files (*.*)|*.*|kit_files(*.kit)|*.kit|";
inline constexpr const char* kDataFileFilter = "All Files (*.*)|*.*|dat_files(*.dat)|*.dat|";
inline constexpr const char* kP1KitErrorTitle = "Check kit data. P1 Load kit";
inline constexpr const char* kP2KitErrorTitle = "Check kit data. P2 Load kit";
inline constexpr const char* kImportErrorTitle = "P1 Load Cal";
inline constexpr const char* kKitWriteErrorTitle = "Load Cal";
// "C:\ZT40-22-07\" on this system.
std::string KitFolder();

// One kit as a file holds it. The record-3 widths differ between readers:
// the cal-kit window reads the offset and delay as 32-bit and C0..C3 as
// 64-bit values, the editor the offset and C0..C3 as 32-bit and the delay as
// 64-bit values; the values are held here as doubles already rounded to the
// width they were read with.
struct KitRecord {
  std::string Name;
  bool Male = true;
  double Offset = 0;       // m
  double OffsetDelay = 0;  // s
  double C0 = 0, C1 = 0, C2 = 0, C3 = 0;
  bool LoadData = false;
  LoadTable LoadStdData;   // Hz
  bool ThruData = false;
  ThruTable ThruStdData;   // Hz
};

enum class KitWidths { CalKitWindow, Editor };

// How far a read got. A table whose frequencies do not rise from row to row
// is a failure. After a failure `into` holds a partial kit: callers parse
// into a copy and keep it only when the read succeeded.
struct KitParseResult {
  bool ok = true;
  std::string error;         // the failure's description
  bool loadFlagRead = false; // record 4 was read
  bool loadRowsRead = false; // all 101 load rows were read
  bool thruFlagRead = false;
  bool thruRowsRead = false;
};

// Reads a kit file's text. With readThrough false (the port-2 reader) nothing
// after the load block is read.
KitParseResult ParseKitFile(const std::string& data, KitWidths widths, bool readThrough, KitRecord& into);

// The editor's file text: every record, the through flag included.
std::string FormatKitFile(const KitRecord& kit);

// --- the cal-kit window's readers ------------------------------------------
enum class KitLoadOutcome { Cancelled, Loaded, Failed };

struct KitLoadResult {
  KitLoadOutcome outcome = KitLoadOutcome::Cancelled;
  // What the port's "Load data available" box must show (not for Cancelled).
  bool loadBoxChecked = false;
  // Port 1 only: whether the "Thru data available" box is to be set, and to
  // what. When it is cleared after a successful read, a selected
  // non-insertable calibration type is replaced by the insertable one.
  bool thruBoxTouched = false;
  bool thruBoxChecked = false;
};

// "Load P1 Kit": dialog, read into Kit1..., LoadDataPresent1/Read1,
// LoadStdData1, ThruDataPresent, ThruStdData; failure message under
// "Check kit data. P1 Load kit". Only a whole, valid file changes the kit: a
// failed read leaves it (and the boxes) as they were.
KitLoadResult LoadPort1Kit(CalKit& kit);
// "Load P2 Kit": the same for port 2, never the through block.
KitLoadResult LoadPort2Kit(CalKit& kit);
// The readers on a chosen file, without the dialog.
KitLoadResult ReadPort1KitFile(const std::string& path, CalKit& kit);
KitLoadResult ReadPort2KitFile(const std::string& path, CalKit& kit);

// --- the editor's reader, writer and importers ------------------------------
enum class EditorLoadOutcome { Cancelled, Loaded, Failed };
struct EditorLoadResult {
  EditorLoadOutcome outcome = EditorLoadOutcome::Cancelled;
  bool loadDataRead = false;  // the file had load data (all rows read)
  bool thruDataRead = false;  // the file had through data (all rows read)
  // Whether "Thru data available" is to be set, and to what (after a
  // successful read only).
  bool thruBoxTouched = false;
  bool thruBoxChecked = false;
};
// "Load Existing Kit": dialog and read into the editor's record and tables;
// failure message under "Check kit data. P1 Load kit", after which the
// editor's record is unchanged.
EditorLoadResult LoadKitForEditor(KitRecord& editor);
EditorLoadResult ReadKitFileForEditor(const std::string& path, KitRecord& editor);

// The file name the save dialog proposes for a kit name: a plain name in the
// dialog's folder (separators become "_"; nothing for a name that is no file
// name at all, such as ".."), with the ".kit" of the filter.
std::string KitFileProposal(const std::string& kitName);
// The chosen path with ".kit" added when the user typed no extension, so the
// kit filter of the load dialogs shows the file.
std::string WithKitExtension(const std::string& path);
// The writer's save dialog proposing KitFileProposal(kitName); the chosen
// path with its extension, nullopt when cancelled.
std::optional<std::string> AskKitSaveName(const std::string& kitName);
// Writes the kit file (through the atomic replace); false after a failure,
// which is shown under "Load Cal".
bool WriteKitFile(const std::string& path, const KitRecord& kit);
// Dialog, then write. False when cancelled or failed.
bool SaveKitFile(const std::string& kitName, const KitRecord& kit);

// Standard data files: 101 rows of 3 (load) or 9 (through) numbers, MHz
// first. Return 0 when all 101 rows were read, 1 after a failure (message
// under "P1 Load Cal", or the title given) or a cancelled dialog.
std::int16_t ImportLoadData(LoadTable& table);
std::int16_t ImportThruData(ThruTable& table);
std::int16_t ReadLoadDataFile(const std::string& path, LoadTable& table,
                              const char* errorTitle = kImportErrorTitle);
std::int16_t ReadThruDataFile(const std::string& path, ThruTable& table);

// --- values typed into the cal-kit windows' boxes ---------------------------
// A box holds its leading number (the leading-number reader of
// platform/legacy_format.h: "12.5mm" is 12.5, "abc" is 0). The offset is
// typed in millimetres and kept in metres with its one-way delay, both single
// precision.
struct KitOffset {
  float Offset = 0;  // m
  float Delay = 0;   // s
};
// nullopt when the value is beyond a single (the kit keeps its old offset).
std::optional<KitOffset> KitOffsetFromText(std::string_view millimetres);
// nullopt when the value is beyond a double (the kit keeps its old one).
std::optional<double> KitCoefficientFromText(std::string_view text);
// How the boxes show a kit: the offset in mm as "#0.00" (12.50), a
// coefficient as "#0.0E+00" (2.5E-15, 0.0E+00).
std::string KitOffsetText(float offsetMetres);
std::string KitCoefficientText(double c);

}  // namespace qv
