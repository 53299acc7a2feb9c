#pragma once
// The engine's reading of SQL text: named parameters and the single table of an
// editable result. Literals ('..', ".."), bracketed names and comments are skipped.

#include <QString>
#include <QStringList>

namespace vavo::sqltext {

struct Positional {
    QString sql;             // each :name replaced by ?
    QStringList names;        // the parameter name of each ?, in order, as written
};
Positional toPositional(const QString &sql);

struct SingleTable {
    bool ok = false;
    QString table;       // as written
    QString alias;       // empty when none
    QString selectList;  // the text between SELECT and FROM
    int selectEnd = 0;   // position just after the SELECT word
};
/// A SELECT over one table (no join, no sub-select in FROM).
SingleTable singleTable(const QString &sql);

} // namespace vavo::sqltext
