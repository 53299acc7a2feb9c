#include "Memo_Unit1.h"

#include "EditSession.h"
#include "ErrorGuard.h"
#include "SingleInstance.h"
#include "SearchService.h"
#include "ServerFile.h"
#include "Statements.h"
#include "StoreCare.h"
#include "WindowAccessibility.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>


namespace {
const QString kAlias = QStringLiteral("Vavo");
} // namespace

TForm1::TForm1(const QString &programDir, QWidget *parent) : QWidget(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vavo"));
    vavo::announceAsFrame(this);
    CreateDataComponents();
    CreateControls();
    CreateDrafts();
    CreateChangeWatch();
    CreateLayoutStorage();
    CreateSearch();
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::CreateDataComponents()
{
    m_session = std::make_unique<vavo::Session>();
    activationServer = new vavo::ActivationServer(this);
    storeCare = new vavo::StoreCare(this);

    Database1 = new vavo::Database(this);
    Database1->setObjectName(QStringLiteral("Database1"));
    Database1->setDatabaseName(QStringLiteral("DB_Master"));
    Database1->setAliasName(kAlias);
    Database1->setSession(m_session.get());
    // On a server, no statement keeps the window frozen for long: one the server does not
    // answer within this time fails, and says so (a save keeps its text and draft).
    Database1->setStatementDeadline(15000);

    auto makeQuery = [this](const char *name, const QStringList &sql, bool live) {
        auto *q = new vavo::Query(this);
        q->setObjectName(QLatin1String(name));
        q->setDatabase(Database1);
        q->setSql(sql);
        q->setRequestLive(live);
        return q;
    };
    auto makeSource = [this](const char *name, vavo::Query *q) {
        auto *ds = new vavo::DataSource(this);
        ds->setObjectName(QLatin1String(name));
        ds->setDataSet(q);
        return ds;
    };
    // The chain: each detail's master is the data source of the query above it.
    qry_Settori = makeQuery("qry_Settori", vavo::Statements::SectorList, false);
    qry_Argomenti = makeQuery("qry_Argomenti", vavo::Statements::TopicList, false);
    qry_Titoli = makeQuery("qry_Titoli", vavo::Statements::TitleList, true);
    qry_Argomenti_Blob = makeQuery("qry_Argomenti_Blob", vavo::Statements::Body, true);
    ds_Settori = makeSource("ds_Settori", qry_Settori);
    ds_Argomenti = makeSource("ds_Argomenti", qry_Argomenti);
    ds_Titoli = makeSource("ds_Titoli", qry_Titoli);
    ds_Argomenti_Blob = makeSource("ds_Argomenti_Blob", qry_Argomenti_Blob);
    qry_Argomenti->setDataSource(ds_Settori);
    qry_Titoli->setDataSource(ds_Argomenti);
    qry_Argomenti_Blob->setDataSource(ds_Titoli);
    m_editSession = std::make_unique<vavo::EditSession>(Database1, qry_Argomenti_Blob);
}

void TForm1::FormCreate()
{
    vavo::guarded(this, [this] {
        // 1-2: from here on a second start reaches ActivateMainWindow. Without the
        // socket (warned on stderr) the program still runs; it only cannot be raised.
        activationServer->listen();
        connect(activationServer, &vavo::ActivationServer::activationRequested, this, &TForm1::ActivateMainWindow,
                Qt::UniqueConnection);
        EnsureAlias();
        QCoreApplication::processEvents();
        m_session->setPrivateDir(QDir(m_programDir).filePath(QStringLiteral("Priv")));
        m_session->setNetFileDir(QDir(m_programDir).filePath(QStringLiteral("Net")));
        // A store being restored is not opened; a damaged one is opened with writes blocked.
        storeCare->open(Database1);
        Database1->setConnected(true);
        qry_Settori->open();
        // The search index is brought up to date in the background (built, on a store
        // made before it existed); never on a store that failed its check, which is
        // not written to. A large store is checked after the window shows: the index
        // waits for that check, which reads the whole file, rather than compete with it.
        const QString storeFolder = QFileInfo(Database1->storeFile()).absolutePath();
        if (Database1->isServer())
            searchService->startServer(Database1->serverConnection());
        else if (storeCare->health() == vavo::StoreCare::Health::Sound)
            searchService->start(storeFolder);
        else if (storeCare->health() == vavo::StoreCare::Health::Unknown) {
            // A search typed meanwhile waits for the check and is answered after it.
            searchService->setWaiting(QStringLiteral("Verifica dell'archivio in corso…"));
            connect(storeCare, &vavo::StoreCare::checkPassed, searchService, [this, storeFolder] {
                if (Database1->connected())
                    searchService->start(storeFolder);
            }, Qt::SingleShotConnection);
        } else {
            searchService->setUnavailable(QStringLiteral("l'archivio non ha superato la verifica"));
        }
        connect(storeCare, &vavo::StoreCare::damageFound, searchService, [this] {
            searchService->setUnavailable(QStringLiteral("l'archivio non ha superato la verifica"));
        }, Qt::SingleShotConnection);
    });
}

bool TForm1::FormClose()
{
    const bool closed = vavo::guarded(this, [this] {
        CancelChanges(); // an edit in progress is rolled back, never committed at exit
        for (vavo::Query *q : {qry_Settori, qry_Argomenti, qry_Titoli, qry_Argomenti_Blob}) {
            if (q->active())
                q->close();
            if (q->prepared())
                q->unprepare();
        }
        searchService->stop();
        Database1->setConnected(false);
        RemoveAlias();
    });
    if (closed) {
        // The window is done with, though not yet destroyed: a second start must not show
        // it again over a closed store. It finds nobody listening and ends, or, once this
        // copy has gone, starts on its own.
        m_closed = true;
        disconnect(activationServer, nullptr, this, nullptr);
        activationServer->stop();
    }
    return closed;
}

void TForm1::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    disconnect(activationServer, nullptr, this, nullptr);
    activationServer->stop();
}

void TForm1::EnsureAlias()
{
    if (m_session->hasAlias(kAlias)) {
        // Used unchanged, wherever it points, with one exception: an alias that another
        // copy of Vavo (a portable folder, or the installed program) added and left behind
        // when it ended abnormally. While this process holds the single-instance lock no
        // other copy runs, so such an alias is a leftover, and it would send this copy to
        // the other's store: it is pointed at this copy's own store.
        const QString program = m_session->aliasProgram(kAlias);
        if (program.isEmpty() || !vavo::instance::heldByThisProcess()
            || QDir(program).canonicalPath() == QDir(m_programDir).canonicalPath())
            return;
        const vavo::AliasTarget target = vavo::aliasTargetFor(m_programDir);
        if (m_session->aliasPath(kAlias) == target.path && m_session->aliasDriver(kAlias) == target.driver)
            return;
        m_session->changeAndSave([this, target](vavo::Session &session) {
            session.deleteAlias(kAlias);
            session.addStandardAlias(kAlias, target.path, target.driver, QDir(m_programDir).absolutePath());
        });
        return;
    }
    // The database folder, or the server that database/server.ini names.
    m_session->changeAndSave([this](vavo::Session &session) {
        const vavo::AliasTarget target = vavo::aliasTargetFor(m_programDir);
        session.addStandardAlias(kAlias, target.path, target.driver, QDir(m_programDir).absolutePath());
    });
}

void TForm1::RemoveAlias()
{
    if (m_session->hasAlias(kAlias))
        m_session->changeAndSave([](vavo::Session &session) { session.deleteAlias(kAlias); });
}

void TForm1::ActivateMainWindow()
{
    if (m_destroyed || m_closed)
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}
