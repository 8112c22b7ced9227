#include "TVXChatTextField.h"

#include <QKeyEvent>
#include <QTextBlock>

TVXChatTextField::TVXChatTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("messageTextField"));
    setPlaceholderText(tr("Write a message"));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (toPlainText().size() > MaxCharacters) {
            QTextCursor cursor = textCursor();
            const QString cut = toPlainText().left(MaxCharacters);
            QSignalBlocker block(this);
            setPlainText(cut);
            cursor.movePosition(QTextCursor::End);
            setTextCursor(cursor);
        }
        if (!m_editing && !toPlainText().isEmpty()) {
            m_editing = true;
            emit editingBegan();
        }
        updateGeometry();
    });
}

QSize TVXChatTextField::sizeHint() const
{
    const int lines = qBound(1, document()->lineCount(), MaxLines);
    const int height = fontMetrics().lineSpacing() * lines + 2 * int(document()->documentMargin()) + 2 * frameWidth() + 4;
    return {200, height};
}

void TVXChatTextField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        const QString text = toPlainText().trimmed();
        if (!text.isEmpty()) {
            emit sendRequested(text);
            clear();
            m_editing = false;
            emit editingEnded();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TVXChatTextField::focusOutEvent(QFocusEvent *event)
{
    if (m_editing) {
        m_editing = false;
        emit editingEnded();
    }
    QPlainTextEdit::focusOutEvent(event);
}
