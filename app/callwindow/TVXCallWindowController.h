#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class TVXThemeWindow;

// The dial window: a themed window that holds one dial field. New Call… and tel:/callto: links end here: the
// number goes into the field and, when asked for (after the shell's one question for a link), is dialled at once.
// Made once by the application delegate and kept.
//
// Main thread only.
class TVXCallWindowController : public QObject {
    Q_OBJECT
public:
    explicit TVXCallWindowController(QObject *parent = nullptr);
    ~TVXCallWindowController() override;

    // The window, laid out on first use.
    TVXThemeWindow *window();
    // The dial field.
    QLineEdit *dialField();

    // Shows the window in front with the field's whole text selected.
    void showWindow();
    // Puts number into the field, shows the window and, when immediate, dials it.
    void showNumber(const QString &number, bool immediate);
    // Places a call to the field's trimmed text (source 3, the primary phone) and records it among the recent
    // calls; an empty field does nothing.
    void dial();

    // Told of every number dialled here (the application's recent calls) while the window has its plain field.
    void setRecentCallRecorder(std::function<void(const QString &number)> recorder) { m_recordRecentCall = std::move(recorder); }

    // The dial field the window holds: its view, its text field and its dial action (which places the call and
    // records it). The application's dial field (TVXDialViewController) comes from the shell, which links both;
    // without one the window has a plain field.
    struct DialField {
        QWidget *view = nullptr;
        QLineEdit *field = nullptr;
        std::function<void()> dial;
    };
    // The program's context offers the factory (the shell sets it).
    using DialFieldFactory = std::function<DialField()>;

    // The link parsers (DialURLs).
    static std::optional<QString> phoneNumberFromTelURI(const QString &url, bool *immediate);
    static std::optional<QString> phoneNumberFromCalltoURI(const QString &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void windowDidBecomeKey();

    std::unique_ptr<TVXThemeWindow> m_window;
    QLineEdit *m_dialField = nullptr;
    std::function<void()> m_dial; // the dial field's own dial action, when it has one
    std::function<void(const QString &)> m_recordRecentCall;
};
