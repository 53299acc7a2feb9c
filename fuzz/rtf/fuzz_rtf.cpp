// Feeds arbitrary bytes to the RTF reader, as text and as a file's bytes, then writes
// the document and reads the result again: nothing may crash, hang or grow without
// bound, the writer's output must read back to the same text, and the text-only
// path must give the document's text.
#include "Rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv); // fonts for QTextDocument
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QTextDocument fromBytes;
    vavo::rtf::read(bytes, &fromBytes);
    // The text-only path reads the same text.
    if (vavo::rtf::plainText(bytes) != fromBytes.toPlainText())
        std::abort();

    // The same input as stored text: UTF-8 decoded, so non-ASCII characters and
    // surrogates reach the reader as characters.
    QTextDocument fromText;
    vavo::rtf::loadBody(QString::fromUtf8(bytes), &fromText);

    const QString written = vavo::rtf::write(fromText);
    for (const QChar c : written) {
        if (c.unicode() >= 0x80)
            std::abort(); // the writer's output is ASCII
    }
    QTextDocument back;
    vavo::rtf::read(written, &back);
    // A written document reads back with its text, but for control characters,
    // which RTF cannot carry (a plain-text body may hold them).
    QString text = fromText.toPlainText();
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; });
    const QString got = back.toPlainText();
    if (got != text) {
        // Say what differs: the input itself is kept by libFuzzer, this shows where.
        qsizetype at = 0;
        while (at < text.size() && at < got.size() && text.at(at) == got.at(at))
            ++at;
        const auto codes = [at](const QString &s) {
            QByteArray out;
            for (qsizetype k = std::max<qsizetype>(0, at - 8); k < std::min(s.size(), at + 24); ++k)
                out += QByteArray::number(s.at(k).unicode(), 16) + ' ';
            return out;
        };
        std::fprintf(stderr, "round trip differs at character %lld\n  read:    %s\n  re-read: %s\n  written: %s\n",
                     static_cast<long long>(at), codes(text).constData(), codes(got).constData(),
                     written.toLatin1().constData());
        std::abort();
    }
    return 0;
}
