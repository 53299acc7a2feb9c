#pragma once
// SIGTERM and SIGINT become a Qt signal on the event loop (self-pipe trick), so that they
// close the main window just as the user would.

#include <QObject>

class QSocketNotifier;

namespace vavo::app {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vavo::app
