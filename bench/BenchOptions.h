#pragma once
// What the benchmarks' main functions share: their own options, taken out before Google
// Benchmark reads the rest, and the process's memory figures.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

namespace vavo::bench {

struct Options {
    /// --quick: a short run, as CI makes, to prove the benchmark still works.
    bool quick = false;
    /// --store=FILE: a store of the user's in place of a generated one.
    QString store;
    /// Everything else, argv[0] first, for benchmark::Initialize.
    std::vector<char *> rest;
};

/// Takes --quick, and --store=FILE where withStore, out of argv.
inline Options takeOptions(int argc, char **argv, bool withStore)
{
    Options options;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0)
            options.quick = true;
        else if (withStore && std::strncmp(argv[k], "--store=", 8) == 0)
            options.store = QString::fromLocal8Bit(argv[k] + 8);
        else
            options.rest.push_back(argv[k]);
    }
    return options;
}

/// The kB of a line of /proc/self/status, key with its colon ("VmHWM:", the peak resident
/// memory); -1 where there is no such line.
inline long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace vavo::bench
