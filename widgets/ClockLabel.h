#pragma once
// A label that shows the current date and time, refreshed by its own one-second timer.
// The window listens to timerTick() to copy the text where it wants it (the caption).

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include <functional>

namespace vavo {

class ClockLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClockLabel(QWidget *parent = nullptr);

    /// Date and time pattern: d, dd (day), m, mm (month; minutes right after an hour),
    /// yy, yyyy, h, hh, n, nn (minutes), s, ss, t (short time), tt (long time); text in
    /// double or single quotes and any other character is copied as it stands.
    void setFormat(const QString &format) { m_format = format; }
    QString format() const { return m_format; }

    /// Milliseconds between ticks (1000 by default); the timer runs while the label exists.
    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }
    bool timerActive() const { return m_timer.isActive(); }

    /// Clock seam: where "now" comes from (QDateTime::currentDateTime by default).
    void setNowFunction(std::function<QDateTime()> now) { m_now = std::move(now); }
    /// Runs one tick at once: sets the text, then emits timerTick(). For tests and tools.
    void tick();

    /// Formats a moment with a pattern of the kind setFormat() takes.
    static QString formatDateTime(const QString &format, const QDateTime &when, const QLocale &locale = QLocale::system());
    /// The locale's long time format without the time zone, e.g. "HH:mm:ss".
    static QString longTimeFormat(const QLocale &locale = QLocale::system());

signals:
    /// After each tick, once the label shows the new text.
    void timerTick();

private:
    QString m_format = QStringLiteral("d.mm.yyyy tt");
    QTimer m_timer;
    std::function<QDateTime()> m_now;
};

} // namespace vavo
