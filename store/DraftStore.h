#pragma once
// Drafts of memo bodies being edited, kept in a small SQLite store of their own (not the
// memo store, and never inside the edit's transaction), so that a crash, a power cut or
// a logout loses at most the last few seconds of typing.
//
// Each write is one SQLite transaction in write-ahead-log mode with full sync: once
// save() returns the draft is on disk, and a crash during a write leaves the previous
// one. The file is made readable and writable by its owner only.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace vavo {

namespace sqlite {
class Connection;
}

struct Draft {
    QString store;         // the memo store file the memo lives in
    qint32 sector = 0;     // the memo's triple
    qint32 topic = 0;
    QString title;
    QString sectorName;    // for the question at the next start
    QString topicName;
    QByteArray baseDigest; // bodyDigest() of the stored body when editing began
    QString body;          // the editor's text, as RTF
    QDateTime savedAt;
};

class DraftStore {
public:
    /// The store is opened (and made, owner-only) at its first use.
    explicit DraftStore(const QString &file);
    ~DraftStore();

    /// programDir/bozze.sqlite: beside the memo store's folder, in the user's data folder.
    static QString defaultFile(const QString &programDir);
    /// What tells a stored body from another: SHA-256 of its text.
    static QByteArray bodyDigest(const QString &body);

    QString file() const { return m_file; }
    /// Writes the draft of the memo (store, sector, topic, title) in place of the one
    /// before; on disk when it returns. Throws StoreError.
    void save(const Draft &draft);
    /// Removes the memo's draft (nothing when there is none). Throws StoreError.
    void remove(const QString &store, qint32 sector, qint32 topic, const QString &title);
    /// The drafts left for a memo store, oldest first. A missing draft file has none.
    QList<Draft> drafts(const QString &store);

private:
    sqlite::Connection &db();
    QString m_file;
    std::unique_ptr<sqlite::Connection> m_db;
};

} // namespace vavo
