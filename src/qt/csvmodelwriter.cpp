// Export of item model columns to a comma-separated file.
#include "qt/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QSaveFile>
#include <QDateTime>
#include <QTextStream>
#include <QVariant>

CSVModelWriter::CSVModelWriter(const QString& filename, QObject* parent) : QObject(parent), filename(filename) {}

void CSVModelWriter::setModel(const QAbstractItemModel* model)
{
    this->model = model;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role)
{
    columns.append({title, column, role});
}

void CSVModelWriter::writeValue(QTextStream& f, const QString& value)
{
    QString escaped = value;
    escaped.replace('"', "\"\"");
    f << "\"" << escaped << "\"";
}

void CSVModelWriter::writeSep(QTextStream& f)
{
    f << ",";
}

void CSVModelWriter::writeNewline(QTextStream& f)
{
    f << "\n";
}

QString CSVModelWriter::Text(const QVariant& data)
{
    // The toolkit's own text of a date-time carries milliseconds.
    if (data.metaType().id() == QMetaType::QDateTime) return data.toDateTime().toString("yyyy-MM-ddThh:mm:ss");
    return data.toString();
}

bool CSVModelWriter::write()
{
    // The export goes to a temporary file beside the target and replaces it
    // only when complete, so a failed write keeps the previous export.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&file);

    const int numRows = model ? model->rowCount() : 0;

    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0) writeSep(out);
        writeValue(out, columns[i].title);
    }
    writeNewline(out);

    for (int j = 0; j < numRows; ++j) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0) writeSep(out);
            const QVariant data = model->index(j, columns[i].column).data(columns[i].role);
            writeValue(out, Text(data));
        }
        writeNewline(out);
    }

    // A file that is not committed removes its temporary file when it goes.
    out.flush();
    return out.status() == QTextStream::Ok && file.commit();
}
