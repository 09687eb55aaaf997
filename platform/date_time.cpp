#include "platform/date_time.h"

#include <functional>

namespace qv {

namespace {

// Rewrites the unquoted letter runs of a date or time pattern; quoted
// literals ('...') pass unchanged.
QString EditPattern(const QString& pattern, const std::function<QString(QChar, int)>& run) {
  QString out;
  int i = 0;
  const int n = static_cast<int>(pattern.size());
  while (i < n) {
    const QChar c = pattern[i];
    if (c == '\'') {
      const int end = pattern.indexOf('\'', i + 1);
      const int stop = end < 0 ? n : end + 1;
      out += pattern.mid(i, stop - i);
      i = stop;
    } else if (c.isLetter()) {
      int j = i;
      while (j < n && pattern[j] == c) ++j;
      out += run(c, j - i);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Invisible direction marks of right-to-left regions have no place in a
// Latin-1 file.
std::string Render(QString text) {
  text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
  return text.simplified().toLatin1().toStdString();
}

}  // namespace

std::string DateText(const QDate& date, const QLocale& locale) {
  const QString pattern = EditPattern(locale.dateFormat(QLocale::ShortFormat), [](QChar c, int count) {
    return c == 'y' && count == 2 ? QString("yyyy") : QString(count, c);
  });
  return Render(QLocale::c().toString(date, pattern));
}

std::string TimeText(const QTime& time, const QLocale& locale) {
  // The long form is the one with seconds; its zone name is dropped.
  const QString pattern = EditPattern(locale.timeFormat(QLocale::LongFormat), [](QChar c, int count) {
    return c == 't' ? QString() : QString(count, c);
  });
  return Render(QLocale::c().toString(time, pattern));
}

std::string TodayText() { return DateText(QDate::currentDate(), QLocale::system()); }

std::string NowTimeText() { return TimeText(QTime::currentTime(), QLocale::system()); }

}  // namespace qv
