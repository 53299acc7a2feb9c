/*
 * Shows the current date and time in a label: a timer started by the constructor calls tick once a
 * second, and tick formats the moment m_now returns with m_format and then emits timerTick. The
 * formatting is done here by formatDateTime, which walks the pattern, handles each run of one
 * letter and keeps a flag so that m right after an hour means minutes. longTimeFormat supplies the
 * pattern for the tt token.
 */
#include "ClockLabel.h"

namespace vavo {

// m_now is the only source of the moment a tick shows, so setNowFunction can replace it, for
// example with a fixed time in a test.
ClockLabel::ClockLabel(QWidget *parent) : QLabel(parent), m_now([] { return QDateTime::currentDateTime(); })
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &ClockLabel::tick);
    // The constructor does not call tick, so the text stays empty until the first timeout, one
    // interval later.
    m_timer.start();
}

void ClockLabel::tick()
{
    setText(formatDateTime(m_format, m_now()));
    emit timerTick();
}

QString ClockLabel::longTimeFormat(const QLocale &locale)
{
    // Qt's long time format carries the time zone ("HH:mm:ss t"); a clock shows the
    // time alone, so the zone token and the blanks around it go.
    const QString qt = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt.at(i);
        // The quote character is still copied into the output, so a quoted literal stays quoted
        // for QLocale, and a t inside it is kept.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    // Dropping the zone leaves spare blanks behind: "HH:mm:ss t" becomes "HH:mm:ss ", and
    // simplified() trims that to "HH:mm:ss".
    return out.simplified();
}

namespace {

// Counts how many times the letter at i repeats from i on, ignoring case, so the result is at
// least 1. For example, "DDx" at 0 gives 2.
int runLength(const QString &s, qsizetype i)
{
    const QChar c = s.at(i).toLower();
    int n = 0;
    while (i + n < s.size() && s.at(i + n).toLower() == c)
        ++n;
    return n;
}

} // namespace

QString ClockLabel::formatDateTime(const QString &format, const QDateTime &when, const QLocale &locale)
{
    const QDate date = when.date();
    const QTime time = when.time();
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        // Text between a pair of the same quote is copied without the quotes. If the closing quote
        // is missing, the rest of the pattern is copied.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        const QChar lc = c.toLower();
        const int run = runLength(format, i);
        auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        // used is how many pattern characters this step takes. A longer run is split: "ddd" gives
        // dd and then d, so the day is printed twice.
        int used = run;
        switch (lc.unicode()) {
        case 'd':
            used = qMin(run, 2);
            out += used == 2 ? two(date.day()) : QString::number(date.day());
            break;
        case 'm':
            used = qMin(run, 2);
            // lastWasHour survives literal characters, so in "hh:mm" the mm follows the hour and
            // prints minutes, while in "dd.mm" it prints the month.
            if (lastWasHour)
                out += used == 2 ? two(time.minute()) : QString::number(time.minute());
            else
                out += used == 2 ? two(date.month()) : QString::number(date.month());
            break;
        case 'y':
            // Three or more y give the year padded to four digits. Fewer give the last two digits,
            // zero-padded, because year % 100 always goes through two().
            if (run >= 3) {
                used = 4;
                out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            } else {
                used = qMin(run, 2);
                out += two(date.year() % 100);
            }
            break;
        case 'h':
            used = qMin(run, 2);
            out += used == 2 ? two(time.hour()) : QString::number(time.hour());
            break;
        case 'n':
            used = qMin(run, 2);
            out += used == 2 ? two(time.minute()) : QString::number(time.minute());
            break;
        case 's':
            used = qMin(run, 2);
            out += used == 2 ? two(time.second()) : QString::number(time.second());
            break;
        case 't':
            used = qMin(run, 2);
            // t uses the locale's short time format. tt uses the long one with the zone removed.
            out += locale.toString(time, used == 2 ? longTimeFormat(locale) : locale.timeFormat(QLocale::ShortFormat));
            break;
        default:
            used = 1;
            out += c;
            break;
        }
        // Only pattern letters reset the flag, and only h sets it.
        if (QStringLiteral("dmyhnst").contains(lc))
            lastWasHour = lc == u'h';
        i += used;
    }
    return out;
}

} // namespace vavo
