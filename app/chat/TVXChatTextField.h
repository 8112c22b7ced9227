#pragma once

#include <QImage>
#include <QList>
#include <QPlainTextEdit>
#include <QUrl>

// The conversation's input field: Return sends, Shift+Return breaks the line; it grows with its text up to five
// lines. It tells when editing begins (the first change after the last send or focus) and ends.
class TVXChatTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TVXChatTextField(QWidget *parent = nullptr);
    static constexpr int MaxLines = 5;
    static constexpr int MaxCharacters = 10000;

    // Whether a paste of files or images is taken (to be confirmed and sent); when not, such a paste is refused.
    void setFilePasteAllowed(bool allowed) { m_filePasteAllowed = allowed; }
    bool isFilePasteAllowed() const { return m_filePasteAllowed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void sendRequested(const QString &text);
    void editingBegan();
    void editingEnded();
    // A paste held local files (never inserted as text, even with text beside them), or images.
    void filesPasted(const QList<QUrl> &files);
    void imagesPasted(const QList<QImage> &images);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool m_editing = false;
    bool m_filePasteAllowed = false;
};
