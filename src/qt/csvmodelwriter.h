// Export of chosen columns of an item model to a comma-separated file.
#ifndef ZELVO_QT_CSVMODELWRITER_H
#define ZELVO_QT_CSVMODELWRITER_H

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QTextStream;

// Writes a header line of the column titles and one line per top-level row of
// the model. Every field is enclosed in double quotes, a double quote inside
// doubled; commas and line feeds stay inside the quotes. Fields are separated
// by ",", lines end with "\n"; the text is UTF-8. A value is the text of the
// column's role data; a date-time is written "yyyy-MM-ddThh:mm:ss".
class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    // The model to export (not owned); without one only the header is written.
    void setModel(const QAbstractItemModel* model);
    // Appends a column: its title, the model column and the data role to read.
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    // Writes the file: the new export replaces an existing file only once it is
    // written whole. False when the file cannot be created or written; an earlier
    // file of that name is then left as it was, and no new file is left behind.
    bool write();

private:
    struct Column {
        QString title;
        int column;
        int role;
    };

    QString filename;
    const QAbstractItemModel* model = nullptr;
    QList<Column> columns;

    // A value's text: the toolkit's conversion, but a date-time as its own
    // ISO 8601 text "yyyy-MM-ddThh:mm:ss" without milliseconds.
    static QString Text(const QVariant& data);
    static void writeValue(QTextStream& f, const QString& value);
    static void writeSep(QTextStream& f);
    static void writeNewline(QTextStream& f);
};

#endif // ZELVO_QT_CSVMODELWRITER_H
