// Every direct function of the C interface against its member: from the same
// state, each answers the same text, sends the instrument the same commands,
// leaves the same state and writes the same files.

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "automation/cal_file.h"
#include "automation/library_test_support.h"
#include "automation/quorlink2_c.h"
#include "emulator/devices.h"
#include "platform/atomic_file.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

// What one row of a session leaves behind: the C error code (always 0 for member calls), the
// answer text, the commands the emulator took, the whole state as calibration-file text, and the
// temporary folder's files by name. The defaulted comparison covers all five, so a difference in
// any one of them fails the row.
struct Outcome {
  int error = 0;
  std::string answer;
  std::vector<std::string> commands;
  std::string state;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

// Prints an Outcome in gtest failure messages. It shows the error, the answer and each command,
// but only the count of files; the state and file contents are left out to keep messages short.
std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  o << "error " << r.error << ", answer \"" << r.answer << "\", commands:";
  for (const std::string& c : r.commands) o << " [" << c << "]";
  return o << ", " << r.files.size() << " files";
}

// Writes each value after a comma with 17 significant digits, which is enough to tell any two
// doubles apart. A change in the last bit of a written-back argument therefore shows in the answer
// text; for example {0.1} gives ",0.10000000000000001".
std::string Numbers(std::initializer_list<double> v) {
  std::ostringstream o;
  o.precision(17);
  for (double x : v) o << "," << x;
  return o.str();
}

// A text variant is parsed with atof. Any other variant gives the sum of its number and integer
// fields, so it yields its value only while the field it does not use holds 0.
double Number(const ql2_variant& v) { return v.type == QL2_TEXT ? std::atof(v.text) : v.number + v.integer; }

class CInterfaceTest : public LibraryTest {
 protected:
  // The emulator is started before every test, so rows that talk to the instrument have one to
  // reach.
  void SetUp() override {
    LibraryTest::SetUp();
    StartEmulator();
  }
  // Waits up to 5000 ms for the emulator to go idle, so commands still on the line reach the
  // transcript before it is read. A file that cannot be read is recorded as an empty string.
  Outcome Observe(const QTemporaryDir& dir, int error, std::string answer) {
    EXPECT_TRUE(emu.waitUntilIdle(5000));
    Outcome o{error, std::move(answer), Transcript(true), FormatCalFile(st()), {}};
    for (const auto& e : fs::directory_iterator(dir.path().toStdString()))
      o.files[e.path().filename().string()] = ReadWholeFile(e.path().string()).value_or("");
    return o;
  }
};

// A direct function and its member, each given the folder its files go to.
struct Row {
  // Used in the failure trace and to pick out the FND row, which gets the retried search.
  const char* member;
  // Calls the C function with the object, the folder and the answer's out-pointer, and returns its
  // error code.
  std::function<int(ql2_object*, const std::string&, char**)> viaC;
  std::function<std::string(Quorlink_02&, const std::string&)> viaCpp;
  void (*bench)(emu::Emulator&) = nullptr;  // what is connected for the call, when it matters
};

// The two expressions become bodies of capture-less lambdas. The C expression may use o, dir and
// r, and the C++ expression may use q and dir. The (void)dir casts keep rows that ignore the
// folder free of warnings. The optional last argument fills bench.
#define ROW(member, cCall, cppCall, ...)                            \
  Row {                                                             \
    member,                                                         \
        [](ql2_object* o, const std::string& dir, char** r) {       \
          (void)dir;                                                \
          return cCall;                                             \
        },                                                          \
        [](Quorlink_02& q, const std::string& dir) -> std::string { \
          (void)dir;                                                \
          return cppCall;                                           \
        },                                                          \
        __VA_ARGS__                                                 \
  }

// Nothing is connected, for the isolation measurement.
void Open(emu::Emulator& e) { e.disconnectAll(); }
void Pad(emu::Emulator& e) { e.connect(emu::devices::attenuator(6)); }

// Passes three of the four in/out arguments as variants of different kinds (double, single,
// double) and three as plain doubles. After a successful call that gave an answer, it appends what
// all seven hold to that answer, so the comparison also covers what the function wrote back.
int ZConversionViaC(ql2_object* o, char** r) {
  ql2_variant a11i = ql2_double(0.1), a21r = ql2_single(0.7f), a21i = ql2_double(-0.2),
              a12r = ql2_double(0.05);
  double a12i = 0.01, a22r = -0.3, a22i = 0.2;
  const int e = ql2_ZConversion(o, ql2_integer(50), ql2_double(75), ql2_double(0.3), &a11i, &a21r, &a21i,
                                &a12r, &a12i, &a22r, &a22i, r);
  if (e == 0 && *r) {
    const std::string s =
        *r + Numbers({Number(a11i), Number(a21r), Number(a21i), Number(a12r), a12i, a22r, a22i});
    ql2_free(*r);
    *r = strdup(s.c_str());
  }
  return e;
}

// Uses the same values and kinds as the C side; 50 is passed as int16 to match ql2_integer.
std::string ZConversionViaCpp(Quorlink_02& q) {
  quorlink2::Variant a11i = 0.1, a21r = 0.7f, a21i = -0.2, a12r = 0.05;
  double a12i = 0.01, a22r = -0.3, a22i = 0.2;
  const std::string s = q.ZConversion(std::int16_t(50), 75.0, 0.3, a11i, a21r, a21i, a12r, a12i, a22r, a22i);
  return s + Numbers({a11i.ToDouble(), a21r.ToDouble(), a21i.ToDouble(), a12r.ToDouble(), a12i, a22r, a22i});
}

// The same session twice from a fresh start, once through the C functions
// and once through the members: row by row, the answers, the commands sent,
// the state left and the files written agree.
TEST_F(CInterfaceTest, EveryDirectFunctionDoesWhatItsMemberDoes) {
  // Rows run in this order within one session, and later rows depend on earlier ones. SaveKit
  // writes p2.kit before SelectKit reads it. SaveCal writes a.cal before LoadCal and SelectCal
  // read it. Both MeasCal rows run before AppCal.
  const Row rows[] = {
      ROW("DLLVer", ql2_DLLVer(o, r), q.DLLVer()),
      ROW("FND", ql2_FND(o, r), std::to_string(q.FND())),
      ROW("InitVar", ql2_InitVar(o, r), q.InitVar()),
      ROW("ResetErr", ql2_ResetErr(o, r), q.ResetErr()),
      ROW("SetFreqPlan", ql2_SetFreqPlan(o, ql2_double(10), ql2_single(5), ql2_integer(51), ql2_long(-3), r),
          q.SetFreqPlan(10.0, 5.0f, std::int16_t(51), std::int32_t(-3))),
      ROW("GetInfo", ql2_GetInfo(o, "FREQPLAN", r), q.GetInfo("FREQPLAN")),
      ROW("SetEnhance", ql2_SetEnhance(o, ql2_text("AVER"), ql2_integer(4), r),
          q.SetEnhance("AVER", std::int16_t(4))),
      ROW("SetKit",
          ql2_SetKit(o, "N50", "female", ql2_double(12.5), ql2_double(2.5e-15), ql2_double(1e-25),
                     ql2_double(-2e-35), ql2_double(3e-46), 2, "False", "", "False", "", r),
          q.SetKit("N50", "female", 12.5, 2.5e-15, 1e-25, -2e-35, 3e-46, 2, "False", "", "False", "")),
      ROW("SaveKit", ql2_SaveKit(o, ql2_text((dir + "/p2.kit").c_str()), 2, r),
          q.SaveKit(dir + "/p2.kit", 2)),
      ROW("SelectKit", ql2_SelectKit(o, (dir + "/p2.kit").c_str(), 1, r), q.SelectKit(dir + "/p2.kit", 1)),
      ROW("MeasCal", ql2_MeasCal(o, "S21", "ISOLATION", r), q.MeasCal("S21", "ISOLATION"), Open),
      ROW("MeasCal", ql2_MeasCal(o, "S21", "THRU", r), q.MeasCal("S21", "THRU"),
          [](emu::Emulator& e) { e.connect(emu::devices::through()); }),
      ROW("AppCal", ql2_AppCal(o, "S21", r), q.AppCal("S21")),
      ROW("Measure", ql2_Measure(o, ql2_text("S21"), r), q.Measure("S21"), Pad),
      ROW("GetData", ql2_GetData(o, ql2_text("S21"), ql2_text("PHASE"), ql2_integer(7), r),
          q.GetData("S21", "PHASE", std::int16_t(7))),
      ROW("GetMem", ql2_GetMem(o, ql2_text("S21"), ql2_text("LOGMAG"), ql2_integer(9), r),
          q.GetMem("S21", "LOGMAG", std::int16_t(9))),
      ROW("SaveToMem", ql2_SaveToMem(o, ql2_text("S21"), r), q.SaveToMem("S21")),
      ROW("AppMemMath", ql2_AppMemMath(o, ql2_text("S21"), ql2_text("-"), r), q.AppMemMath("S21", "-")),
      ROW("FndPt", ql2_FndPt(o, ql2_double(100), ql2_text("S21"), ql2_text("LOGMAG"), ql2_text("PK"), r),
          q.FndPt(100.0, "S21", "LOGMAG", "PK")),
      ROW("SetRef", ql2_SetRef(o, ql2_text("S21"), ql2_double(0.1), r), q.SetRef("S21", 0.1)),
      ROW("SetLimits",
          ql2_SetLimits(o, 2, "S21", ql2_double(20), ql2_double(200), ql2_double(-7), ql2_double(-5), r),
          q.SetLimits(2, "S21", 20.0, 200.0, -7.0, -5.0)),
      ROW("TestLimits", ql2_TestLimits(o, "S21", ql2_double(10), ql2_double(60), ql2_text("LOGMAG"), r),
          q.TestLimits("S21", 10.0, 60.0, "LOGMAG")),
      ROW("SaveCal", ql2_SaveCal(o, ql2_text((dir + "/a.cal").c_str()), r), q.SaveCal(dir + "/a.cal")),
      ROW("LoadCal", ql2_LoadCal(o, ql2_text((dir + "/a.cal").c_str()), r), q.LoadCal(dir + "/a.cal")),
      ROW("SelectCal", ql2_SelectCal(o, (dir + "/a.cal").c_str(), r), q.SelectCal(dir + "/a.cal")),
      ROW("SetSysZo", ql2_SetSysZo(o, 75, ql2_boolean(1), r), q.SetSysZo(75, true)),
      ROW("ZConversion", ZConversionViaC(o, r), ZConversionViaCpp(q)),
      ROW("SetSigGen", ql2_SetSigGen(o, ql2_double(433.5), ql2_integer(-6), r),
          q.SetSigGen(433.5, std::int16_t(-6))),
      ROW("SetRXQ", ql2_SetRXQ(o, r), q.SetRXQ()),
      ROW("QueryRXCal", ql2_QueryRXCal(o, 77, r), q.QueryRXCal(77)),
      ROW("DoP1dBCal", ql2_DoP1dBCal(o, ql2_double(0), ql2_double(6), ql2_double(100), r),
          q.DoP1dBCal(0.0, 6.0, 100.0)),
      ROW("DoP1dBMeas", ql2_DoP1dBMeas(o, r), q.DoP1dBMeas()),
      ROW("DoAMPMCal", ql2_DoAMPMCal(o, ql2_double(0), ql2_double(6), ql2_double(100), r),
          q.DoAMPMCal(0.0, 6.0, 100.0)),
      ROW("DoAMPMMeas", ql2_DoAMPMMeas(o, ql2_double(-6), r), q.DoAMPMMeas(-6.0)),
      // The windows, with nobody at the screen: each runs its load step.
      ROW("InsDiag", ql2_InsDiag(o, r), q.InsDiag()),
      ROW("SelectSigGen", ql2_SelectSigGen(o, r), (q.SelectSigGen(), std::string())),
      ROW("SelectP1dB", ql2_SelectP1dB(o, r), (q.SelectP1dB(), std::string())),
      ROW("SelectAMPM", ql2_SelectAMPM(o, r), (q.SelectAMPM(), std::string())),
      ROW("SelectSaveMeas", ql2_SelectSaveMeas(o, r), (q.SelectSaveMeas(), std::string())),
  };
  // Set for the rest of the test, so the window rows below run their load step without waiting on
  // a user.
  ScopedEnv unattended("QUORVIEW_UNATTENDED", "1");
  // Each session starts fresh: nothing connected, a reset thread context, a new Quorlink_02, a new
  // C object and a new temporary folder. A session therefore cannot see the other's state or
  // files.
  auto session = [&](bool viaC) {
    emu.disconnectAll();
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ql2_object* object = ql2_create();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::vector<Outcome> out;
    for (const Row& row : rows) {
      // Earlier commands must finish before the connection changes. The transcript is cleared
      // after the bench is set up, so it records only this row's call.
      EXPECT_TRUE(emu.waitUntilIdle(5000));
      if (row.bench) row.bench(emu);
      emu.clearTranscript();
      // The search is made again while a busy machine made it miss the
      // emulator (see FindEmulator).
      const bool search = std::string(row.member) == "FND";
      if (viaC) {
        char* r = nullptr;
        int error = 0;
        // The call may run more than once under FindEmulator, so it frees the previous attempt's
        // answer first. It returns the answer parsed as an integer, or 0 when there is no answer.
        const auto call = [&] {
          ql2_free(r);
          r = nullptr;
          error = row.viaC(object, folder, &r);
          return r ? std::atoi(r) : 0;
        };
        search ? FindEmulator(3, call) : call();
        // Observe copies the answer into its own string before it is freed.
        out.push_back(Observe(dir, error, r ? r : ""));
        ql2_free(r);
      } else {
        std::string answer;
        const auto call = [&] {
          answer = row.viaCpp(*q, folder);
          return std::atoi(answer.c_str());
        };
        search ? FindEmulator(3, call) : call();
        // Member calls have no error code. Recording 0 makes any nonzero C error show up as a
        // difference.
        out.push_back(Observe(dir, 0, answer));
      }
    }
    ql2_destroy(object);
    return out;
  };
  // Both sessions run to completion before anything is compared, so a failure in one row does not
  // stop the rows after it from being observed.
  const std::vector<Outcome> viaC = session(true);
  const std::vector<Outcome> viaCpp = session(false);
  // Each row is compared on its own; the member name in the trace tells which call differed.
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].member);
    EXPECT_EQ(viaC[i], viaCpp[i]);
  }
}

}  // namespace
}  // namespace qv::lib::testing
