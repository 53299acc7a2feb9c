#include "DraftStore.h"

#include "SqliteHandle.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vavo {

namespace {

const char kSchema[] = "CREATE TABLE IF NOT EXISTS Bozze ("
                       " Archivio TEXT NOT NULL,"
                       " Id_Settore INTEGER NOT NULL,"
                       " Id_Argomento INTEGER NOT NULL,"
                       " Titolo TEXT NOT NULL,"
                       " Settore TEXT,"
                       " Argomento TEXT,"
                       " Impronta BLOB,"
                       " Testo TEXT NOT NULL,"
                       " Salvata TEXT NOT NULL,"
                       " PRIMARY KEY (Archivio, Id_Settore, Id_Argomento, Titolo))";

// Makes the file owner-only before SQLite writes a byte to it (SQLite gives its journal
// files the permissions of the main file).
void makePrivateFile(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw StoreError(QStringLiteral("Impossibile creare il file delle bozze %1.").arg(QDir::toNativeSeparators(file)));
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

} // namespace

DraftStore::DraftStore(const QString &file) : m_file(file) {}

DraftStore::~DraftStore() = default;

QString DraftStore::defaultFile(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("bozze.sqlite")); }

QByteArray DraftStore::bodyDigest(const QString &body)
{
    return QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256);
}

sqlite::Connection &DraftStore::db()
{
    if (!m_db) {
        if (!QDir().mkpath(QFileInfo(m_file).absolutePath()))
            throw StoreError(QStringLiteral("Impossibile creare la cartella delle bozze %1.")
                                 .arg(QDir::toNativeSeparators(QFileInfo(m_file).absolutePath())));
        makePrivateFile(m_file);
        auto db = std::make_unique<sqlite::Connection>(m_file, sqlite::Connection::Mode::ReadWrite);
        db->exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
        db->exec(QString::fromLatin1(kSchema));
        m_db = std::move(db);
    }
    return *m_db;
}

void DraftStore::save(const Draft &draft)
{
    sqlite::Statement s(db(), QStringLiteral(
        "INSERT OR REPLACE INTO Bozze (Archivio, Id_Settore, Id_Argomento, Titolo, Settore, Argomento, Impronta, Testo, "
        "Salvata) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    s.bind(1, draft.store);
    s.bind(2, qint64(draft.sector));
    s.bind(3, qint64(draft.topic));
    s.bind(4, draft.title);
    s.bind(5, draft.sectorName);
    s.bind(6, draft.topicName);
    s.bindBlob(7, draft.baseDigest);
    s.bind(8, draft.body);
    s.bind(9, (draft.savedAt.isValid() ? draft.savedAt : QDateTime::currentDateTime()).toString(Qt::ISODateWithMs));
    s.step();
}

void DraftStore::remove(const QString &store, qint32 sector, qint32 topic, const QString &title)
{
    if (!m_db && !QFileInfo::exists(m_file))
        return;
    sqlite::Statement s(db(), QStringLiteral(
        "DELETE FROM Bozze WHERE Archivio = ? AND Id_Settore = ? AND Id_Argomento = ? AND Titolo = ?"));
    s.bind(1, store);
    s.bind(2, qint64(sector));
    s.bind(3, qint64(topic));
    s.bind(4, title);
    s.step();
}

QList<Draft> DraftStore::drafts(const QString &store)
{
    QList<Draft> out;
    if (!m_db && !QFileInfo::exists(m_file))
        return out;
    sqlite::Statement s(db(), QStringLiteral(
        "SELECT Id_Settore, Id_Argomento, Titolo, Settore, Argomento, Impronta, Testo, Salvata FROM Bozze "
        "WHERE Archivio = ? ORDER BY Salvata, rowid"));
    s.bind(1, store);
    while (s.step()) {
        Draft d;
        d.store = store;
        d.sector = qint32(s.integer(0));
        d.topic = qint32(s.integer(1));
        d.title = s.text(2);
        d.sectorName = s.text(3);
        d.topicName = s.text(4);
        d.baseDigest = s.blob(5);
        d.body = s.text(6);
        d.savedAt = QDateTime::fromString(s.text(7), Qt::ISODateWithMs);
        out.append(d);
    }
    return out;
}

} // namespace vavo
