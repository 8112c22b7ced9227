#pragma once

#include <QValidator>
#include <QVariant>
#include <optional>

// A formatter that cleans the text of a field: stringForObjectValue() gives the clean text (none for a value that
// is not text), getObjectValue() takes any text as it is and never fails. As a field's validator it lets anything
// be typed and cleans the text when editing ends. Main thread.
class CleaningFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    virtual std::optional<QString> stringForObjectValue(const QVariant &value) const = 0;
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription = nullptr) const;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

// A phone-number field: a leading "+" (after trimming) and the decimal digits stay, the rest goes.
class PhoneNumberFormatter : public CleaningFormatter {
    Q_OBJECT
public:
    using CleaningFormatter::CleaningFormatter;
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
};

// A DTMF field: upper case, and only the decimal digits and "*#ABCD" stay.
class DTMFFormatter : public CleaningFormatter {
    Q_OBJECT
public:
    using CleaningFormatter::CleaningFormatter;
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
};
