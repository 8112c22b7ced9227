#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// A title with runs set in bold (start, length), as the suggestion rows paint it.
struct TVXSuggestionTitle {
    QString text;
    QList<QPair<int, int>> bold;
    bool operator==(const TVXSuggestionTitle &other) const = default;
};

// What the suggestion pop-up shows: a contact (TVXSuggestion: its title, picture and numbers; a contact with two or
// more numbers opens a submenu of them) or one of its numbers (TVXSuggestionPhoneNumber: the contact's title, the
// dial string and an icon for the kind of number). value is the number the item stands for: a contact's first.
struct TVXSuggestionItem {
    bool isPhoneNumber = false;
    TVXSuggestionTitle attributedTitle; // a number's: its contact's title, plain
    QImage image;                       // a contact's portrait
    QString number;                     // a number's dial string
    QString icon;                       // a number's icon name
    QList<TVXSuggestionItem> phoneNumbers;
    quint64 id = 0; // tells a search's contacts apart, so that a portrait reaches its own suggestion

    QString title() const { return attributedTitle.text; }
    QString value() const { return isPhoneNumber ? number : (phoneNumbers.isEmpty() ? QString() : phoneNumbers.first().number); }
    // The submenu's items: the numbers of a contact with two or more, else none.
    QList<TVXSuggestionItem> subitems() const
    {
        return !isPhoneNumber && phoneNumbers.size() >= 2 ? phoneNumbers : QList<TVXSuggestionItem>();
    }
    bool hasSubitems() const { return !isPhoneNumber && phoneNumbers.size() >= 2; }

    static TVXSuggestionItem phoneNumber(const QString &title, const QString &number, const QString &icon)
    {
        TVXSuggestionItem item;
        item.isPhoneNumber = true;
        item.attributedTitle.text = title;
        item.number = number;
        item.icon = icon;
        return item;
    }
};
Q_DECLARE_METATYPE(TVXSuggestionItem)
