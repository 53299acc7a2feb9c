#pragma once
// bench_server --transfer: a whole catalogue moved to and from the server, each against
// bare libpq statements moving the same rows in the same run.
//
//   vavo-store copy DIR -> an empty server database, against a bare COPY ... FROM STDIN
//       (CSV, bodies as bytea hex) of the same rows into the three tables alone, in one
//       transaction, bodies compressed with lz4 as the copy has them; the CSV is written
//       before anything is timed. Goal: at most 2x. With --transfer-default-compression
//       also against the same bare COPY with the server's default compression (pglz).
//   vavo-store copy back, server -> a new embedded store, against a bare COPY ... TO
//       STDOUT (CSV) of the three tables in key order, every row taken.
//   with imports: vavo-store import-folder of DIR's RTF export, and import-paradox of
//       DIR's rows written as legacy tables, into an empty catalogue made by init, each
//       against the bare COPY above (the same rows).
// Each measure gets a database of its own on the server, dropped afterwards.

#include <QString>

struct TransferOptions {
    int runs = 1;        // copy and bare COPY in turn, medians
    bool imports = false;
    bool defaultCompression = false;
};

/// Runs the transfers of the program folder programDir's catalogue on the server (a URI
/// whose role may create databases) and prints the summary. Returns the exit status.
int runTransfers(const QString &server, const QString &programDir, const TransferOptions &options);
