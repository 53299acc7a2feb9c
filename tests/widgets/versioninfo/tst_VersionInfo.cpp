// Reading the version block back from a program file: this test's own executable carries
// the same block as the program, and small hand-built ELF files show how broken or
// hostile files are turned away.

#include "VersionInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A small ELF file with a name table and one block section, and where its fields sit.
struct Elf {
    QByteArray bytes;
    bool is64 = true;
    bool bigEndian = false;
    qsizetype shoffAt = 0, shentsizeAt = 0, shnumAt = 0, shstrndxAt = 0;
    qsizetype sectionTable = 0, sectionSize = 0;

    void put(qsizetype at, quint64 value, int size)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
            bytes[at + i] = char((value >> shift) & 0xff);
        }
    }
    void putWord(qsizetype at, quint64 value) { put(at, value, is64 ? 8 : 4); }
    // Fields of section header i.
    qsizetype section(int i) const { return sectionTable + i * sectionSize; }
    qsizetype nameAt(int i) const { return section(i); }
    qsizetype typeAt(int i) const { return section(i) + 4; }
    qsizetype offsetAt(int i) const { return section(i) + (is64 ? 24 : 16); }
    qsizetype sizeAt(int i) const { return section(i) + (is64 ? 32 : 20); }
    qsizetype linkAt(int i) const { return section(i) + (is64 ? 40 : 24); }
};

QByteArray block(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QByteArray b("VAVOVERSION1", 13);
    for (const auto &[key, value] : entries) {
        b += QByteArray(key) + '\0';
        b += QByteArray(value) + '\0';
    }
    return b;
}

QByteArray programBlock()
{
    return block({{"\\VarFileInfo\\Translation", "041004E4"}, {"\\StringFileInfo\\041004E4\\FileVersion", "1.0.0.9"}});
}

Elf buildElf(const QByteArray &contents, bool is64 = true, bool bigEndian = false,
             const QByteArray &sectionName = ".vavo_version")
{
    Elf e;
    e.is64 = is64;
    e.bigEndian = bigEndian;
    const int headerSize = is64 ? 64 : 52;
    e.sectionSize = is64 ? 64 : 40;
    const QByteArray names = QByteArray(".shstrtab", 10).prepend('\0') + sectionName + '\0';
    const qsizetype namesAt = headerSize;
    const qsizetype contentsAt = namesAt + names.size();
    e.sectionTable = (contentsAt + contents.size() + 7) / 8 * 8;
    e.bytes = QByteArray(e.sectionTable + 3 * e.sectionSize, '\0');
    e.bytes.replace(0, 4, "\x7f" "ELF");
    e.bytes[4] = is64 ? 2 : 1;
    e.bytes[5] = bigEndian ? 2 : 1;
    e.bytes[6] = 1;
    e.bytes.replace(namesAt, names.size(), names);
    e.bytes.replace(contentsAt, contents.size(), contents);
    e.shoffAt = is64 ? 0x28 : 0x20;
    e.shentsizeAt = is64 ? 0x3A : 0x2E;
    e.shnumAt = is64 ? 0x3C : 0x30;
    e.shstrndxAt = is64 ? 0x3E : 0x32;
    e.put(16, 2, 2); // executable
    e.putWord(e.shoffAt, quint64(e.sectionTable));
    e.put(e.shentsizeAt, quint64(e.sectionSize), 2);
    e.put(e.shnumAt, 3, 2);
    e.put(e.shstrndxAt, 1, 2);
    // [1] the name table, [2] the block.
    e.put(e.nameAt(1), 1, 4);
    e.put(e.typeAt(1), 3, 4);
    e.putWord(e.offsetAt(1), quint64(namesAt));
    e.putWord(e.sizeAt(1), quint64(names.size()));
    e.put(e.nameAt(2), 11, 4);
    e.put(e.typeAt(2), 1, 4);
    e.putWord(e.offsetAt(2), quint64(contentsAt));
    e.putWord(e.sizeAt(2), quint64(contents.size()));
    return e;
}

enum class Damage {
    None,
    Truncated,
    NotElf,
    BadClass,
    SectionTableBeyondEnd,
    SectionTableOffsetWraps,
    EntrySizeTooSmall,
    NoSections,
    NameTableIndexOutOfRange,
    NameOffsetBeyondTable,
    NameTableUnterminated,
    BlockBeyondEnd,
    BlockOffsetWraps,
    BlockTooLarge,
    BlockHasNoBits,
    ExtendedNumbering,
    ExtendedNumberingHugeCount,
    OtherSectionName,
};

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestVersionInfo : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void ownFileCarriesTheProgramsVersion()
    {
        const QString self = QCoreApplication::applicationFilePath();
        QCOMPARE(vavo::programFilePath(), self);
        QCOMPARE(vavo::readFileVersion(self), std::optional<QString>(QStringLiteral("1.0.0.9")));
        const auto entries = vavo::readVersionEntries(self);
        const QString table = QStringLiteral("\\StringFileInfo\\041004E4\\");
        QCOMPARE(entries.value("\\VarFileInfo\\Translation"), QStringLiteral("041004E4"));
        QCOMPARE(entries.value(table + "ProductVersion"), QStringLiteral("1.0.0.0"));
        QCOMPARE(entries.value(table + "FileDescription"), QStringLiteral("Memorizzazione appunti"));
        QCOMPARE(entries.value(table + "Comments"), QStringLiteral("Freeware"));
        QCOMPARE(entries.value(table + "ProductName"), QStringLiteral("Vavo"));
        QCOMPARE(entries.value(table + "InternalName"), QStringLiteral("Vavo"));
        QVERIFY(entries.contains(table + "LegalTrademarks"));
        QCOMPARE(entries.value(table + "LegalTrademarks"), QString());
        QCOMPARE(entries.value("\\FileVersion"), QStringLiteral("1.0.0.9"));
        QCOMPARE(entries.value("\\ProductVersion"), QStringLiteral("1.0.0.9"));
    }

    void programFileCarriesTheVersion()
    {
        const auto entries = vavo::readVersionEntries(QStringLiteral(VAVO_PROGRAM_FILE));
        QCOMPARE(vavo::readFileVersion(QStringLiteral(VAVO_PROGRAM_FILE)), std::optional<QString>(QStringLiteral("1.0.0.9")));
        QCOMPARE(entries, vavo::readVersionEntries(QCoreApplication::applicationFilePath()));
    }

    void programFileCanBePointedElsewhere()
    {
        const QString other = writeFile("other", "not a program");
        vavo::setProgramFilePath(other);
        QCOMPARE(vavo::programFilePath(), other);
        vavo::setProgramFilePath(QString());
        QCOMPARE(vavo::programFilePath(), QCoreApplication::applicationFilePath());
    }

    void damagedFiles_data()
    {
        QTest::addColumn<bool>("is64");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("found");

        QTest::newRow("64-bit little-endian") << true << false << Damage::None << true;
        QTest::newRow("32-bit big-endian") << false << true << Damage::None << true;
        QTest::newRow("32-bit little-endian") << false << false << Damage::None << true;
        QTest::newRow("extended numbering") << true << false << Damage::ExtendedNumbering << true;
        QTest::newRow("truncated header") << true << false << Damage::Truncated << false;
        QTest::newRow("not ELF") << true << false << Damage::NotElf << false;
        QTest::newRow("unknown class") << true << false << Damage::BadClass << false;
        QTest::newRow("section table beyond the end") << true << false << Damage::SectionTableBeyondEnd << false;
        QTest::newRow("section table offset wraps") << true << false << Damage::SectionTableOffsetWraps << false;
        QTest::newRow("32-bit section table beyond the end") << false << false << Damage::SectionTableBeyondEnd << false;
        QTest::newRow("entry size too small") << true << false << Damage::EntrySizeTooSmall << false;
        QTest::newRow("no sections") << true << false << Damage::NoSections << false;
        QTest::newRow("name table index out of range") << true << false << Damage::NameTableIndexOutOfRange << false;
        QTest::newRow("name offset beyond the table") << true << false << Damage::NameOffsetBeyondTable << false;
        QTest::newRow("name table unterminated") << true << false << Damage::NameTableUnterminated << false;
        QTest::newRow("block beyond the end") << true << false << Damage::BlockBeyondEnd << false;
        QTest::newRow("block offset wraps") << true << false << Damage::BlockOffsetWraps << false;
        QTest::newRow("block too large") << true << false << Damage::BlockTooLarge << false;
        QTest::newRow("block without file data") << true << false << Damage::BlockHasNoBits << false;
        QTest::newRow("huge extended count") << true << false << Damage::ExtendedNumberingHugeCount << false;
        QTest::newRow("other section") << true << false << Damage::OtherSectionName << false;
    }

    void damagedFiles()
    {
        QFETCH(bool, is64);
        QFETCH(bool, bigEndian);
        QFETCH(Damage, damage);
        QFETCH(bool, found);

        Elf e = buildElf(programBlock(), is64, bigEndian,
                         damage == Damage::OtherSectionName ? ".vavo_versions" : ".vavo_version");
        switch (damage) {
        case Damage::None:
        case Damage::OtherSectionName:
            break;
        case Damage::Truncated: e.bytes.truncate(30); break;
        case Damage::NotElf: e.bytes[1] = 'X'; break;
        case Damage::BadClass: e.bytes[4] = 3; break;
        case Damage::SectionTableBeyondEnd: e.putWord(e.shoffAt, quint64(e.bytes.size() - 10)); break;
        case Damage::SectionTableOffsetWraps: e.putWord(e.shoffAt, ~quint64(0) - 8); break;
        case Damage::EntrySizeTooSmall: e.put(e.shentsizeAt, 16, 2); break;
        case Damage::NoSections: e.putWord(e.shoffAt, 0); break;
        case Damage::NameTableIndexOutOfRange: e.put(e.shstrndxAt, 3, 2); break;
        case Damage::NameOffsetBeyondTable: e.put(e.nameAt(2), 4000, 4); break;
        case Damage::NameTableUnterminated:
            // The table ends inside ".vavo_version": its last NUL is cut off.
            e.putWord(e.sizeAt(1), 11 + 13);
            break;
        case Damage::BlockBeyondEnd: e.putWord(e.sizeAt(2), quint64(e.bytes.size())); break;
        case Damage::BlockOffsetWraps: e.putWord(e.offsetAt(2), ~quint64(0) - 4); break;
        case Damage::BlockTooLarge:
            e.bytes.append(QByteArray(70000, 'x'));
            e.putWord(e.sizeAt(2), 70000);
            break;
        case Damage::BlockHasNoBits: e.put(e.typeAt(2), 8, 4); break;
        case Damage::ExtendedNumbering:
            e.put(e.shnumAt, 0, 2);
            e.putWord(e.sizeAt(0), 3);
            e.put(e.shstrndxAt, 0xffff, 2);
            e.put(e.linkAt(0), 1, 4);
            break;
        case Damage::ExtendedNumberingHugeCount:
            e.put(e.shnumAt, 0, 2);
            e.putWord(e.sizeAt(0), quint64(1) << 40);
            break;
        }
        const QString path = writeFile(QStringLiteral("elf-%1").arg(QTest::currentDataTag()), e.bytes);
        const auto version = vavo::readFileVersion(path);
        QCOMPARE(version.has_value(), found);
        if (found)
            QCOMPARE(*version, QStringLiteral("1.0.0.9"));
    }

    void fileWithoutAnyData()
    {
        QVERIFY(vavo::readVersionEntries(writeFile("empty", {})).isEmpty());
        QVERIFY(vavo::readVersionEntries(m_dir.filePath("missing")).isEmpty());
        QVERIFY(vavo::readVersionEntries(m_dir.path()).isEmpty());
    }

    void blockContents_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("version"); // null: no version
        QTest::newRow("program's") << programBlock() << "1.0.0.9";
        QTest::newRow("no magic") << QByteArray("\\VarFileInfo\\Translation\0" "041004E4\0", 34) << QString();
        QTest::newRow("no translation") << block({{"\\StringFileInfo\\041004E4\\FileVersion", "1.0.0.9"}}) << QString();
        QTest::newRow("table of another translation")
            << block({{"\\VarFileInfo\\Translation", "040904B0"}, {"\\StringFileInfo\\041004E4\\FileVersion", "1.0.0.9"}})
            << QString();
        QTest::newRow("first of two translations")
            << block({{"\\VarFileInfo\\Translation", "040904B0 041004E4"},
                      {"\\StringFileInfo\\040904B0\\FileVersion", "2.0"},
                      {"\\StringFileInfo\\041004E4\\FileVersion", "1.0.0.9"}})
            << "2.0";
        QTest::newRow("lower-case translation")
            << block({{"\\VarFileInfo\\Translation", "041004e4"}, {"\\StringFileInfo\\041004E4\\FileVersion", "1.0.0.9"}})
            << "1.0.0.9";
        QTest::newRow("translation not hex")
            << block({{"\\VarFileInfo\\Translation", "0410zzzz"}, {"\\StringFileInfo\\0410zzzz\\FileVersion", "1"}}) << QString();
        QTest::newRow("empty FileVersion")
            << block({{"\\VarFileInfo\\Translation", "041004E4"}, {"\\StringFileInfo\\041004E4\\FileVersion", ""}}) << "";
        QTest::newRow("unterminated value")
            << programBlock().chopped(1) << QString();
        QTest::newRow("padding after the last pair") << programBlock() + QByteArray(16, '\0') << "1.0.0.9";
    }

    void blockContents()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, version);
        const QString path = writeFile(QStringLiteral("block-%1").arg(QTest::currentDataTag()), buildElf(contents).bytes);
        const auto read = vavo::readFileVersion(path);
        QCOMPARE(read.has_value(), !version.isNull());
        if (read)
            QCOMPARE(*read, version);
    }
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_VersionInfo.moc"
