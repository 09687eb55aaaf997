// The one date form and one time form of files, log and labels.
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DateTimeText, RegionFormsWithFourDigitYearsAndNoZone) {
  const QDate date(2026, 3, 4);
  const QTime time(13, 5, 9);
  struct Case {
    QLocale locale;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {QLocale::c(), "4 Mar 2026", "13:05:09"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/2026", "1:05:09 PM"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "04/03/2026", "13:05:09"},
      {QLocale(QLocale::German, QLocale::Germany), "04.03.2026", "13:05:09"},
      // Native digits would not survive a Latin-1 file: plain digits instead.
      {QLocale(QLocale::Arabic, QLocale::Egypt), "4/3/2026", "1:05:09 PM"},
  };
  for (const Case& c : cases) {
    const std::string name = c.locale.name().toStdString();
    EXPECT_EQ(DateText(date, c.locale), c.date) << name;
    EXPECT_EQ(TimeText(time, c.locale), c.time) << name;
  }
}

}  // namespace
}  // namespace qv
