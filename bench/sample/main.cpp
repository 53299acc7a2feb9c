// vavo-sample: makes a program folder with a sample catalogue of a chosen size.
//
//   vavo-sample FOLDER                     the reference store: 100 sectors x 20 topics x
//                                          50 memos of 8 KB, plus a topic of 20,000 titles
//   vavo-sample -s 3 -t 3 -m 5 -b 500 DIR  a small store (the benchmarks' CI run)
#include "SampleStore.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv)
{
    // The bodies are built as text documents, which need fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // generate() builds text documents, which need a GUI application object; the offscreen
    // platform set above spares the need for a screen.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vavo-sample"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a program folder whose store holds a sample catalogue."));
    parser.addHelpOption();
    vavo::sample::Plan plan;
    // Each default value is taken from a default-built Plan, so the help text and a run without
    // options match what generate() would get.
    const QCommandLineOption sectors({"s", "sectors"}, "Sectors (default 100).", "n", QString::number(plan.sectors));
    const QCommandLineOption topics({"t", "topics"}, "Topics per sector (default 20).", "n",
                                    QString::number(plan.topicsPerSector));
    const QCommandLineOption memos({"m", "memos"}, "Memos per topic (default 50).", "n",
                                   QString::number(plan.memosPerTopic));
    const QCommandLineOption bodyKb({"k", "body-kb"}, "Body size in KB of RTF (default 8).", "kb",
                                    QString::number(plan.bodyKb));
    const QCommandLineOption big({"b", "big-topic"}, "Titles of the large topic, 0 for none (default 20000).", "n",
                                 QString::number(plan.bigTopicTitles));
    const QCommandLineOption seed("seed", "Seed of the word choices (default 1).", "n", QString::number(plan.seed));
    const QCommandLineOption quiet({"q", "quiet"}, "No progress output.");
    parser.addOptions({sectors, topics, memos, bodyKb, big, seed, quiet});
    parser.addPositionalArgument("folder", "The program folder to make (its store must not exist yet).");
    parser.process(app);
    // Anything but exactly one folder prints the help and exits with status 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    // A value that does not parse, or is negative, stops the program with status 2. The message
    // names the option by its last name, for example "--sectors".
    auto number = [&parser](const QCommandLineOption &o) {
        bool ok = false;
        const int n = parser.value(o).toInt(&ok);
        if (!ok || n < 0) {
            std::fprintf(stderr, "vavo-sample: --%s wants a number of 0 or more\n", qPrintable(o.names().constLast()));
            std::exit(2);
        }
        return n;
    };
    plan.sectors = number(sectors);
    plan.topicsPerSector = number(topics);
    plan.memosPerTopic = number(memos);
    plan.bodyKb = number(bodyKb);
    plan.bigTopicTitles = number(big);
    // Seeds are read through the same int parser, so only 0 up to INT_MAX can be given.
    plan.seed = quint32(number(seed));

    const bool showProgress = !parser.isSet(quiet);
    QElapsedTimer clock;
    clock.start();
    int lastPercent = -1;
    try {
        const QString folder = parser.positionalArguments().constFirst();
        const auto made = vavo::sample::generate(folder, plan, [&](qint64 done, qint64 total) {
            // A total of 0 counts as 100%. A line is printed only when the percentage changes, and
            // the carriage return rewrites it in place.
            const int percent = total ? int(done * 100 / total) : 100;
            if (showProgress && percent != lastPercent) {
                lastPercent = percent;
                std::fprintf(stderr, "\rvavo-sample: %lld / %lld memos (%d%%)", static_cast<long long>(done),
                             static_cast<long long>(total), percent);
            }
        });
        if (showProgress)
            std::fprintf(stderr, "\n");
        std::printf("%s: %lld memos in %d sectors", qPrintable(folder), static_cast<long long>(made.memos),
                    plan.sectors + (made.bigSector ? 1 : 0));
        if (made.bigSector)
            std::printf(", large topic %d of sector %d", made.bigTopic, made.bigSector);
        std::printf(", %.1f s\n", double(clock.elapsed()) / 1000.0);
    } catch (const std::exception &e) {
        // Ends a progress line that is still open, so the error message starts on a fresh line.
        if (showProgress && lastPercent >= 0)
            std::fprintf(stderr, "\n");
        std::fprintf(stderr, "vavo-sample: %s\n", e.what());
        // Status 1 marks a failed generation, apart from the usage errors that exit with 2.
        return 1;
    }
    return 0;
}
