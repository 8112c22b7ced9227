#pragma once

#include <QPlainTextEdit>

// The conversation's input field: Return sends, Shift+Return breaks the line; it grows with its text up to five
// lines. It tells when editing begins (the first change after the last send or focus) and ends.
class TVXChatTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TVXChatTextField(QWidget *parent = nullptr);
    static constexpr int MaxLines = 5;
    static constexpr int MaxCharacters = 10000;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void sendRequested(const QString &text);
    void editingBegan();
    void editingEnded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_editing = false;
};
