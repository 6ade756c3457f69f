// flowscale-report: the tonnes and the flow of the plant's record, as a
// table, as CSV or as a picture. Reads the record and never writes it.

#include "report/FlowPlot.h"
#include "report/Period.h"
#include "report/RecordReader.h"
#include "report/ReportOptions.h"
#include "report/ReportText.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

namespace {

TMillis Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Qt's start looks in the session's runtime folder, and warns on standard
// error when there is none, as under cron or a service. Drawing a picture
// needs no session: a private empty folder stands in for the run.
class TRuntimeFolder
{
public:
    TRuntimeFolder()
    {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        std::string folder = (std::filesystem::temp_directory_path() / "flowscale-report-XXXXXX");
        if (mkdtemp(folder.data()) == nullptr)
            return;
        Folder = folder;
        qputenv("XDG_RUNTIME_DIR", Folder.c_str());
    }
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;
    ~TRuntimeFolder()
    {
        if (Folder.empty())
            return;
        qunsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

private:
    std::string Folder;
};

// Draws without a display: the picture is only ever written to a file.
bool SavePlot(const std::string& file, const TFlowPlot& plot)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const TRuntimeFolder runtime;
    int argc = 1;
    char name[] = "flowscale-report";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    return plot.Draw().save(QString::fromLocal8Bit(file.c_str()), "PNG");
}

int Report(const TReportOptions& options)
{
    const TRecordReader record(options.Record);
    const TSpan period{options.From, options.To};
    const TRecordData data = record.Read(period);
    std::vector<TRow> rows = TTally::Rows(TPeriod(period, options.Cuts).Rows(), data);
    std::erase_if(rows, [](const TRow& row) { return !row.Recorded(); });
    const std::string separator = TReportText::LocaleSeparator();
    if (options.Readings)
        TReportText::ReadingsCsv(data.Readings, std::cout);
    else if (options.Csv)
        std::cout << TReportText::Csv(rows);
    else
        std::cout << TReportText::Table(period, rows, TTally::Rows({period}, data).front(),
                                        separator);
    if (options.Plot && !SavePlot(*options.Plot, TFlowPlot(period, rows, data, separator))) {
        std::cerr << "flowscale-report: " << *options.Plot << ": cannot write the picture\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    tzset();
    TReportOptions options;
    try {
        options = TReportOptions::Parse({argv + 1, static_cast<std::size_t>(argc - 1)}, Now(),
                                        std::getenv);
    } catch (const TUsageError& error) {
        std::cerr << "flowscale-report: " << error.what() << '\n' << TReportOptions::Usage << '\n';
        return 2;
    }
    if (options.ShowHelp) {
        std::cout << TReportOptions::Help;
        return 0;
    }
    try {
        return Report(options);
    } catch (const TRecordError& error) {
        std::cerr << "flowscale-report: " << options.Record << ": " << error.what() << '\n';
        return 1;
    }
}
