#pragma once

#include "TVXSuggestionsViewController.h"

#include <functional>

class QLineEdit;

// The quick-dial key's number field in the key popover. While the user types it offers contacts and their numbers
// (TVXSuggestionsViewController, the field is its suggestions field). Return or a click on a suggestion commits it:
// the number goes into the field and the key as the contact has it, the contact's title becomes the key's default
// name. Return without a chosen suggestion stores the formatter's form of the text (the name stays) and lets the
// popover confirm. Escape closes the list first.
//
// Main thread only.
class QuickDialFunctionKeyEditorViewController : public TVXSuggestionsViewController {
    Q_OBJECT
public:
    explicit QuickDialFunctionKeyEditorViewController(QWidget *parent = nullptr);

    QLineEdit *numberField() const { return m_number; }
    // The typed number (cleaned) and a chosen suggestion's number and title.
    std::function<void(const QString &number)> numberEdited;
    std::function<void(const QString &number, const QString &title)> suggestionChosen;
    std::function<QString(const QString &text)> clean;

    // Commits the field (the enter action); true when a suggestion was taken.
    bool enter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_number;
};
