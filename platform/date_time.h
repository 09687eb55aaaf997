#pragma once
// The date and the time of day as the program writes them into its files,
// log and labels: one date form and one time form, those the system's region
// settings give (its short date, its time with seconds), with no time-zone
// text. Digits and names come out in plain ASCII whatever the region, so the
// Latin-1 files hold them and other programs can read them back.

#include <QDate>
#include <QLocale>
#include <QTime>
#include <string>

namespace qv {

// In the forms of `locale`; a two-digit year is written with four digits,
// so that a date in a file or log never leaves its century open.
std::string DateText(const QDate& date, const QLocale& locale);
std::string TimeText(const QTime& time, const QLocale& locale);

// Today and now, in the system's forms.
std::string TodayText();
std::string NowTimeText();

}  // namespace qv
