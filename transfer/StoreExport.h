#pragma once
// Export of a store's memos to a folder tree DEST/<sector>/<topic>/<title>.<ext>, with
// index.html linking every memo and the catalogue file (Catalogue.h). The store is read
// topic by topic, one memo at a time, so memory does not grow with the store.

#include "MemoFile.h"

#include <QString>

#include <functional>

namespace vavo::transfer {

struct ExportOptions {
    QString programFolder; // holds database/Vavo.sqlite
    QString destination;   // made when missing
    Format format = Format::Rtf;
    QString sector;        // when not empty, only this sector (its description)
    QString topic;         // when not empty, only topics with this description
    bool overwrite = false;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    QString error;        // when !ok and not cancelled
    qint64 memos = 0;     // files written
    qint64 total = 0;     // memos the export was to write
    qint64 renamed = 0;   // files whose name differs from the title (made safe or distinct)
    qint64 sectors = 0;
    qint64 topics = 0;
    qint64 unreachable = 0; // memos whose sector or topic is missing, not written
};

/// Progress: memos written, memos in all. Returns false to stop the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

/// Runs the export. Needs a QGuiApplication for HTML and PDF. Files already written
/// stay when it fails or is stopped; index.html and the catalogue are written only
/// when every memo was.
ExportResult exportStore(const ExportOptions &options, const ExportProgress &progress = {});

} // namespace vavo::transfer
