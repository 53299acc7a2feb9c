#pragma once
// A PostgreSQL server of a test's own (scripts/pg-test-server.sh), for a test that must
// restart its server without disturbing the other tests that run on the shared one at the
// same time. Stopped when the object ends, whatever happens.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vavo::testing {

class OwnServer {
public:
    /// script: the path of scripts/pg-test-server.sh. uri stays empty when it did not start.
    explicit OwnServer(const QString &script) : m_script(script)
    {
        const QString out = run({QStringLiteral("start")});
        static const QRegularExpression line(QStringLiteral("export (VAVO_PG_DIR|VAVO_PG_URI)='([^']*)'"));
        for (auto it = line.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            (m.captured(1) == QLatin1String("VAVO_PG_DIR") ? m_dir : uri) = m.captured(2);
        }
    }
    ~OwnServer()
    {
        if (!m_dir.isEmpty())
            run({QStringLiteral("stop"), m_dir});
    }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    /// Restarts the server as an administrator would: every client's connection is closed.
    bool restart()
    {
        bool ok = false;
        if (!m_dir.isEmpty())
            run({QStringLiteral("restart"), m_dir}, &ok);
        return ok;
    }

    QString uri;

private:
    QString run(const QStringList &args, bool *ok = nullptr) const
    {
        QProcess script;
        script.start(QStringLiteral("bash"), QStringList{m_script} + args);
        const bool finished = script.waitForFinished(90000);
        if (ok)
            *ok = finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
        return QString::fromUtf8(script.readAllStandardOutput());
    }

    QString m_script;
    QString m_dir;
};

} // namespace vavo::testing
