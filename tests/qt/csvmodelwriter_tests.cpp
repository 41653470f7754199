// Tests of the CSV export: the quoting rules, a reading by python3's csv
// module, and that a failed export never costs the previous one.
#include "qt/csvmodelwriter.h"

#include "common/files.h"
#include "common/qt/print.h"
#include "common/tempdatadir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

namespace {

// A model of rows × 2 columns holding the given texts in the edit role and
// "u<row>" in the user role of column 1.
std::unique_ptr<QStandardItemModel> Model(const QList<QStringList>& rows)
{
    auto model = std::make_unique<QStandardItemModel>(rows.size(), 2);
    for (int r = 0; r < rows.size(); r++) {
        for (int c = 0; c < 2; c++) model->setData(model->index(r, c), rows[r][c], Qt::EditRole);
        model->setData(model->index(r, 1), QString("u%1").arg(r), Qt::UserRole);
    }
    return model;
}

class CSVModelWriterTest : public testing::Test
{
protected:
    TempDir dir{"csvwriter"};
    QString Path(const char* name) const { return QString::fromStdString((dir.Path() / name).string()); }

    // Writes model (may be null) with the columns "Label" (column 0) and
    // "Address" (column 1) unless fNoColumns; returns what write() said.
    bool Write(const QString& path, const QAbstractItemModel* model, bool fNoColumns = false)
    {
        CSVModelWriter writer(path);
        if (model) writer.setModel(model);
        if (!fNoColumns) {
            writer.addColumn("Label", 0, Qt::EditRole);
            writer.addColumn("Address", 1, Qt::EditRole);
        }
        return writer.write();
    }
};

TEST_F(CSVModelWriterTest, Quoting)
{
    struct Case { QList<QStringList> rows; const char* file; };
    const Case cases[] = {
        {{}, "\"Label\",\"Address\"\n"},
        {{{"Shop", "Zabc"}}, "\"Label\",\"Address\"\n\"Shop\",\"Zabc\"\n"},
        {{{"say \"hi\"", "\"\""}}, "\"Label\",\"Address\"\n\"say \"\"hi\"\"\",\"\"\"\"\"\"\n"},
        {{{"a,b", "line\nbreak"}, {"", "x"}}, "\"Label\",\"Address\"\n\"a,b\",\"line\nbreak\"\n\"\",\"x\"\n"},
        {{{"\u00e4\u00f6\u00fc", "\u03bcZVL"}}, "\"Label\",\"Address\"\n\"\u00e4\u00f6\u00fc\",\"\u03bcZVL\"\n"},
    };
    for (const Case& c : cases) {
        const auto model = Model(c.rows);
        ASSERT_TRUE(Write(Path("out.csv"), model.get()));
        EXPECT_EQ(ReadFile(dir.Path() / "out.csv"), c.file);
    }

    // No model: the header alone. No columns: one empty line per row and one for the header.
    ASSERT_TRUE(Write(Path("none.csv"), nullptr));
    EXPECT_EQ(ReadFile(dir.Path() / "none.csv"), "\"Label\",\"Address\"\n");
    const auto model = Model({{"a", "b"}, {"c", "d"}});
    ASSERT_TRUE(Write(Path("empty.csv"), model.get(), true));
    EXPECT_EQ(ReadFile(dir.Path() / "empty.csv"), "\n\n\n");
}

TEST_F(CSVModelWriterTest, ColumnsAndRoles)
{
    const auto model = Model({{"a", "b"}, {"c", "d"}});
    CSVModelWriter writer(Path("roles.csv"));
    writer.setModel(model.get());
    writer.addColumn("Second", 1, Qt::EditRole);
    writer.addColumn("User", 1, Qt::UserRole);
    writer.addColumn("Nothing", 0, Qt::UserRole);  // no data: an empty field
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(ReadFile(dir.Path() / "roles.csv"), "\"Second\",\"User\",\"Nothing\"\n\"b\",\"u0\",\"\"\n\"d\",\"u1\",\"\"\n");
}

// python3's csv module, an independent reader, reads the values back.
TEST_F(CSVModelWriterTest, ReadByPythonCsv)
{
    const QList<QStringList> rows = {
        {"plain", "Zabc"}, {"comma, inside", "quote \" inside"}, {"two\nlines", "\"\""},
        {"", "trailing space "}, {"\u00e4 \u20ac", "\r\n"},
    };
    const auto model = Model(rows);
    ASSERT_TRUE(Write(Path("python.csv"), model.get()));

    QProcess python;
    python.start(ZELVO_PYTHON3, {"-c",
                                 "import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n",
                                 Path("python.csv")});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(read.size(), rows.size() + 1);
    EXPECT_EQ(read[0].toVariant().toStringList(), QStringList({"Label", "Address"}));
    for (int r = 0; r < rows.size(); r++) EXPECT_EQ(read[r + 1].toVariant().toStringList(), rows[r]) << r;
}

TEST_F(CSVModelWriterTest, UnwritablePath)
{
    const auto model = Model({{"a", "b"}});
    WriteFile(dir.Path() / "file", "not a directory");
    for (const QString& path : {Path("missing/out.csv"), Path("file/out.csv")}) {
        EXPECT_FALSE(Write(path, model.get())) << path.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
}

TEST_F(CSVModelWriterTest, FailedWriteKeepsPreviousExport)
{
    const auto small = Model({{"old", "export"}});
    ASSERT_TRUE(Write(Path("export.csv"), small.get()));
    const std::string previous = ReadFile(dir.Path() / "export.csv");

    // A file size limit below the new export's size makes its writes fail, as
    // a full disk would.
    QList<QStringList> rows;
    for (int i = 0; i < 2000; i++) rows.append({QString("label %1").arg(i), QString(40, 'Z')});
    const auto big = Model(rows);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool fWritten = Write(Path("export.csv"), big.get());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(fWritten);
    EXPECT_EQ(ReadFile(dir.Path() / "export.csv"), previous);
    EXPECT_EQ(QDir(QString::fromStdString(dir.Path().string())).entryList(QDir::Files), QStringList({"export.csv"}));

    // Without the limit the new export replaces the old one.
    ASSERT_TRUE(Write(Path("export.csv"), big.get()));
    EXPECT_GT(ReadFile(dir.Path() / "export.csv").size(), 4096u);
}

} // namespace
