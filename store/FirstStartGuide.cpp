#include "FirstStartGuide.h"

#include <QDir>

namespace vavo {

namespace {

// What a rich-edit control writes before the text: Arial for the text, Courier New for
// file names, two colours (dark red for warnings, dark blue for menu items).
const char kHeader[] = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040"
                       "{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Arial;}{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
                       "{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green0\\blue160;}\r\n"
                       "\\viewkind4\\uc1\\pard\\lang1040\\f0\\fs20 ";

QString rtf(const char *body) { return QString::fromLatin1(kHeader) + QString::fromLatin1(body) + QStringLiteral("\r\n}\r\n"); }

} // namespace

QString guideSector() { return QStringLiteral("GUIDA"); }
QString guideTopic() { return QStringLiteral("COME SI USA"); }

QString rtfEscaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else if (u >= 0xa0 && u <= 0xff) { // where Latin-1 and code page 1252 agree
            out += QStringLiteral("\\'%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1?").arg(int(int16_t(u)));
        }
    }
    return out;
}

QList<GuideMemo> guideMemos(const QString &dataFolder)
{
    QList<GuideMemo> memos;
    memos << GuideMemo{
        QStringLiteral("1 - BENVENUTO"),
        rtf("\\b\\fs24 Benvenuto in Vavo!\\b0\\fs20\\par\r\n\\par\r\n"
            "Vavo conserva i tuoi appunti, i {\\i memo}: ogni memo ha un titolo e un testo ed \\'e8 archiviato "
            "sotto un {\\b settore} e un {\\b argomento}.\\par\r\n\\par\r\n"
            "La finestra si usa cos\\'ec:\\par\r\n"
            "\\pard\\fi-200\\li200 \\'95 in alto a sinistra scegli il {\\b settore}, accanto l'{\\b argomento};\\par\r\n"
            "\\'95 sotto compare l'elenco dei {\\b titoli}: un clic su un titolo mostra qui a destra il suo testo.\\par\r\n"
            "\\pard\\par\r\n"
            "{\\cf1\\b Tutti i comandi stanno nei menu del tasto destro del mouse}: sulla casella del settore, "
            "su quella dell'argomento, sull'elenco dei titoli e sul testo.\\par\r\n\\par\r\n"
            "Questi memo sono solo una guida: quando non ti servono pi\\'f9 cancellali come ogni altro memo "
            "(vedi {\\i 5 - CANCELLARE}).\\par")};
    memos << GuideMemo{
        QStringLiteral("2 - SETTORI E ARGOMENTI"),
        rtf("\\b\\fs24 Aggiungere un settore\\b0\\fs20\\par\r\n"
            "Tasto destro sulla casella del settore, poi {\\cf2 Edita settore} (oppure Ctrl+S). Scrivi il nome del "
            "nuovo settore, premi {\\b Salva} o Invio, poi {\\b Chiudi}.\\par\r\n\\par\r\n"
            "\\b\\fs24 Aggiungere un argomento\\b0\\fs20\\par\r\n"
            "Scegli prima il settore. Poi tasto destro sulla casella dell'argomento e {\\cf2 Edita argomento} "
            "(oppure Ctrl+A): l'argomento nuovo appartiene al settore scelto.\\par\r\n\\par\r\n"
            "\\b\\fs24 Rinominare o eliminare\\b0\\fs20\\par\r\n"
            "Nelle stesse finestre fai clic con il tasto destro su una riga dell'elenco: {\\cf2 Edita settore} "
            "(o {\\cf2 Edita argomento}) la rinomina, {\\cf2 Elimina settore} (o {\\cf2 Elimina argomento}) la "
            "elimina. Un settore o un argomento che contiene ancora dei memo non si pu\\'f2 eliminare.\\par")};
    memos << GuideMemo{
        QStringLiteral("3 - NUOVO MEMO"),
        rtf("\\b\\fs24 Scrivere un nuovo memo\\b0\\fs20\\par\r\n"
            "Scegli settore e argomento, poi tasto destro sull'elenco dei titoli (o sul testo) e "
            "{\\cf2 Nuovo memo} (oppure Ctrl+M).\\par\r\n"
            "Scrivi il titolo (le lettere diventano maiuscole da sole) e il testo, poi premi {\\b Salva}. "
            "Con {\\b Chiudi} torni alla finestra principale.\\par\r\n\\par\r\n"
            "Il nuovo memo \\'e8 salvato come testo semplice: grassetto, colori e caratteri si aggiungono dopo, "
            "modificandolo (vedi {\\i 4 - MODIFICARE E SALVARE}).\\par")};
    memos << GuideMemo{
        QStringLiteral("4 - MODIFICARE E SALVARE"),
        rtf("\\b\\fs24 Modificare il testo di un memo\\b0\\fs20\\par\r\n"
            "\\pard\\fi-200\\li200 1. Fai clic sul titolo del memo.\\par\r\n"
            "2. Tasto destro sul testo e {\\cf2 Edita testo}: compare la barra rossa e il testo si pu\\'f2 "
            "modificare.\\par\r\n"
            "3. Scrivi. Con il tasto destro trovi {\\cf2 Font} (Ctrl+F) per carattere, dimensione, stile e colore "
            "del testo selezionato, e {\\cf2 Taglia}, {\\cf2 Copia}, {\\cf2 Incolla}.\\par\r\n"
            "4. Per salvare scegli {\\cf2 Salva modifiche} (Ctrl+S); per rinunciare {\\cf2 Annulla modifiche} "
            "(Ctrl+A).\\par\r\n"
            "\\pard\\par\r\n"
            "{\\cf1\\b Attenzione:} salva prima di passare a un altro memo, settore o argomento e prima di chiudere "
            "Vavo, altrimenti le modifiche non salvate vanno perse.\\par")};
    memos << GuideMemo{
        QStringLiteral("5 - CANCELLARE"),
        rtf("\\b\\fs24 Cancellare un memo\\b0\\fs20\\par\r\n"
            "Fai clic sul titolo del memo, poi tasto destro sull'elenco dei titoli e {\\cf2 Cancella memo}. Vavo "
            "chiede conferma prima di cancellare.\\par\r\n\\par\r\n"
            "Cos\\'ec puoi cancellare anche questi memo della guida. Quando sono tutti cancellati, elimina il "
            "settore GUIDA da {\\cf2 Edita settore}.\\par")};
    memos << GuideMemo{
        QStringLiteral("6 - TASTI RAPIDI"),
        rtf("\\b\\fs24 Tasti rapidi\\b0\\fs20\\par\r\n"
            "Valgono dove si trova il cursore.\\par\r\n\\par\r\n"
            "\\pard\\tx2600\\tx3800 {\\b Casella del settore}\\tab Ctrl+S\\tab Edita settore\\par\r\n"
            "{\\b Casella dell'argomento}\\tab Ctrl+A\\tab Edita argomento\\par\r\n"
            "{\\b Titoli o testo}\\tab Ctrl+M\\tab Nuovo memo\\par\r\n"
            "{\\b Testo in modifica}\\tab Ctrl+S\\tab Salva modifiche\\par\r\n"
            "\\tab Ctrl+A\\tab Annulla modifiche\\par\r\n"
            "\\tab Ctrl+F\\tab Font\\par\r\n"
            "\\tab Ctrl+X, C, V\\tab Taglia, Copia, Incolla\\par\r\n"
            "\\pard\\par\r\n"
            "Nelle caselle di settore e argomento le frecce su e gi\\'f9 scelgono la riga precedente o la "
            "successiva; una lettera apre l'elenco.\\par")};
    const QString store = QDir::toNativeSeparators(QDir(dataFolder).filePath(QStringLiteral("database/Vavo.sqlite")));
    memos << GuideMemo{
        QStringLiteral("7 - DATI E COPIE DI SICUREZZA"),
        rtf("\\b\\fs24 Dove sono i tuoi dati\\b0\\fs20\\par\r\n"
            "Tutti i memo stanno in un solo file:\\par\r\n{\\f1 @STORE@}\\par\r\n\\par\r\n"
            "\\b\\fs24 Fare una copia di sicurezza\\b0\\fs20\\par\r\n"
            "Chiudi Vavo, poi copia il file {\\f1 Vavo.sqlite} su una chiavetta o su un altro disco. "
            "{\\cf1\\b Fallo spesso!}\\par\r\n\\par\r\n"
            "\\b\\fs24 Rimettere una copia\\b0\\fs20\\par\r\n"
            "Chiudi Vavo e metti la copia al posto di {\\f1 Vavo.sqlite}.\\par")
            .replace(QStringLiteral("@STORE@"), rtfEscaped(store))};
    return memos;
}

} // namespace vavo
