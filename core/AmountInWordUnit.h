#pragma once
// Sums in Russian words for report templates: NumberInWord, ValutaDeclension and the two
// declension lists of the rouble and the kopeck, callable from any template's expressions.
#include <QString>
#include <QVariant>
#include <QVariantList>

class TAmountInWord {
public:
    // Adds the four functions to the report engine (category "Пользовательские").
    TAmountInWord();

    // The one handler of the four functions, told apart by the upper-case name.
    QVariant CallMethod(const QString& MethodName, const QVariantList& Params);

    // Value in words; Gender of the last group: 1 masculine, 2 feminine, 3 neuter.
    static QString NumberInWord(int Value, int Gender = 1);
    // The form of the currency word in Declensions ("one;few;many") that goes with Value.
    static QString ValutaDeclension(int Value, const QString& Declensions);

    static QString RoubleDeclensions() { return QStringLiteral("рубль;рубля;рублей"); }
    static QString KopeckDeclensions() { return QStringLiteral("копейка;копейки;копеек"); }
};

// Start-up: makes the functions known to the report engine (once; later calls do nothing).
void RegisterAmountInWord();
