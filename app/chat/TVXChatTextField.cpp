/*
 * The field handles its own text changes to enforce the length limit, report the start of editing
 * and ask for a new height. Keys, focus loss and pastes of files or images leave it as signals.
 * m_editing pairs editingBegan with editingEnded: the first non-empty change sets it, and sending
 * or losing focus clears it. The vertical size policy is Fixed, so the height follows sizeHint()
 * and updateGeometry() must run after a change.
 */
#include "TVXChatTextField.h"

#include "TVXDragAndDrop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <cmath>

TVXChatTextField::TVXChatTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("messageTextField"));
    setPlaceholderText(tr("Write a message"));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (toPlainText().size() > MaxCharacters) {
            QTextCursor cursor = textCursor();
            // The cut is made at the end of the text, wherever the insertion was: at 10,020
            // characters the last 20 go.
            const QString cut = toPlainText().left(MaxCharacters);
            // setPlainText() would emit textChanged and enter this handler again. The block ends
            // with this scope, so editingBegan below still goes out.
            QSignalBlocker block(this);
            setPlainText(cut);
            cursor.movePosition(QTextCursor::End);
            setTextCursor(cursor);
        }
        // Emptying the field does not begin editing, so the clear() after a send cannot start it
        // again.
        if (!m_editing && !toPlainText().isEmpty()) {
            m_editing = true;
            emit editingBegan();
        }
        updateGeometry();
    });
}

// An empty field counts as one line and seven wrapped lines count as five. With a line spacing of
// 16 that gives 16 or 80 pixels for the text, before margins and frame.
QSize TVXChatTextField::sizeHint() const
{
    // The plain-text layout measures its height in lines, wrapped lines included.
    const int lines = qBound(1, int(std::ceil(document()->size().height())), MaxLines);
    const QMargins margins = contentsMargins();
    const int height = fontMetrics().lineSpacing() * lines + 2 * int(document()->documentMargin()) + margins.top() +
                       margins.bottom() + 2 * frameWidth() + 6;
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
        // Return on blank text ends here too: nothing is sent, no line is added and the blanks
        // stay.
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

bool TVXChatTextField::canInsertFromMimeData(const QMimeData *source) const
{
    if (source && (!readFileURLs(source).isEmpty() || source->hasImage()))
        return m_filePasteAllowed;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void TVXChatTextField::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    const QList<QUrl> files = readFileURLs(source);
    // Files come before an image in the same data, so such a paste is reported once, as files.
    if (!files.isEmpty() || source->hasImage()) {
        if (!m_filePasteAllowed) {
            QApplication::beep();
            return;
        }
        if (!files.isEmpty()) {
            emit filesPasted(files);
        } else {
            // hasImage() only says that an image is offered; if it does not convert to a QImage,
            // the result is null.
            const QImage image = qvariant_cast<QImage>(source->imageData());
            if (image.isNull())
                QApplication::beep();
            else
                emit imagesPasted({image});
        }
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
