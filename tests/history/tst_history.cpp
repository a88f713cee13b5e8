// The run history in an SQLite file: where it lives, what a sweep records in
// it, how check picks its baseline and judges each mode, the trend over
// runs, importing folders, and the histories it must refuse.
#include "history/baselinecheck.h"
#include "history/history.h"
#include "results/resultsfolder.h"
#include "simulator/boardsimulator.h"
#include "tests/support/resultsfixture.h"
#include "tests/support/simulatedbench.h"
#include "tests/support/sweepprocess.h"

#include <QImage>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <QtTest>

#include <thread>

namespace {

using ResultsFixture::day;
using ResultsFixture::row;
using ResultsFixture::recordRun;

QStringList quick(const QString &folder)
{
    return {QStringLiteral("--settle"), QStringLiteral("0.05"), QStringLiteral("--boot"), QStringLiteral("0.2"),
            QStringLiteral("--samples"), QStringLiteral("3"), QStringLiteral("--out"), folder};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A results folder holding these rows, as a sweep of this board that started then.
void writeFolder(const QString &path, const QString &board, const QDateTime &started, const QList<ResultRow> &rows,
                 const QString &runId = RunFacts::newRunId())
{
    QString error;
    QVERIFY2(ResultsFixture::writeFolder(path, board, started, rows, runId, &error), qPrintable(error));
}

ToolRun tool(const QStringList &arguments)
{
    return runSweepTool(arguments);
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void choosesAndParsesLocations_data();
    void choosesAndParsesLocations();
    void judgesEachModeAgainstItsBaseline_data();
    void judgesEachModeAgainstItsBaseline();
    void picksTheBaselineAmongTheBoardsEarlierRuns();
    void recordsASweepAndListsIt();
    void flagsExactlyTheModeThatChangedOverThreeRuns();
    void importsAFolderOnceAndNamesItsRun();
    void aSecondWriterWaitsItsTurn();
    void refusesAnUnusableHistoryBeforeSendingAnything();
    void refusesANewerSchemaAndLeavesItAlone();
    void bringsAnOlderSchemaUpInOneTransaction();

private:
    QTemporaryDir scratch;
    QString database;
};

void HistoryTest::init()
{
    database = scratch.filePath(QStringLiteral("%1/%2/history.sqlite").arg(QTest::currentTestFunction(), QTest::currentDataTag()));
}

void HistoryTest::choosesAndParsesLocations_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("chosen");   // as the location names itself; empty: refused

    const QString dataHome = scratch.filePath(QStringLiteral("data"));
    QTest::newRow("default") << "" << "" << dataHome + "/pellmora/history.sqlite";
    QTest::newRow("variable over default") << "" << "/srv/h.sqlite" << "/srv/h.sqlite";
    QTest::newRow("option over variable") << "mine.sqlite" << "/srv/h.sqlite" << "mine.sqlite";
    QTest::newRow("none") << "none" << "/srv/h.sqlite" << "none";
    QTest::newRow("lab server") << "postgresql://bench@lab.example:6543/power" << "" << "postgresql://bench@lab.example:6543/power";
    QTest::newRow("default port, login's user") << "postgresql://lab/power" << "" << "postgresql://lab:5432/power";
    QTest::newRow("postgres:// as psql takes it") << "postgres://bench@lab/power" << "" << "postgresql://bench@lab:5432/power";
    QTest::newRow("a password is refused") << "postgresql://bench:secret@lab/power" << "" << "";
    QTest::newRow("port 0") << "postgresql://lab:0/power" << "" << "";
    QTest::newRow("port too high") << "postgresql://lab:70000/power" << "" << "";
    QTest::newRow("no database") << "postgresql://lab/" << "" << "";
    QTest::newRow("another scheme") << "mysql://lab/power" << "" << "";
}

void HistoryTest::choosesAndParsesLocations()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, chosen);
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("PELLMORA_HISTORY", environment.toUtf8());
    QString error;
    const std::optional<HistoryLocation> location = HistoryLocation::choose(option, &error);
    qunsetenv("PELLMORA_HISTORY");
    QCOMPARE(location ? location->text() : QString(), chosen);
    QCOMPARE(error.isEmpty(), !chosen.isEmpty());
    QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
}

void HistoryTest::judgesEachModeAgainstItsBaseline_data()
{
    QTest::addColumn<QList<double>>("baselineMeans");   // mode 1's mean in each earlier run; NaN: none
    QTest::addColumn<QString>("rule");
    QTest::addColumn<double>("measured");               // NaN: none
    QTest::addColumn<int>("overloads");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("reason");

    const double none = qQNaN();
    using C = CheckedMode;
    QTest::newRow("within 20 %") << QList<double> {1e-3} << "last" << 1.15e-3 << 0 << "" << int(C::Unchanged) << "mean 1.15 mA vs baseline 1.00 mA (+15 %)";
    QTest::newRow("up 95 %") << QList<double> {5.01e-3} << "last" << 9.79e-3 << 0 << "" << int(C::Changed) << "mean 9.79 mA vs baseline 5.01 mA (+95 %)";
    QTest::newRow("down by half") << QList<double> {2e-6} << "last" << 1e-6 << 0 << "" << int(C::Changed) << "mean 1.00 µA vs baseline 2.00 µA (-50 %)";
    QTest::newRow("under the floor") << QList<double> {30e-9} << "last" << 38e-9 << 0 << "" << int(C::Unchanged) << "mean 38.0 nA vs baseline 30.0 nA (+27 %)";
    QTest::newRow("over the floor") << QList<double> {30e-9} << "last" << 45e-9 << 0 << "" << int(C::Changed) << "mean 45.0 nA vs baseline 30.0 nA (+50 %)";
    QTest::newRow("lost its current") << QList<double> {1e-3} << "last" << none << 0 << "" << int(C::Failed) << "no current measured vs baseline 1.00 mA";
    QTest::newRow("turned to overloads") << QList<double> {1e-3} << "last" << none << 10 << "" << int(C::Failed) << "every reading an overload vs baseline 1.00 mA";
    QTest::newRow("some overloads now") << QList<double> {1e-3} << "last" << 1e-3 << 2 << "" << int(C::Failed) << "2 of 10 readings an overload, none in the baseline (mean 1.00 mA vs baseline 1.00 mA)";
    QTest::newRow("FAIL by its limits") << QList<double> {1e-3} << "last" << 1e-3 << 0 << "FAIL" << int(C::Failed) << "outside its limits";
    QTest::newRow("no earlier run") << QList<double> {} << "last" << 1e-3 << 0 << "" << int(C::NoBaseline) << "no baseline";
    QTest::newRow("the baseline had no current") << QList<double> {none} << "last" << 1e-3 << 0 << "" << int(C::NoBaseline) << "the baseline has no current";
    QTest::newRow("median of four, middle two averaged") << QList<double> {1e-3, 2e-3, 10e-3, 3e-3} << "median:4" << 3.1e-3 << 0 << "" << int(C::Changed) << "mean 3.10 mA vs baseline 2.50 mA (+24 %)";
    QTest::newRow("median of three") << QList<double> {1e-3, 2e-3, 10e-3} << "median:3" << 2.2e-3 << 0 << "" << int(C::Unchanged) << "mean 2.20 mA vs baseline 2.00 mA (+10 %)";
    QTest::newRow("median of the newest two only") << QList<double> {9e-3, 1e-3, 1e-3} << "median:2" << 1e-3 << 0 << "" << int(C::Unchanged) << "mean 1.00 mA vs baseline 1.00 mA (0 %)";
}

void HistoryTest::judgesEachModeAgainstItsBaseline()
{
    QFETCH(QList<double>, baselineMeans);
    QFETCH(QString, rule);
    QFETCH(double, measured);
    QFETCH(int, overloads);
    QFETCH(QString, verdict);
    QFETCH(int, expected);
    QFETCH(QString, reason);

    QString error;
    const std::unique_ptr<History> history = History::openChosen(database, &error);
    QVERIFY2(history, qPrintable(error));
    // Oldest first; mode 0 is the same in every run and never counts.
    for (int run = 0; run < baselineMeans.size(); ++run) {
        const double mean = baselineMeans.at(run);
        recordRun(*history, QStringLiteral("B"), day(1 + run), QStringLiteral("completed"),
               {row(0, 1e-6), row(1, qIsNaN(mean) ? std::nullopt : std::optional<double>(mean))});
    }
    const QString folder = scratch.filePath(QStringLiteral("%1/after").arg(QTest::currentDataTag()));
    ResultRow after = row(1, qIsNaN(measured) ? std::nullopt : std::optional<double>(measured), overloads, verdict);
    writeFolder(folder, QStringLiteral("B"), day(20), {row(0, 1e-6), after});

    const auto check = BaselineCheck::of(*history, folder, *BaselineRule::parse(rule, &error), Tolerance(), &error);
    QVERIFY2(check, qPrintable(error));
    QCOMPARE(check->modes().size(), 2);
    QVERIFY(!check->modes().first().counts());
    const CheckedMode mode = check->modes().last();
    QCOMPARE(mode.reason, reason);
    QCOMPARE(int(mode.verdict), expected);
    QCOMPARE(check->countingModes(), mode.counts() ? 1 : 0);
}

// last, last-pass, median:N and a run id, among runs of this board and
// others, completed or not, earlier and later, the folder's own among them.
void HistoryTest::picksTheBaselineAmongTheBoardsEarlierRuns()
{
    QString error;
    const std::unique_ptr<History> history = History::openChosen(database, &error);
    QVERIFY2(history, qPrintable(error));
    const QString passing = recordRun(*history, "B", day(1), "completed", {row(0, 1e-3)});
    const QString failing = recordRun(*history, "B", day(2), "completed", {row(0, 2e-3, 0, "FAIL")});
    recordRun(*history, "B", day(3), "stopped", {row(0, 3e-3)});
    recordRun(*history, "other board", day(4), "completed", {row(0, 4e-3)});
    recordRun(*history, "B", day(9), "completed", {row(0, 5e-3)});   // after the folder's run
    const QString own = RunFacts::newRunId();
    const QString folder = scratch.filePath(QStringLiteral("baseline/after"));
    writeFolder(folder, "B", day(5), {row(0, 1e-3)}, own);
    // The folder's own run, as the sweep recorded it, is never its baseline.
    RunEntry recorded;
    recorded.facts.runId = own;
    recorded.facts.boardId = "B";
    recorded.facts.started = day(5);
    recorded.facts.outcome = "completed";
    QVERIFY(history->beginRun(recorded, &error));

    const auto baselineOf = [&](const QString &text) -> std::optional<double> {
        QString why;
        const std::optional<BaselineRule> rule = BaselineRule::parse(text, &why);
        const auto check = rule ? BaselineCheck::of(*history, folder, *rule, Tolerance(), &why) : std::nullopt;
        return check ? std::optional<double>(check->modes().first().baseline.value_or(-1)) : std::nullopt;
    };
    const auto againstLast = BaselineCheck::of(*history, folder, BaselineRule(), Tolerance(), &error);
    QVERIFY(againstLast && againstLast->baselineText().contains(QStringLiteral("run ") + failing));
    QCOMPARE(baselineOf("last"), std::optional<double>(2e-3));
    QCOMPARE(baselineOf("last-pass"), std::optional<double>(1e-3));
    QCOMPARE(baselineOf("median:10"), std::optional<double>(1.5e-3));   // the two completed ones
    QCOMPARE(baselineOf(passing), std::optional<double>(1e-3));
    QCOMPARE(baselineOf("no-such-run"), std::nullopt);
    QCOMPARE(baselineOf("median:0"), std::nullopt);

    // The first run of a board has no baseline.
    const QString first = scratch.filePath(QStringLiteral("baseline/first"));
    writeFolder(first, "new board", day(6), {row(0, 1e-3)});
    const auto none = BaselineCheck::of(*history, first, BaselineRule(), Tolerance(), &error);
    QVERIFY(none && !none->hasBaseline() && none->boardId() == QLatin1String("new board"));
}

// A sweep of the simulated board lands in the history with what it was
// given, listed as JSON, and the board's first run has nothing to compare.
void HistoryTest::recordsASweepAndListsIt()
{
    SimulatedBench bench;
    const QString out = scratch.filePath(QStringLiteral("recorded/run"));
    const ToolRun run = tool(QStringList {"run", "--port", bench.port(), "--meter", bench.meter(), "--reset", bench.resetCommand(),
                                          "--modes", "0-3", "--history", database, "--board-id", "B7", "--firmware",
                                          "v1.4.2-3-gabc", "--tag", "bench=3", "--tag", "jumper=JP5 open", "--note", "first"}
                             + quick(out));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const ToolRun listed = tool({"history", "--history", database, "--format", "json"});
    QVERIFY2(listed.exitCode == 0, qPrintable(listed.errors));
    const QJsonArray runs = QJsonDocument::fromJson(listed.output.toUtf8()).array();
    QCOMPARE(runs.size(), 1);
    const QJsonObject entry = runs.first().toObject();
    QCOMPARE(entry.keys(), QStringList({"board_id", "ended_utc", "fails", "firmware", "folder", "host", "modes", "note",
                                        "outcome", "run_id", "started_utc", "tags"}));
    QCOMPARE(entry.value("outcome").toString(), QStringLiteral("completed"));
    QCOMPARE(entry.value("modes").toInt(), 4);
    QCOMPARE(entry.value("fails").toInt(), 0);
    QCOMPARE(entry.value("board_id").toString(), QStringLiteral("B7"));
    QCOMPARE(entry.value("firmware").toString(), QStringLiteral("v1.4.2-3-gabc"));
    QCOMPARE(entry.value("note").toString(), QStringLiteral("first"));
    QCOMPARE(entry.value("tags").toObject(), QJsonObject({{"bench", "3"}, {"jumper", "JP5 open"}}));
    QCOMPARE(entry.value("folder").toString(), QFileInfo(out).absoluteFilePath());
    const QJsonObject document = QJsonDocument::fromJson(contentOf(out + "/results.json")).object();
    QCOMPARE(document.value("run_id").toString(), entry.value("run_id").toString());
    QVERIFY(QDateTime::fromString(entry.value("ended_utc").toString(), Qt::ISODate)
            >= QDateTime::fromString(entry.value("started_utc").toString(), Qt::ISODate));

    // Each mode row holds what results.csv holds.
    QString error;
    const auto history = History::openChosen(database, &error);
    const auto stored = history->modeRows(entry.value("run_id").toString(), &error);
    QVERIFY2(stored, qPrintable(error));
    const QList<ResultRow> files = *ResultsFolder::readRows(out, &error);
    QCOMPARE(stored->size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(stored->at(i).index, files.at(i).index);
        QCOMPARE(stored->at(i).mean, files.at(i).mean);
        QCOMPARE(stored->at(i).stdev, files.at(i).stdev);
        QCOMPARE(stored->at(i).startedUtc, files.at(i).startedUtc);
    }

    const ToolRun check = tool({"check", out, "--history", database});
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(check.output, QStringLiteral("no baseline for board B7: nothing to compare\n"));
    const ToolRun filtered = tool({"history", "--history", database, "--format", "json", "--tag", "bench=4"});
    QCOMPARE(filtered.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(filtered.output.toUtf8()).array(), QJsonArray());
    const ToolRun table = tool({"history", "--history", database, "--board", "B7", "--since", "2026-01-01"});
    QVERIFY(table.output.contains(QStringLiteral("completed  B7     v1.4.2-3-gabc")));
}

// Three builds, the third drawing twice the current in mode 2 alone: the
// trend shows it and check flags that mode and no other, in its output,
// its JUnit file and its Markdown table.
void HistoryTest::flagsExactlyTheModeThatChangedOverThreeRuns()
{
    QList<QString> folders;
    for (const QString &firmware : {QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3")}) {
        SimulatedBench bench(true, firmware == QLatin1String("v3") ? QStringList {"--meter-scale", "2=2"} : QStringList());
        folders << scratch.filePath(QStringLiteral("builds/") + firmware);
        const ToolRun run = tool(QStringList {"run", "--port", bench.port(), "--meter", bench.meter(), "--reset",
                                              bench.resetCommand(), "--modes", "0-3", "--history", database, "--board-id",
                                              "B1", "--firmware", firmware} + quick(folders.last()));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }
    const QString junit = scratch.filePath(QStringLiteral("builds/check.xml"));
    const QString markdown = scratch.filePath(QStringLiteral("builds/check.md"));
    const ToolRun check = tool({"check", folders.last(), "--history", database, "--junit", junit, "--markdown", markdown});
    QCOMPARE(check.exitCode, 1);
    const QStringList lines = check.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // Twice the current, give or take the simulated meter's noise.
    const QRegularExpressionMatch changed = QRegularExpression(QStringLiteral("^changed  2 STANDBY \\+ RTC  mean 6\\d\\d nA vs "
                                                                              "baseline 3\\d\\d nA \\(\\+(\\d+) %\\)$"))
                                                .match(lines.first());
    QVERIFY2(changed.hasMatch() && qAbs(changed.captured(1).toInt() - 100) <= 10, qPrintable(lines.first()));
    QVERIFY2(check.errors.contains(QLatin1String("(v2, ")), "the baseline is the run before");

    QFile file(junit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList failed;
    QMap<QString, QString> suite;
    QString testCase;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("testsuite")) {
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                suite.insert(attribute.name().toString(), attribute.value().toString());
        } else if (xml.name() == QLatin1String("testcase")) {
            QCOMPARE(xml.attributes().value("classname").toString(), QStringLiteral("pellmora.modes"));
            testCase = xml.attributes().value("name").toString();
        } else if (xml.name() == QLatin1String("failure")) {
            failed << testCase + QStringLiteral(": ") + xml.attributes().value("message").toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(suite.value("name"), QStringLiteral("pellmora"));
    QCOMPARE(suite.value("tests"), QStringLiteral("4"));
    QCOMPARE(suite.value("failures"), QStringLiteral("1"));
    QCOMPARE(suite.value("skipped"), QStringLiteral("0"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().startsWith(QLatin1String("2 STANDBY + RTC: mean ")) && failed.first().contains(QLatin1String(" vs baseline ")),
             qPrintable(failed.first()));
    const QString table = QString::fromUtf8(contentOf(markdown));
    QVERIFY2(QRegularExpression(QStringLiteral("\\| \\*\\*2 STANDBY \\\\\\+ RTC\\*\\* \\| 3\\d\\d nA \\| 6\\d\\d nA \\| \\+\\d+ % \\| \\*\\*changed\\*\\* \\|"))
                 .match(table).hasMatch(),
             qPrintable(table));
    QCOMPARE(table.count(QLatin1String("**changed**")), 1);
    QCOMPARE(table.count(QLatin1String("| ok |")), 3);

    // The median of the two builds before agrees.
    QCOMPARE(tool({"check", folders.last(), "--history", database, "--baseline", "median:2"}).output, check.output);

    const QString trend = scratch.filePath(QStringLiteral("builds/trend"));
    const ToolRun drawn = tool({"trend", "--history", database, "--board", "B1", "--modes", "1-2", "--out", trend});
    QVERIFY2(drawn.exitCode == 0, qPrintable(drawn.errors));
    QCOMPARE(drawn.output.trimmed(), trend);
    const QStringList csv = QString::fromUtf8(contentOf(trend + "/trend.csv")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 7);
    QCOMPARE(csv.first(), QStringLiteral("run_id,started_utc,board_id,firmware,index,mode,mean_a"));
    QStringList order;
    for (const QString &line : csv.mid(1))
        order << line.section(QLatin1Char(','), 3, 4);
    QCOMPARE(order, QStringList({"v1,1", "v1,2", "v2,1", "v2,2", "v3,1", "v3,2"}));
    QVERIFY(qAbs(csv.at(6).section(QLatin1Char(','), 6).toDouble() / csv.at(2).section(QLatin1Char(','), 6).toDouble() - 2) < 0.1);
    QVERIFY(qAbs(csv.at(5).section(QLatin1Char(','), 6).toDouble() / csv.at(1).section(QLatin1Char(','), 6).toDouble() - 1) < 0.1);
    QCOMPARE(QImage(trend + "/trend.png").size(), QSize(1600, 900));
    const QString page = QString::fromUtf8(contentOf(trend + "/trend.html"));
    QVERIFY(page.contains(QLatin1String("<svg")) && page.contains(QLatin1String(">v3<")) && !page.contains(QLatin1String("src=")));
}

// A folder from before the history comes in once, named by a run id it keeps.
void HistoryTest::importsAFolderOnceAndNamesItsRun()
{
    const QString folder = scratch.filePath(QStringLiteral("import/old"));
    writeFolder(folder, QString(), day(3), {row(0, 1e-6), row(1, 2e-6, 0, "FAIL")}, QString());
    QVERIFY(!QJsonDocument::fromJson(contentOf(folder + "/results.json")).object().contains(QLatin1String("run_id"))
            || QJsonDocument::fromJson(contentOf(folder + "/results.json")).object().value("run_id").toString().isEmpty());

    const ToolRun first = tool({"import", folder, "--history", database, "--board-id", "B2", "--firmware", "v0.9"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.errors));
    const QString runId = QJsonDocument::fromJson(contentOf(folder + "/results.json")).object().value("run_id").toString();
    QVERIFY(!QUuid::fromString(runId).isNull());
    QVERIFY2(first.errors.contains(QStringLiteral("imported run %1, 2 modes, completed").arg(runId)), qPrintable(first.errors));

    const ToolRun again = tool({"import", folder, "--history", database});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.errors.contains(QLatin1String("skipped")), qPrintable(again.errors));
    const ToolRun missing = tool({"import", scratch.filePath(QStringLiteral("import/none")), folder, "--history", database});
    QCOMPARE(missing.exitCode, 2);

    const ToolRun listed = tool({"history", "--history", database, "--format", "json"});
    const QJsonArray runs = QJsonDocument::fromJson(listed.output.toUtf8()).array();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().toObject().value("board_id").toString(), QStringLiteral("B2"));
    QCOMPARE(runs.first().toObject().value("fails").toInt(), 1);
    QCOMPARE(runs.first().toObject().value("modes").toInt(), 2);
}

// A sweep, the window and a query on one file: whoever finds it busy waits
// instead of failing as "locked".
void HistoryTest::aSecondWriterWaitsItsTurn()
{
    QString error;
    const std::unique_ptr<History> first = History::openChosen(database, &error);
    QVERIFY2(first, qPrintable(error));
    const QString runId = recordRun(*first, "B", day(1), "running", {});
    QString secondError;
    bool secondRecorded = false;
    QElapsedTimer waited;
    std::thread second;
    const bool held = first->inTransaction([&](QString *) {
        // Another program's connection, from another thread, while this one holds the write lock.
        second = std::thread([&] {
            waited.start();
            const std::unique_ptr<History> other = History::openChosen(database, &secondError);
            secondRecorded = other && other->recordMode(runId, row(0, 1e-3), &secondError);
        });
        QThread::msleep(600);
        return true;
    }, &error);
    second.join();
    QVERIFY2(held, qPrintable(error));
    QVERIFY2(secondRecorded, qPrintable(secondError));
    QVERIFY(waited.elapsed() >= 400);
    QCOMPARE(first->modeRows(runId, &error)->size(), 1);
}

// Nothing is sent and no folder is made when the history cannot be opened.
void HistoryTest::refusesAnUnusableHistoryBeforeSendingAnything()
{
    BoardSimulator board;
    QFile blocker(scratch.filePath(QStringLiteral("unusable/a-file")));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("unusable"))) && blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString out = scratch.filePath(QStringLiteral("unusable/run"));
    for (const QString &location : {blocker.fileName() + QStringLiteral("/history.sqlite"),
                                    QStringLiteral("postgresql://127.0.0.1:1/pellmora")}) {
        const ToolRun run = tool(QStringList {"run", "--port", board.portPath(), "--meter", "none", "--reset", "none",
                                              "--history", location} + quick(out));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.startsWith(QStringLiteral("pellmora-sweep run: history at ") + location), qPrintable(run.errors));
        // libpq's sentences stay apart on the one line.
        QVERIFY2(!location.startsWith(QLatin1String("postgresql")) || run.errors.contains(QLatin1String("Connection refused. Is the server")),
                 qPrintable(run.errors));
        QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
    }
    QTest::qWait(100);
    QVERIFY(board.received().isEmpty());
    QVERIFY(!QFileInfo::exists(out));
}

// A history a newer tool made is not ours to change.
void HistoryTest::refusesANewerSchemaAndLeavesItAlone()
{
    QVERIFY(QDir().mkpath(QFileInfo(database).path()));
    {
        QSqlDatabase newer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        newer.setDatabaseName(database);
        QVERIFY(newer.open());
        QSqlQuery(newer).exec(QStringLiteral("CREATE TABLE runs (run_id TEXT PRIMARY KEY, shape TEXT)"));
        QSqlQuery(newer).exec(QStringLiteral("PRAGMA user_version = 99"));
        newer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const QByteArray before = contentOf(database);
    for (const QStringList &command : {QStringList {"history"}, QStringList {"trend", "--out", scratch.filePath("newer-trend")}}) {
        const ToolRun refused = tool(command + QStringList {"--history", database});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.errors.count(QLatin1Char('\n')), 1);
        QVERIFY2(refused.errors.contains(QStringLiteral("schema version 99; this pellmora-sweep knows version %1 at most")
                                             .arg(History::schemaVersion)),
                 qPrintable(refused.errors));
    }
    QCOMPARE(contentOf(database), before);
    QVERIFY(!QFileInfo::exists(database + QStringLiteral("-wal")) || QFileInfo(database + QStringLiteral("-wal")).size() == 0);
}

// A history as the previous version left it: runs, tags, and a mode row per
// voltage without the events' columns.
void HistoryTest::bringsAnOlderSchemaUpInOneTransaction()
{
    const auto makeVersionTwo = [](const QString &path, const QString &connection, bool eventsColumnAlready) {
        QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        older.setDatabaseName(path);
        QVERIFY(older.open());
        QSqlQuery query(older);
        for (const char *statement : {
                 "CREATE TABLE runs (run_id TEXT PRIMARY KEY, started_utc TEXT NOT NULL, ended_utc TEXT, outcome TEXT NOT NULL,"
                 " host TEXT NOT NULL, login TEXT NOT NULL, port TEXT NOT NULL, board_id TEXT NOT NULL, firmware TEXT NOT NULL,"
                 " note TEXT NOT NULL, meter_identity TEXT NOT NULL, settings TEXT NOT NULL, folder TEXT NOT NULL)",
                 "CREATE TABLE tags (run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, tag TEXT NOT NULL,"
                 " value TEXT NOT NULL, PRIMARY KEY (run_id, tag))",
                 "CREATE TABLE modes (run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, idx INTEGER NOT NULL,"
                 " mode TEXT NOT NULL, started_utc TEXT NOT NULL, samples INTEGER NOT NULL, mean_a DOUBLE PRECISION,"
                 " min_a DOUBLE PRECISION, max_a DOUBLE PRECISION, stdev_a DOUBLE PRECISION, overloads INTEGER NOT NULL,"
                 " power_w DOUBLE PRECISION, coremark DOUBLE PRECISION, coremark_per_ma DOUBLE PRECISION,"
                 " limit_min_a DOUBLE PRECISION, limit_max_a DOUBLE PRECISION, verdict TEXT NOT NULL, vdd_v DOUBLE PRECISION,"
                 " vdd_set_v DOUBLE PRECISION, temperature_c DOUBLE PRECISION, vdd_cv INTEGER NOT NULL,"
                 " PRIMARY KEY (run_id, idx, vdd_cv))",
                 "INSERT INTO runs VALUES ('r2', '2026-12-01T10:00:00.000Z', '2026-12-01T10:01:00.000Z', 'completed', 'h', 'u',"
                 " 'ttyACM0', 'B2', 'v2', '', '', '{}', '/nowhere')",
                 "INSERT INTO modes (run_id, idx, mode, started_utc, samples, mean_a, overloads, verdict, vdd_cv)"
                 " VALUES ('r2', 5, 'STOP2 + RTC', '2026-12-01T10:00:10.000Z', 10, 2.5e-06, 0, '', -1)",
                 "PRAGMA user_version = 2"}) {
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        }
        // A column in the way makes the third version's second statement fail.
        if (eventsColumnAlready)
            QVERIFY(query.exec(QStringLiteral("ALTER TABLE modes ADD COLUMN event_rate_hz TEXT")));
        older.close();
    };
    const auto versionAndColumns = [](const QString &path, const QString &connection) {
        QSqlDatabase opened = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        opened.setDatabaseName(path);
        opened.open();
        QSqlQuery query(opened);
        query.exec(QStringLiteral("PRAGMA user_version"));
        query.next();
        QStringList found {query.value(0).toString()};
        query.exec(QStringLiteral("PRAGMA table_info(modes)"));
        while (query.next())
            found << query.value(1).toString();
        opened.close();
        return found;
    };
    QVERIFY(QDir().mkpath(QFileInfo(database).path()));
    const QString blocked = scratch.filePath(QStringLiteral("blocked.sqlite"));
    makeVersionTwo(database, QStringLiteral("two"), false);
    makeVersionTwo(blocked, QStringLiteral("blocked"), true);
    for (const QString &connection : {QStringLiteral("two"), QStringLiteral("blocked")})
        QSqlDatabase::removeDatabase(connection);

    // Nothing of the third version where one of its statements failed.
    const ToolRun refused = tool({"history", "--history", blocked});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.errors.contains(QLatin1String("event_rate_hz")), qPrintable(refused.errors));
    const QStringList stillTwo = versionAndColumns(blocked, QStringLiteral("check-blocked"));
    QCOMPARE(stillTwo.first(), QStringLiteral("2"));
    QVERIFY(!stillTwo.contains(QStringLiteral("events")));

    const ToolRun listed = tool({"history", "--history", database, "--format", "json"});
    QVERIFY2(listed.exitCode == 0, qPrintable(listed.errors));
    QVERIFY(listed.output.contains(QLatin1String("\"r2\"")));
    const QStringList three = versionAndColumns(database, QStringLiteral("check-three"));
    QCOMPARE(three.first(), QString::number(History::schemaVersion));
    for (const char *column : {"events", "event_rate_hz", "event_charge_c", "between_events_a"})
        QVERIFY2(three.contains(QLatin1String(column)), column);
    for (const QString &connection : {QStringLiteral("check-blocked"), QStringLiteral("check-three")})
        QSqlDatabase::removeDatabase(connection);

    // The older row as it was, and a new one's events kept.
    QString error;
    std::unique_ptr<History> history = History::openChosen(database, &error);
    QVERIFY2(history, qPrintable(error));
    const QList<ResultRow> older = *history->modeRows(QStringLiteral("r2"), &error);
    QCOMPARE(older.size(), 1);
    QCOMPARE(older.first().mean, std::optional<double>(2.5e-6));
    QVERIFY(!older.first().events);
    ResultRow withEvents = ResultsFixture::row(5, 2.4e-6);
    withEvents.events = 3;
    withEvents.eventRateHz = 1.0;
    withEvents.eventChargeC = 6e-7;
    withEvents.betweenEventsA = 1.4e-6;
    const QString runId = ResultsFixture::recordRun(*history, QStringLiteral("B2"), ResultsFixture::day(2), QStringLiteral("completed"),
                                                    {withEvents});
    const ResultRow stored = history->modeRows(runId, &error)->first();
    QCOMPARE(stored.events, std::optional<int>(3));
    QCOMPARE(stored.eventRateHz, std::optional<double>(1.0));
    QCOMPARE(stored.eventChargeC, std::optional<double>(6e-7));
    QCOMPARE(stored.betweenEventsA, std::optional<double>(1.4e-6));
}

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
