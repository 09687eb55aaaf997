// A C++ client of libQuorlink2.so: the class and its failed calls work
// across the shared library's boundary (its exports carry the class, the
// Variant conversions and the error type a client catches).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "automation/quorlink2.h"
#include "emulator/emulator.h"

namespace {

TEST(Quorlink2CppClient, FindsTheInstrumentAndCatchesAFailedCall) {
  for (int n = 1; n <= 16; ++n)
    setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), ("/nonexistent/ql2-com" + std::to_string(n)).c_str(), 1);
  qv::emu::Emulator emu;
  setenv("QUORVIEW_COM3", emu.start().c_str(), 1);

  Quorlink_02 q;
  EXPECT_EQ(q.DLLVer(), "V1.31 March 2009");
  ASSERT_EQ(q.FND(), 3);
  EXPECT_EQ(q.GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
  EXPECT_EQ(q.SetFreqPlan("10", "1", "51", "-5"), "OK");
  EXPECT_EQ(q.GetInfo("FREQPLAN"), "10000000,60000000,1000000,51,-5");
  try {
    q.SetEnhance("AVER", "lots");
    ADD_FAILURE() << "answered";
  } catch (const quorlink2::AutomationError& e) {
    EXPECT_EQ(e.number(), 13);
    EXPECT_STREQ(e.what(), "Type mismatch");
  }
  EXPECT_EQ(q.GetInfo("ERRFLAG"), "OK");
}

}  // namespace
