// Lets GoogleTest print the toolkit's strings and string lists in its messages.
#ifndef ZELVO_TESTS_COMMON_QT_PRINT_H
#define ZELVO_TESTS_COMMON_QT_PRINT_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the global
// namespace, where Qt's types live.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    // Items after the first bring the comma: a and b give {"a", "b"}, an empty list {}.
    for (qsizetype i = 0; i < list.size(); i++) *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}

// A value with no string conversion shows only its type, as in QSize().
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << (v.isValid() ? v.typeName() : "invalid") << "(" << v.toString().toStdString() << ')';
}

#endif // ZELVO_TESTS_COMMON_QT_PRINT_H
