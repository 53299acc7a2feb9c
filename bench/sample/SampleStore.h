#pragma once
// The sample store: a program folder filled with a catalogue of a chosen size, for the
// benchmarks and for trying the program on a grown catalogue.
//
// Sectors 1..sectors each hold topicsPerSector topics, each topic memosPerTopic memos.
// When bigTopicTitles > 0 one more sector ("Archivio storico") holds a topic with that
// many titles and a second, ordinary topic. Bodies are rich-edit RTF written by our RTF
// writer: Italian paragraphs with bold, italic, colour, font and size changes, about
// bodyKb KB each. Descriptions and titles are drawn from word lists, so the sorted lists
// are not in key order. Everything is written in one transaction.

#include <QString>

#include <functional>

namespace vavo::sample {

struct Plan {
    int sectors = 100;
    int topicsPerSector = 20;
    int memosPerTopic = 50;
    int bodyKb = 8;
    int bigTopicTitles = 20000;
    quint32 seed = 1;

    /// Every memo the store will hold.
    qint64 totalMemos() const;
};

/// Where the large topic went (keys 0 when the plan has none).
struct Made {
    qint64 memos = 0;
    qint32 bigSector = 0;
    qint32 bigTopic = 0;
};

/// Progress callback: memos written so far, memos in all.
using Progress = std::function<void(qint64 done, qint64 total)>;

/// Creates the program folder (database/Vavo.sqlite with the schema, Priv/, Net/) and fills
/// the store. Refuses (std::runtime_error) a folder whose store already exists, so no
/// catalogue is ever overwritten; on any failure nothing of the catalogue is committed.
/// Needs a QGuiApplication (the bodies are built as text documents).
Made generate(const QString &programDir, const Plan &plan, const Progress &progress = {});

} // namespace vavo::sample
