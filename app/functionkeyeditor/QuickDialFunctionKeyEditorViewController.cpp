#include "QuickDialFunctionKeyEditorViewController.h"

#include "TVXSuggestionsWindowController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

QuickDialFunctionKeyEditorViewController::QuickDialFunctionKeyEditorViewController(QWidget *parent)
    : TVXSuggestionsViewController(parent), m_number(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_number);
    m_number->setObjectName(QStringLiteral("quickDialNumberField"));
    m_number->setMaxLength(2048);
    setFocusProxy(m_number);
    setSuggestionsTextField(m_number);
    connect(m_number, &QLineEdit::textEdited, this, [this](const QString &value) {
        // A number is cleaned as typed; a name stays for the contacts' search (its key number is the digits).
        const QString cleaned = clean ? clean(value) : value;
        const bool name = std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); });
        if (!name && cleaned != value)
            m_number->setText(cleaned);
        if (numberEdited)
            numberEdited(cleaned);
    });
}

bool QuickDialFunctionKeyEditorViewController::enter()
{
    if (const auto chosen = selectedContactSuggestion()) {
        // The contact's number as the suggestion has it; the formatter is for typed text only.
        const QString number = chosen->value();
        const QString title = chosen->title();
        cancelSuggestions();
        m_number->setText(number);
        if (suggestionChosen)
            suggestionChosen(number, title);
        return true;
    }
    const QString cleaned = clean ? clean(m_number->text()) : m_number->text();
    if (cleaned != m_number->text())
        m_number->setText(cleaned);
    if (numberEdited)
        numberEdited(cleaned);
    return false;
}

bool QuickDialFunctionKeyEditorViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_number && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A taken suggestion stays in the popover to be seen; a plain number lets Return confirm the popover.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return enter();
        // With no list up Escape belongs to the popover.
        if (key == Qt::Key_Escape && !suggestionsWindowController()->isShown())
            return false;
    }
    return TVXSuggestionsViewController::eventFilter(watched, event);
}
