// Drafts of the body being edited in the main window: kept while edit mode is on (see
// DraftKeeper), and offered back at the next start when the program did not end
// normally: on the same memo when it is as it was, else as a new memo of its topic.
#include "Memo_Unit1.h"

#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "ErrorGuard.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "MessageBoxes.h"
#include "Rtf.h"
#include "Statements.h"
#include "StoreError.h"
#include "StoreCare.h"
#include "TextLimit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>

namespace {

namespace text {
// One caption serves every message box the recovery shows.
const QString caption = QStringLiteral("Recupero bozza");
QString memoName(const vavo::Draft &d)
{
    return QStringLiteral("\"%1\" (settore %2, argomento %3)").arg(d.title, d.sectorName, d.topicName);
}
QString recover(const vavo::Draft &d)
{
    // %2 and %3 are the time and the date of the draft's savedAt, formatted apart.
    return QStringLiteral("Il memo %1 era in modifica quando Vavo si è chiuso senza salvarlo. "
                          "Una bozza del testo è stata conservata alle %2 del %3.\n\n"
                          "Riprendere la modifica con il testo della bozza?")
        .arg(memoName(d), d.savedAt.toString(QStringLiteral("HH:mm:ss")), d.savedAt.toString(QStringLiteral("dd/MM/yyyy")));
}
// gone picks the reason given: RecoverDrafts passes true when no stored body was found for the
// memo, and false when the body exists but has another digest.
QString changed(const vavo::Draft &d, bool gone)
{
    return QStringLiteral("Il memo %1 era in modifica quando Vavo si è chiuso senza salvarlo, ma %2: "
                          "la bozza non può essere ripresa su di esso.\n\n"
                          "Conservare la bozza come nuovo memo nello stesso argomento?")
        .arg(memoName(d), gone ? QStringLiteral("nel frattempo è stato cancellato")
                               : QStringLiteral("nel frattempo è stato modificato"));
}
QString keptAsMemo(const QString &title) { return QStringLiteral("La bozza è stata conservata come memo \"%1\".").arg(title); }
QString keptAsFile(const QString &file)
{
    return QStringLiteral("L'argomento del memo non esiste più: la bozza è stata conservata nel file %1, "
                          "che si può aprire con un programma di videoscrittura.")
        .arg(QDir::toNativeSeparators(file));
}
} // namespace text

} // namespace

void TForm1::CreateDrafts()
{
    // The keeper watches RxDBRichEdit1 and keeps its drafts in the default file of the program's
    // folder, the same store RecoverDrafts reads at the next start.
    draftKeeper = new vavo::DraftKeeper(this, RxDBRichEdit1, vavo::DraftStore::defaultFile(m_programDir));
    draftKeeper->setMemoSource([this] { return CurrentMemoDraft(); });
    // setEditModeShown emits editModeChanged, so the keeper follows each entry into and exit from
    // edit mode.
    connect(this, &TForm1::editModeChanged, draftKeeper, &vavo::DraftKeeper::setEditMode);
}

// Built from the current rows of the title, sector and topic queries, so it names the memo in
// front of the user; the body is not set here. baseDigest is the digest of the body as stored,
// which RecoverDrafts compares with the store to tell whether the memo changed meanwhile.
vavo::Draft TForm1::CurrentMemoDraft() const
{
    vavo::Draft memo;
    memo.store = Database1->storeName();
    memo.sector = qry_Titoli->fieldByName(QStringLiteral("Id_Settore")).asInteger();
    memo.topic = qry_Titoli->fieldByName(QStringLiteral("Id_Argomento")).asInteger();
    memo.title = qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString();
    memo.sectorName = qry_Settori->fieldByName(QStringLiteral("Descrizione")).asString();
    memo.topicName = qry_Argomenti->fieldByName(QStringLiteral("Descrizione")).asString();
    memo.baseDigest = vavo::DraftStore::bodyDigest(qry_Argomenti_Blob->fieldByName(QStringLiteral("Data_Argomento")).asString());
    return memo;
}

namespace {

// The stored body of a memo; nothing when there is no such memo.
std::optional<QString> storedBody(vavo::Database *db, qint32 sector, qint32 topic, const QString &title)
{
    // A fresh query on the given database, bound by sector, topic and title; an empty result is
    // how a missing memo is told apart.
    vavo::Query q;
    q.setDatabase(db);
    q.setSql(vavo::Statements::Body);
    q.setParamInt(QStringLiteral("Id_Settore"), sector);
    q.setParamInt(QStringLiteral("Id_Argomento"), topic);
    q.setParamText(QStringLiteral("Titolo"), title);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    return q.fieldByName(QStringLiteral("Data_Argomento")).asString();
}

bool topicExists(vavo::Database *db, qint32 sector, qint32 topic)
{
    // Looks the topic up by its id alone and then compares its sector, so a topic that now sits
    // under another sector also counts as missing.
    vavo::Query q;
    q.setDatabase(db);
    q.setSql(vavo::Statements::TopicRename);
    q.setParamInt(QStringLiteral("Id_argomento"), topic);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Id_Settore")).asInteger() == sector;
}

} // namespace

// Returns false at the first step that does not land, leaving the window wherever that step put
// it.
bool TForm1::OpenMemo(qint32 sector, qint32 topic, const QString &title)
{
    // Through the window's own handlers, as the search window shows a memo: the sector and
    // the topic as accepted in their lists, the title as a click on it.
    rxlc_SettoreDropDown();
    rxlc_Settore->setValue(QString::number(sector));
    rxlc_SettoreCloseUp();
    // Checked back after the close-up handler: the picker must be non-empty and hold exactly the
    // requested key.
    if (rxlc_Settore->isNull() || rxlc_Settore->value() != QString::number(sector))
        return false;
    RxLC_ArgomentiDropDown();
    RxLC_Argomenti->setValue(QString::number(topic));
    RxLC_ArgomentiCloseUp();
    if (RxLC_Argomenti->isNull() || RxLC_Argomenti->value() != QString::number(topic))
        return false;
    if (!DBLookupListBox1->pickKey(title))
        return false;
    // The body is then loaded the way a left click on the list loads it.
    DBLookupListBox1MouseDown(Qt::LeftButton, Qt::NoModifier, QPoint());
    return qry_Argomenti_Blob->active() && !qry_Argomenti_Blob->isEmpty();
}

void TForm1::RecoverDrafts()
{
    if (!Database1->connected() || storeCare->health() == vavo::StoreCare::Health::Damaged)
        return; // kept for a start on a sound store
    QList<vavo::Draft> drafts;
    // If reading the drafts fails, guarded returns false and nothing is offered.
    if (!vavo::guarded(this, [&] { drafts = draftKeeper->store().drafts(Database1->storeName()); }))
        return;
    auto &boxes = vavo::MessageBoxes::current();
    bool editing = false;
    for (const vavo::Draft &d : std::as_const(drafts)) {
        if (editing)
            break; // one memo at a time in edit mode: the others are offered at the next start
        vavo::guarded(this, [&] {
            const std::optional<QString> stored = storedBody(Database1, d.sector, d.topic, d.title);
            // A draft goes back on its memo only when the memo still exists and its stored body
            // has the digest recorded when the draft began. A memo deleted, or edited by another
            // user since, takes the second path.
            const bool asItWas = stored && vavo::DraftStore::bodyDigest(*stored) == d.baseDigest;
            if (asItWas) {
                // Declining drops the draft for good, here and on the second path.
                if (!boxes.question(text::recover(d), text::caption, this)) {
                    draftKeeper->store().remove(d.store, d.sector, d.topic, d.title);
                    return;
                }
                // If the memo cannot be shown or edit mode does not start, the draft stays in the
                // store for the next start.
                if (!OpenMemo(d.sector, d.topic, d.title))
                    return;
                edita1Click();
                if (!Database1->inTransaction())
                    return;
                // The draft's text replaces the body just read. Marking it modified lets a save
                // write it, and markChanged tells the keeper there is something to keep.
                vavo::rtf::loadBody(d.body, RxDBRichEdit1->document());
                RxDBRichEdit1->setModified(true);
                RxDBRichEdit1->moveCursor(QTextCursor::End);
                draftKeeper->markChanged();
                editing = true;
                return;
            }
            if (!boxes.question(text::changed(d, !stored), text::caption, this)) {
                draftKeeper->store().remove(d.store, d.sector, d.topic, d.title);
                return;
            }
            // Any open edit is saved first; if it stays open, no row is inserted and the draft is
            // left for later.
            if (!savePendingEdit())
                return;
            if (topicExists(Database1, d.sector, d.topic)) {
                QString title;
                // The first pass runs because the title is empty, and each later pass means a memo
                // with that title exists. For "Note" the candidates are "Note (BOZZA)", then "Note
                // (BOZZA 2)", and so on. The draft's title is cut to 100 minus the mark's length,
                // e.g. 92 characters before " (BOZZA)".
                for (int n = 1; title.isEmpty() || storedBody(Database1, d.sector, d.topic, title); ++n) {
                    const QString mark = n == 1 ? QStringLiteral(" (BOZZA)") : QStringLiteral(" (BOZZA %1)").arg(n);
                    // The title column holds 100 characters; the mark is ASCII.
                    title = vavo::cutToCharacters(d.title, 100 - int(mark.size())) + mark;
                }
                // A live query opened for append. A throw from post skips the removal below, so
                // the draft stays stored.
                vavo::Query insert;
                insert.setDatabase(Database1);
                insert.setSql(vavo::Statements::MemoInsert);
                insert.setRequestLive(true);
                insert.openForAppend();
                insert.append();
                insert.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(d.sector);
                insert.fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(d.topic);
                insert.fieldByName(QStringLiteral("Titolo")).setAsString(title);
                insert.fieldByName(QStringLiteral("Data_Argomento")).setAsString(d.body);
                insert.post();
                insert.close();
                draftKeeper->store().remove(d.store, d.sector, d.topic, d.title);
                // The new memo is shown without checking the result; the message below reports the
                // title either way.
                OpenMemo(d.sector, d.topic, title);
                boxes.information(text::keptAsMemo(title), text::caption, this);
                return;
            }
            // No topic to file it under: the text goes to a file the user can open.
            QString name = d.title;
            // Characters Windows does not allow in file names, and control characters, become
            // underscores.
            name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
            const QString file = QDir(m_programDir).filePath(
                QStringLiteral("Bozza %1 %2.rtf").arg(name, d.savedAt.toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
            QFile out(file);
            // NewOnly makes opening fail when the file already exists, so an earlier file is not
            // overwritten. Any failure to open, write or flush throws, and the draft stays stored.
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(d.body.toUtf8()) < 0 || !out.flush())
                throw vavo::StoreError(QStringLiteral("Impossibile scrivere la bozza nel file %1.").arg(QDir::toNativeSeparators(file)));
            out.close();
            draftKeeper->store().remove(d.store, d.sector, d.topic, d.title);
            boxes.information(text::keptAsFile(file), text::caption, this);
        });
    }
}
