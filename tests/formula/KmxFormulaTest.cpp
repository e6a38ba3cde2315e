// kmxformula end to end: the real program over a CSV of bars and over raw-data files.
#include "FormulaText.h"
#include "TGS.h"
#include "TIndicators.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace kmx;

namespace {

// What one run of kmxformula left behind. ExitCode stays -1 when the tool did not end normally
// within the time limit, and no case expects -1, so a hang or a crash fails the comparison of exit
// codes.
struct Result
{
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs the built tool with the given arguments and waits up to 60 s. Standard output and error
// stay apart, the QProcess default, so the tests can require an empty stdout while the messages go
// to stderr. Both are read only after the process has ended.
Result RunTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KMX_TEST_BIN_DIR "/kmxformula"), args);
    Result r;
    // On a timeout or a crash the default Result is returned: ExitCode -1 and no output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        return r;
    }
    r.ExitCode = p.exitCode();
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// A failed open records a fatal failure and returns from this helper only; the calling test goes
// on.
void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile destructor closes the file at the end of this scope, so the bytes are written
    // before the tool is started.
    f.write(bytes);
}

// An unreadable file gives an empty array. ParseTable then finds no header and no rows, and the
// row-count check in ExpectTableMatches fails.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One bar as the CSV carries it: Date as yyyymmdd and Time as the hour times 100, e.g. 1300 for
// the fourteenth bar of a day.
struct Bar
{
    int Date;
    int Time;
    double Open, High, Low, Close;
};

std::vector<Bar> MakeBars(int n)
{
    // A fixed seed, so every run, and both the tool and the engine in this process, see the same
    // bars.
    std::mt19937 rng(77);
    std::normal_distribution<double> step(0, 0.0008);
    std::uniform_real_distribution<double> wick(0, 0.0005);
    std::vector<Bar> bars;
    double close = 1.0850;
    for (int i = 0; i < n; ++i) {
        // The open moves a quarter step from the previous close, so small gaps between bars occur.
        const double open = close + step(rng) / 4;
        close = open + step(rng);
        // The date advances every 24 bars and wraps after 28 days: bar 25 is 20240102 at 100, and
        // bar 672 is 20240101 again. High and low widen the body by a random wick, so Low <= Open,
        // Close <= High holds on every bar.
        bars.push_back({20240101 + (i / 24) % 28, (i % 24) * 100, open, std::max(open, close) + wick(rng),
                        std::min(open, close) - wick(rng), close});
    }
    return bars;
}

// Writes the bars as CRLF lines under a header. Seventeen significant digits print each double so
// that it reads back to the same value, so the tool's numbers equal those that Feed gives the
// engine.
QByteArray Csv(const std::vector<Bar>& bars)
{
    // With the byte order mark that spreadsheet programs write.
    QByteArray csv = "\xEF\xBB\xBF"
                     "Date,Time,Open,High,Low,Close\r\n";
    for (const Bar& b : bars) {
        csv += QByteArray::number(b.Date) + "," + QByteArray::number(b.Time) + "," +
               QByteArray::number(b.Open, 'g', 17) + "," + QByteArray::number(b.High, 'g', 17) + "," +
               QByteArray::number(b.Low, 'g', 17) + "," + QByteArray::number(b.Close, 'g', 17) + "\r\n";
    }
    return csv;
}

// The value table: column names from the header line, then one row of numbers per bar.
struct Table
{
    // The cells between the first and the last '|' of the header line.
    std::vector<std::string> Columns;
    std::vector<std::vector<double>> Rows;
    // Index of the first column with this name, or -1 when none matches.
    int Column(const std::string& name) const
    {
        for (size_t k = 0; k < Columns.size(); ++k) {
            if (Columns[k] == name) {
                return static_cast<int>(k);
            }
        }
        return -1;
    }
};

// Skips every line until the header, which starts with "序号"; each later line of at least two cells
// becomes a row. Cells are split on '|' and the first and last are dropped: "序号|M|R|" splits into
// {"序号","M","R",""} and gives the columns M and R, and "3|1.5|0.2|" gives the row 1.5, 0.2. A cell
// that is not a number reads as 0.
Table ParseTable(const QByteArray& text)
{
    Table t;
    bool inRows = false;
    for (const QByteArray& raw : text.split('\n')) {
        // trimmed also strips the \r of CRLF output.
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> cells = line.split('|');
        if (!inRows) {
            if (line.startsWith("序号")) {
                for (qsizetype k = 1; k + 1 < cells.size(); ++k) {
                    t.Columns.push_back(cells[k].trimmed().toStdString());
                }
                inRows = true;
            }
            continue;
        }
        // An empty line splits into a single cell and is skipped.
        if (cells.size() < 2) {
            continue;
        }
        std::vector<double> row;
        for (qsizetype k = 1; k + 1 < cells.size(); ++k) {
            row.push_back(cells[k].trimmed().toDouble());
        }
        t.Rows.push_back(row);
    }
    return t;
}

// Hands the bars to the engine as six columns under the lowercase names date, time, open, high,
// low and close, each as long as the bar list.
void Feed(TGS& g, const std::vector<Bar>& bars)
{
    std::vector<double> columns[6];
    for (const Bar& b : bars) {
        const double values[] = {double(b.Date), double(b.Time), b.Open, b.High, b.Low, b.Close};
        for (int k = 0; k < 6; ++k) {
            columns[k].push_back(values[k]);
        }
    }
    const char* names[] = {"date", "time", "open", "high", "low", "close"};
    for (int k = 0; k < 6; ++k) {
        g.SetSeriesData(names[k], columns[k].data(), static_cast<int>(bars.size()));
    }
}

// Every variable of the engine against the table's column of the same name, at a few bars.
void ExpectTableMatches(const Table& t, TGS& g)
{
    // Checked before the rows are indexed below. Each engine variable must have a column of its
    // name; columns without a variable are not looked at.
    ASSERT_EQ(static_cast<int>(t.Rows.size()), g.BarCount());
    ASSERT_GT(g.VarList.Size(), 0);
    for (int v = 0; v < g.VarList.Size(); ++v) {
        const Tbian& series = *g.VarList.At(v);
        const int column = t.Column(series.Name);
        ASSERT_GE(column, 0) << series.Name;
        // The first, middle and last bar: 0, 500 and 999 for 1000 bars; 0, 25 and 49 for 50.
        for (int i : {0, g.BarCount() / 2, g.BarCount() - 1}) {
            ASSERT_EQ(t.Rows[i].size(), t.Columns.size());
            // An absolute tolerance of 1e-6 between the printed number of the table and the
            // engine's double.
            EXPECT_NEAR(t.Rows[i][column], series.Values()[i], 1e-6) << series.Name << " bar " << i;
        }
    }
}

} // namespace

// For each catalogue entry the tool reads the CSV and the entry's program from a .WFC file and
// writes its table to a file. The test requires exit code 0, an empty stdout, and the same values
// as an engine fed the same bars in this process.
TEST(KmxFormula, RunsEveryShippedIndicatorOverThousandCsvBars)
{
    QTemporaryDir dir;
    const std::vector<Bar> bars = MakeBars(1000);
    const QString csv = dir.filePath(QStringLiteral("bars.csv"));
    WriteFile(csv, Csv(bars));
    TIndicators catalogue;
    ASSERT_TRUE(catalogue.LoadFromXml(QStringLiteral(KMX_TEST_BIN_DIR "/Chart.ind")))
        << "the build copies the catalogue beside the programs";
    ASSERT_GE(catalogue.Count(), 12);
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TIndicator& ind = *catalogue.GetItem(i);
        SCOPED_TRACE(ind.SName);
        const QString wfc = dir.filePath(QStringLiteral("ind%1.WFC").arg(i));
        const QString out = dir.filePath(QStringLiteral("ind%1.txt").arg(i));
        WriteFile(wfc, QByteArray::fromStdString(ind.GetProgramText()));
        const Result r =
            RunTool({QStringLiteral("--csv"), csv, QStringLiteral("--formula"), wfc, QStringLiteral("--table"), out});
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
        // The reference: the same bars and the same program, compiled here.
        TGS g;
        Feed(g, bars);
        ASSERT_TRUE(g.CompileText(ind.GetProgramText()));
        ExpectTableMatches(ParseTable(ReadFile(out)), g);
    }
}

// A raw-data file written by SaveCompiled holds the bars and a compiled program. Given alone, the
// tool prints the table of that program to stdout; with --formula the file's bars are run through
// the other program.
TEST(KmxFormula, RunsRawDataFilesWithTheirOwnOrAnotherProgram)
{
    QTemporaryDir dir;
    const std::vector<Bar> bars = MakeBars(50);
    TGS saved;
    Feed(saved, bars);
    ASSERT_TRUE(saved.CompileText("M:MA(CLOSE,5);"));
    const QString bin = dir.filePath(QStringLiteral("EURUSD_60.bin"));
    ASSERT_TRUE(saved.SaveCompiled(bin.toStdString()));

    // Its own program, the table on standard output.
    Result r = RunTool({bin});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    ExpectTableMatches(ParseTable(r.Out), saved);

    const QString wfc = dir.filePath(QStringLiteral("f.WFC"));
    // A starred first line, then the formula, with CRLF line ends; the reference engine below
    // compiles only the formula line.
    WriteFile(wfc, "* 振幅\r\nR:HIGH-LOW;\r\n");
    r = RunTool({bin, QStringLiteral("--formula"), wfc});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    TGS other;
    Feed(other, bars);
    ASSERT_TRUE(other.CompileText("R:HIGH-LOW;"));
    ExpectTableMatches(ParseTable(r.Out), other);
}

// Failures that come from the inputs end with exit code 1 and their message on stderr; misuse of
// the command line ends with 2 and a usage text. In every case stdout stays empty.
TEST(KmxFormula, FailuresExitWithTheirText)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("bars.csv"));
    WriteFile(csv, Csv(MakeBars(20)));
    const QString badCsv = dir.filePath(QStringLiteral("bad.csv"));
    WriteFile(badCsv, "date,time,open,high,low,close\n20240101,0930,1.1,1.2,x,1.1\n");
    const QString noHeader = dir.filePath(QStringLiteral("nohead.csv"));
    // The first line is already data, so no header is found.
    WriteFile(noHeader, "20240101,0930,1.1,1.2,1.0,1.1\n");
    const QString parens = dir.filePath(QStringLiteral("parens.WFC"));
    WriteFile(parens, "A:=1;\r\nM:MA(CLOSE,5;\r\n");
    const QString window = dir.filePath(QStringLiteral("window.WFC"));
    // An average over 0 bars.
    WriteFile(window, "M:MA(CLOSE,0);\r\n");
    const QString notBin = dir.filePath(QStringLiteral("x.bin"));
    // Bytes that do not form a raw-data file, so the tool rejects its leading marker.
    WriteFile(notBin, "MOXRIVAN?");
    const QString bin = dir.filePath(QStringLiteral("ok.bin"));
    TGS saved;
    Feed(saved, MakeBars(20));
    ASSERT_TRUE(saved.CompileText("M:C;"));
    ASSERT_TRUE(saved.SaveCompiled(bin.toStdString()));
    const QString good = dir.filePath(QStringLiteral("ok.WFC"));
    WriteFile(good, "M:C;");

    struct Case
    {
        QStringList Args;
        int ExitCode;
        const char* ErrorPart;
    };
    // CSV faults are paired with the good formula so that only the CSV can fail. The usage cases
    // are no arguments, --csv without --formula, a raw file together with --csv, --table without
    // its path, and an unknown option.
    const Case cases[] = {
        {{bin, QStringLiteral("--formula"), parens}, 1, "第 2 行:括号不配匹"},
        {{QStringLiteral("--csv"), csv, QStringLiteral("--formula"), parens}, 1, "第 2 行:括号不配匹"},
        {{QStringLiteral("--csv"), csv, QStringLiteral("--formula"), window}, 1, "MA(X,N) N不能小于1!"},
        {{QStringLiteral("--csv"), csv, QStringLiteral("--formula"), dir.filePath(QStringLiteral("none.WFC"))},
         1,
         "不存在"},
        {{QStringLiteral("--csv"), badCsv, QStringLiteral("--formula"), good}, 1, "line 2: unreadable low"},
        {{QStringLiteral("--csv"), noHeader, QStringLiteral("--formula"), good}, 1, "header"},
        {{notBin}, 1, "magic"},
        {{}, 2, "usage"},
        {{QStringLiteral("--csv"), csv}, 2, "usage"},
        {{notBin, QStringLiteral("--csv"), csv, QStringLiteral("--formula"), good}, 2, "usage"},
        {{notBin, QStringLiteral("--table")}, 2, "usage"},
        {{notBin, QStringLiteral("--bogus")}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const Result r = RunTool(c.Args);
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        // A substring check, so the messages may carry more text around the expected part.
        EXPECT_TRUE(r.Err.contains(c.ErrorPart)) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
}
