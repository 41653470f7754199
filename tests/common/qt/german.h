// The German catalogue, installed for as long as the object lives, so that
// forms and texts made meanwhile come out in German; removed again even when
// a failed check ends the test early.
#ifndef ZELVO_TESTS_COMMON_QT_GERMAN_H
#define ZELVO_TESTS_COMMON_QT_GERMAN_H

#include <QCoreApplication>
#include <QTranslator>

class GermanTexts
{
public:
    GermanTexts() : fLoaded(translator.load(":/translations/de"))
    {
        if (fLoaded) QCoreApplication::installTranslator(&translator);
    }
    ~GermanTexts()
    {
        if (fLoaded) QCoreApplication::removeTranslator(&translator);
    }
    GermanTexts(const GermanTexts&) = delete;
    GermanTexts& operator=(const GermanTexts&) = delete;

    bool Loaded() const { return fLoaded; }

private:
    QTranslator translator;
    bool fLoaded;
};

#endif
