#pragma once

#include <QValidator>

// Keeps an edited phone number to the characters a number may hold ("0123456789 ()/-", a leading "+"), with
// doubled blanks, "()" and "--" reduced once and one slash at most; a keystroke the filter would change is replaced
// by the filtered text. Main thread (as a validator of a line edit); filterString on any thread.
class TVXAddressBookPhoneNumberFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    static QString filterString(const QString &string);
    // The value to store: the canonical form of the number when a number normaliser is there, else the filtered text.
    static QString objectValueForString(const QString &string);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};
