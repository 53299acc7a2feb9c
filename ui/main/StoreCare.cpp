#include "StoreCare.h"

#include "Database.h"
#include "MessageBoxes.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace vavo {

namespace {

namespace text {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }
QString restoring(const QString &store, qint64 pid)
{
    return QStringLiteral("È in corso il ripristino dell'archivio %1 (vavo-store, processo %2): "
                          "riavviare Vavo quando è finito")
        .arg(native(store))
        .arg(pid);
}
QString checking(const QString &store)
{
    return QStringLiteral("Controllo dell'archivio %1 in corso: nulla è stato scritto. Riprovare tra qualche istante")
        .arg(native(store));
}
QString damagedBlock(const QString &store)
{
    return QStringLiteral("L'archivio %1 è danneggiato: Vavo non vi scrive nulla finché non viene ripristinato "
                          "da una copia di sicurezza")
        .arg(native(store));
}
QString damaged(const QString &store, const QString &problem)
{
    return QStringLiteral("L'archivio %1 non ha superato il controllo di integrità (%2).\n\n"
                          "Vavo lo apre in sola lettura: si possono leggere i memo, ma nessuna modifica viene scritta.")
        .arg(native(store), problem);
}
QString restoreHint(const QString &latestGood, const QString &programDir)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vavo-store"));
    return QStringLiteral("\n\nL'ultima copia di sicurezza buona è %1.\nPer ripristinarla chiudere Vavo e dare il comando:\n"
                          "%2 restore \"%3\" \"%1\"")
        .arg(native(latestGood), native(tool), native(programDir));
}
QString noGoodBackup(const QString &dir)
{
    return QStringLiteral("\n\nNella cartella %1 non c'è una copia di sicurezza buona: non cancellare l'archivio, "
                          "serve per recuperare i dati.")
        .arg(native(dir));
}
QString backupFailed(const QString &why)
{
    return QStringLiteral("La copia di sicurezza automatica dell'archivio non è riuscita: %1\n\n"
                          "Vavo funziona normalmente; la copia verrà ritentata al prossimo avvio.")
        .arg(why);
}
} // namespace text

// The program folder of a store file: the folder above its database/ folder.
QString programDirOf(const QString &storeFile)
{
    QDir dir = QFileInfo(storeFile).absoluteDir();
    dir.cdUp();
    return dir.absolutePath();
}

} // namespace

StoreCare::StoreCare(QWidget *window) : QObject(window), m_window(window) {}

StoreCare::~StoreCare() { stop(); }

bool StoreCare::busy() const { return m_worker && m_worker->isRunning(); }

void StoreCare::open(Database *database)
{
    m_database = database;
    m_storeFile.clear();
    // A catalogue on a server has no file here: its lock, check and backups are the
    // server's administrator's.
    if (database->storeFile().isEmpty())
        return;
    m_storeFile = QFileInfo(database->storeFile()).absoluteFilePath();
    m_programDir = programDirOf(m_storeFile);
    if (!QFileInfo(m_storeFile).isFile())
        return; // connecting will say what is wrong

    if (!m_lock) {
        qint64 pid = 0;
        QString app, error;
        m_lock = backup::tryLockStore(m_storeFile, &pid, &app, &error);
        // Another copy of the program (another user's) may hold it: SQLite keeps the two
        // apart. Only a restore in progress keeps the program off the store.
        if (!m_lock && app == QLatin1String("vavo-store"))
            throw StoreError(text::restoring(m_storeFile, pid));
    }

    m_health = Health::Unknown;
    if (QFileInfo(m_storeFile).size() <= s_checkAtOnceBytes) {
        const QStringList problems = backup::integrityProblems(m_storeFile, true);
        m_health = problems.isEmpty() ? Health::Sound : Health::Damaged;
        m_freshCheck = problems.isEmpty();
        if (!problems.isEmpty()) {
            m_latestGood = backup::latestGoodBackup(m_programDir);
            database->setWritesBlocked(text::damagedBlock(m_storeFile));
            m_damageProblem = problems.first();
        }
    } else {
        database->setWritesBlocked(text::checking(m_storeFile));
    }
}

void StoreCare::windowShown()
{
    if (m_storeFile.isEmpty() || !m_database || !m_database->connected())
        return;
    if (m_health == Health::Damaged) {
        showDamage(m_latestGood);
        return;
    }
    if (!m_daily) {
        // A program left open for days makes its daily copy too.
        m_daily = new QTimer(this);
        m_daily->setInterval(m_dueCheckMs);
        connect(m_daily, &QTimer::timeout, this, &StoreCare::backupIfDue);
        m_daily->start();
    }
    if (m_health == Health::Unknown)
        startWorker(true, true);
    else
        backupIfDue();
    m_freshCheck = false; // only the backup at start follows the check closely
}

void StoreCare::backupIfDue()
{
    if (busy() || m_health != Health::Sound)
        return;
    if (!backup::backedUpOn(m_programDir, m_clock().date()))
        startWorker(false, true);
}

void StoreCare::startWorker(bool check, bool makeBackup)
{
    if (busy())
        return;
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    m_stop = false;
    const QString store = m_storeFile;
    const QString programDir = m_programDir;
    const QDateTime now = m_clock();
    // The first backup after a passed check holds the pages the check has just read; any
    // other is read again in full, which also checks the store as it is now.
    const backup::Verify verify = check || m_freshCheck ? backup::Verify::Structure : backup::Verify::Quick;
    m_worker = QThread::create([this, store, programDir, now, check, makeBackup, verify] {
        if (check) {
            // Stoppable: closing the window during the check of a large store ends it at once.
            const QStringList problems = backup::integrityProblems(store, true, &m_stop);
            const QString latestGood = problems.isEmpty() ? QString() : backup::latestGoodBackup(programDir, &m_stop);
            if (m_stop)
                return; // an interrupted check found nothing, and nobody waits for its answer
            QMetaObject::invokeMethod(this, [this, problems, latestGood] { onChecked(problems, latestGood); },
                                      Qt::QueuedConnection);
            if (!problems.isEmpty())
                return;
        }
        if (!makeBackup || m_stop)
            return;
        QString file, error;
        try {
            if (!backup::backedUpOn(programDir, now.date()))
                file = backup::backupNow(programDir, now, &m_stop, verify).file;
        } catch (const StoreError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!m_stop)
            QMetaObject::invokeMethod(this, [this, file, error] { onBackedUp(file, error); }, Qt::QueuedConnection);
    });
    m_worker->setObjectName(QStringLiteral("vavo-backup"));
    connect(m_worker, &QThread::finished, this, &StoreCare::workFinished, Qt::QueuedConnection);
    m_worker->start(QThread::LowPriority);
}

void StoreCare::onChecked(const QStringList &problems, const QString &latestGood)
{
    if (!m_database)
        return;
    if (problems.isEmpty()) {
        m_health = Health::Sound;
        if (m_database->writesBlocked() == text::checking(m_storeFile))
            m_database->setWritesBlocked({});
        emit checkPassed();
        return;
    }
    m_health = Health::Damaged;
    m_latestGood = latestGood;
    m_damageProblem = problems.first();
    m_database->setWritesBlocked(text::damagedBlock(m_storeFile));
    emit damageFound();
    showDamage(latestGood);
}

void StoreCare::showDamage(const QString &latestGood)
{
    if (m_damageShown)
        return;
    m_damageShown = true;
    QString message = text::damaged(m_storeFile, m_damageProblem);
    message += latestGood.isEmpty() ? text::noGoodBackup(backup::backupDirPath(m_programDir))
                                    : text::restoreHint(latestGood, m_programDir);
    // After the window has appeared, never in the middle of its showing.
    QTimer::singleShot(0, this, [this, message] {
        MessageBoxes::current().warning(message, MessageBoxes::applicationTitle(), m_window);
    });
}

void StoreCare::onBackedUp(const QString &, const QString &error)
{
    if (error.isEmpty() || m_backupWarned)
        return;
    m_backupWarned = true; // once a run: a disk that stays full is not news every hour
    MessageBoxes::current().warning(text::backupFailed(error), MessageBoxes::applicationTitle(), m_window);
}

void StoreCare::stop()
{
    if (m_daily)
        m_daily->stop();
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
}

} // namespace vavo
