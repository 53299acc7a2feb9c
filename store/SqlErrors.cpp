/*
 * Turns database failures into Italian messages for the user. describeServerError reads PostgreSQL
 * SQLSTATE codes, describeSqlError reads SQLite result codes, and connectFailureMessage reads the
 * text libpq gives when a connection fails. A per-process table keyed by store file lets other
 * code record why a SQLite file refuses writes, and describeSqlError shows that reason in place of
 * the generic read-only message. Unique-key failures on both engines go through duplicateKey,
 * which recognises the table from the lower-cased error text. Errors that match nothing fall back
 * to a message carrying the engine's own text.
 */
#include "SqlErrors.h"

#include <QDir>
#include <QRegularExpression>

#include <QHash>

#include <initializer_list>

namespace vavo {

namespace {
// A function-local static, so the map is built on first use and its entries last until an empty
// reason removes them.
QHash<QString, QString> &blockReasons()
{
    static QHash<QString, QString> reasons;
    return reasons;
}
} // namespace

// An empty reason removes the entry, and describeSqlError falls back to its generic read-only
// message. Keys are compared as exact strings, so the caller must pass the same spelling of the
// path here and to describeSqlError.
void setWriteBlockReason(const QString &storeFile, const QString &reason)
{
    if (reason.isEmpty())
        blockReasons().remove(storeFile);
    else
        blockReasons().insert(storeFile, reason);
}

// Returns an empty string when nothing is recorded for this exact path.
QString writeBlockReason(const QString &storeFile) { return blockReasons().value(storeFile); }

namespace {

// The message for a unique key of table (as the engine names it in its text) already held.
QString duplicateKey(const QString &lowerText)
{
    // The first table name found decides the message. An empty result tells the caller to use its
    // own generic message instead.
    if (lowerText.contains(QLatin1String("data_memo")))
        return QStringLiteral("Esiste già un memo con questo titolo in questo argomento");
    if (lowerText.contains(QLatin1String("settori")))
        return QStringLiteral("Esiste già un settore con questo codice");
    if (lowerText.contains(QLatin1String("argomenti")))
        return QStringLiteral("Esiste già un argomento con questo codice");
    return QString();
}

} // namespace

QString connectFailureMessage(const QString &serverName, const QString &reason)
{
    // libpq says why in English (or in the words of the system's messages for a socket's
    // errno): its reason is read for the case, and shown after the explanation as it is.
    const QString lower = reason.toLower();
    // Each mark is compared with the lower-cased reason, so a mark matches only if it is written
    // in lower case.
    const auto has = [&lower](std::initializer_list<const char *> marks) {
        for (const char *mark : marks)
            if (lower.contains(QLatin1String(mark)))
                return true;
        return false;
    };
    QString what;
    // The branches are tried in order and the first match wins. For example, a reason holding both
    // "timeout expired" and "connection refused" is reported as a timeout.
    if (has({"timeout expired", "timed out"}))
        what = QStringLiteral("il server non ha risposto in tempo. Controllare che il computer del server sia acceso "
                              "e raggiungibile in rete e che PostgreSQL vi sia in funzione, poi riprovare");
    else if (has({"could not translate host name", "name or service not known", "temporary failure in name resolution"}))
        what = QStringLiteral("il nome del computer del server è sconosciuto. Controllare l'indirizzo del server nel "
                              "file server.ini della cartella del programma e la rete, poi riprovare");
    else if (has({"password authentication failed", "no password supplied", "password is required"}))
        what = QStringLiteral("il server ha rifiutato l'accesso: la password manca o è errata. Vavo non conserva "
                              "password: libpq la legge dal file ~/.pgpass dell'utente o dalla variabile PGPASSWORD");
    else if (has({"pg_hba.conf"}))
        what = QStringLiteral("il server non accetta connessioni di questo utente da questo computer. Chiedere "
                              "all'amministratore del server di consentirle (pg_hba.conf)");
    else if (lower.contains(QLatin1String("role")) && lower.contains(QLatin1String("does not exist")))
        what = QStringLiteral("l'utente non esiste sul server. Chiedere all'amministratore del server di crearlo, o "
                              "correggere l'utente nell'indirizzo del server (file server.ini)");
    else if (lower.contains(QLatin1String("database")) && lower.contains(QLatin1String("does not exist")))
        what = QStringLiteral("il database indicato non esiste sul server. Correggere l'indirizzo del server (file "
                              "server.ini) o chiedere all'amministratore di crearlo");
    else if (has({"starting up", "shutting down", "in recovery", "not yet accepting connections"}))
        what = QStringLiteral("il server si sta avviando o arrestando. Riprovare fra qualche istante");
    else if (has({"too many clients", "remaining connection slots", "too many connections"}))
        what = QStringLiteral("il server ha già tutte le connessioni che ammette. Riprovare più tardi o chiedere "
                              "all'amministratore del server di ammetterne di più");
    else if (has({"connection refused", "no such file or directory", "is the server running", "connessione rifiutata",
                  "file o directory non esistente"}))
        what = QStringLiteral("il server non è in funzione o non accetta connessioni. Avviare il server PostgreSQL "
                              "(o chiedere all'amministratore di avviarlo), poi riprovare");
    else
        what = QStringLiteral("il server non risponde come dovrebbe. Controllare che sia in funzione e raggiungibile, "
                              "poi riprovare");
    // what carries no final full stop because this format adds one. Example: server s with a
    // password-authentication failure gives "Impossibile collegarsi al server s: il server ha
    // rifiutato l'accesso: …PGPASSWORD." followed by the quoted reply.
    QString message = QStringLiteral("Impossibile collegarsi al server %1: %2.").arg(serverName, what);
    // An empty reason still gets a message, from the final fallback branch, but without the quoted
    // server reply.
    if (!reason.isEmpty())
        message += QStringLiteral(" Risposta del server: «%1»").arg(reason);
    return message;
}

QString lostConnectionMessage(const QString &serverName)
{
    return QStringLiteral("La connessione al server %1 si è interrotta: l'ultima operazione non è stata "
                          "registrata. Il testo in modifica resta aperto: riprovare quando il server è di "
                          "nuovo raggiungibile")
        .arg(serverName);
}

QString noAnswerMessage(const QString &serverName, int seconds)
{
    // The seconds value goes in through a second arg call, which fills %2 after serverName has
    // filled %1.
    return QStringLiteral("Il server %1 non ha risposto per %2 secondi e il collegamento è stato chiuso: l'ultima "
                          "operazione non è stata registrata. Il testo in modifica resta aperto: riprovare quando il "
                          "server risponde di nuovo")
        .arg(serverName)
        .arg(seconds);
}

QString describeServerError(const QSqlError &error, const QString &serverName)
{
    // The driver's own text is preferred. simplified folds line breaks and runs of spaces into
    // single spaces, so the message stays on one line and the patterns below see one line.
    const QString text = (error.databaseText().isEmpty() ? error.text() : error.databaseText()).simplified();
    // For PostgreSQL the native code is the five-character SQLSTATE. An empty code matches none of
    // the tests below and reaches the final fallback.
    const QString state = error.nativeErrorCode();
    const QString lower = text.toLower();
    // The message names the table when duplicateKey recognises one, and is the generic rule
    // message otherwise.
    if (state == QLatin1String("23505")) { // unique_violation
        const QString message = duplicateKey(lower);
        if (!message.isEmpty())
            return message;
        return QStringLiteral("Il dato viola una regola dell'archivio: %1").arg(text);
    }
    // Example: 'null value in column "x" of relation "t" violates not-null constraint' gives field
    // x. Text with no quoted column falls through to the class 23 test below.
    if (state == QLatin1String("23502")) { // not_null_violation
        static const QRegularExpression column(QStringLiteral("column \"(\\w+)\""));
        const auto m = column.match(text);
        if (m.hasMatch())
            return QStringLiteral("Il campo %1 non può essere vuoto").arg(m.captured(1));
    }
    // Any other state in class 23, integrity constraint violation, gets the generic rule message
    // with the server's text.
    if (state.startsWith(QLatin1String("23")))
        return QStringLiteral("Il dato viola una regola dell'archivio: %1").arg(text);
    // lock_not_available, deadlock_detected, serialization_failure: another user holds it.
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001"))
        return QStringLiteral("Il dato è bloccato da un altro utente del catalogo sul server %1: nulla è stato "
                              "scritto. Riprovare fra poco")
            .arg(serverName);
    // insufficient_privilege, read_only_sql_transaction
    if (state == QLatin1String("42501") || state == QLatin1String("25006"))
        return QStringLiteral("Il catalogo sul server %1 è in sola lettura per questo utente: impossibile "
                              "scrivere. Chiedere all'amministratore del server il permesso di modificarlo")
            .arg(serverName);
    // connection_exception (08...), admin_shutdown, crash_shutdown, cannot_connect_now
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02")
        || state == QLatin1String("57P03"))
        return lostConnectionMessage(serverName);
    if (state == QLatin1String("57014")) // query_canceled: the statement timeout, or an administrator
        return QStringLiteral("Il server %1 ha interrotto l'operazione, che durava troppo: nulla è stato scritto. "
                              "Riprovare fra poco")
            .arg(serverName);
    if (state == QLatin1String("53100")) // disk_full
        return QStringLiteral("Il disco del server %1 è pieno: nulla è stato scritto").arg(serverName);
    if (state == QLatin1String("25P02")) // in_failed_sql_transaction
        return QStringLiteral("Il server %1 ha annullato la transazione dopo un errore: nulla è stato scritto")
            .arg(serverName);
    // When the relation's name is not found, the whole error text is shown in its place.
    if (state == QLatin1String("42P01")) { // undefined_table
        static const QRegularExpression table(QStringLiteral("relation \"([^\"]+)\""));
        const auto m = table.match(text);
        return QStringLiteral("La tabella %1 non esiste sul server %2").arg(m.hasMatch() ? m.captured(1) : text, serverName);
    }
    // Any other state is reported with the server name and the engine's text as it is.
    return QStringLiteral("Errore del server %1: %2").arg(serverName, text);
}

QString describeSqlError(const QSqlError &error, const QString &storeFile)
{
    const QString file = QDir::toNativeSeparators(storeFile);
    // Unlike the server text, this one is not simplified.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    bool ok = false;
    // SQLite extended result codes keep the primary code in their low eight bits. For example, 261
    // & 0xff = 5, which is read as SQLITE_BUSY. A code that is not a number gives -1 and goes
    // straight to the text checks after the switch.
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xff) : -1;

    switch (primary) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("L'archivio %1 è bloccato da un altro programma: nulla è stato scritto. "
                              "Chiudere l'altro programma e riprovare")
            .arg(file);
    case 8: // SQLITE_READONLY
        // A reason recorded with setWriteBlockReason for this exact file replaces the generic
        // permissions message.
        if (const QString reason = writeBlockReason(storeFile); !reason.isEmpty())
            return reason;
        return QStringLiteral("L'archivio %1 è in sola lettura: impossibile scrivere. "
                              "Controllare i permessi del file e della sua cartella")
            .arg(file);
    case 10: // SQLITE_IOERR
        return QStringLiteral("Errore di lettura o scrittura sull'archivio %1: %2").arg(file, text);
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("L'archivio %1 è danneggiato").arg(file);
    case 13: // SQLITE_FULL
        return QStringLiteral("Il disco dell'archivio %1 è pieno: nulla è stato scritto").arg(file);
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("Impossibile aprire o scrivere l'archivio %1: il file o la sua cartella "
                              "mancano o sono in sola lettura")
            .arg(file);
    case 26: // SQLITE_NOTADB
        return QStringLiteral("Il file %1 non è un archivio di Vavo (non è un database SQLite)").arg(file);
    case 19: { // SQLITE_CONSTRAINT
        const QString lower = text.toLower();
        // Only unique or primary-key failures are passed to duplicateKey. Other constraint
        // failures, and unrecognised tables, try the NOT NULL pattern and then the generic rule
        // message.
        if (lower.contains(QLatin1String("unique")) || lower.contains(QLatin1String("primary key"))) {
            if (const QString message = duplicateKey(lower); !message.isEmpty())
                return message;
        }
        static const QRegularExpression notNull(QStringLiteral("NOT NULL constraint failed: \\w+\\.(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        // Example: "NOT NULL constraint failed: t.c" gives field c, the part after the table name.
        const auto m = notNull.match(text);
        if (m.hasMatch())
            return QStringLiteral("Il campo %1 non può essere vuoto").arg(m.captured(1));
        return QStringLiteral("Il dato viola una regola dell'archivio: %1").arg(text);
    }
    default:
        break;
    }
    // Reached for every code not handled in the switch, including a non-numeric one. The missing
    // table's name is taken from the engine's text.
    static const QRegularExpression noTable(QStringLiteral("no such table: (\\S+)"));
    const auto m = noTable.match(text);
    if (m.hasMatch())
        return QStringLiteral("La tabella %1 non esiste nell'archivio %2").arg(m.captured(1), file);
    // Anything else is reported with the file and the engine's unchanged text.
    return QStringLiteral("Errore dell'archivio %1: %2").arg(file, text);
}

} // namespace vavo
