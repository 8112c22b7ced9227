#pragma once

#include "TVXAlertViewController.h"

#include <QDialog>

class QLabel;

// An alert in the program's own look: the alert's content (TVXAlertViewController) in a dialog of the theme's
// colours, with an optional block of details in a monospace font whose lines never wrap (a certificate's
// fingerprint stays on one line), and an optional accessory view. Sized to its text when shown, within the screen. A
// button click closes it with the button's place as result (0, 1, ...; -1 when closed otherwise);
// clickedButton() names the button.
//
// Main thread only.
class TVXAlertWindow : public QDialog {
    Q_OBJECT
public:
    explicit TVXAlertWindow(const TVXAlert &alert, QWidget *parent = nullptr);

    QString text() const { return m_content->alert().messageText; }
    QString informativeText() const { return m_content->alert().informativeText; }
    TVXAlertStyle style() const { return m_content->alert().style; }
    QList<QAbstractButton *> buttons() const { return m_content->buttons(); }
    QAbstractButton *button(const QString &title) const;
    // The button that closed the alert, or none.
    QAbstractButton *clickedButton() const { return m_clicked; }
    // The button Return presses (the first unless set).
    void setDefaultButton(QAbstractButton *button);
    // The button Escape and the title bar's close press; without one they close the alert with no button. A reject()
    // of the program's own always ends it with no button.
    void setEscapeButton(QAbstractButton *button) { m_escape = button; }
    QAbstractButton *escapeButton() const { return m_escape; }

    QString detailedText() const;
    void setDetailedText(const QString &text);
    QLabel *detailsLabel() const { return m_details; }

    // A view of the caller's (a password field, ...) below the texts and above the buttons; the alert owns it.
    QWidget *accessoryView() const { return m_accessory; }
    void setAccessoryView(QWidget *view);

    // Shows it as a sheet of parent's window (window-modal), or application-modal without one; deletes itself when
    // closed.
    void present();
    // An alert shown without a parent is a window of its own but looks and stacks as a sheet: no frame of a window
    // manager's, a dialog for the program's front window (the active one, else one that nothing covers), hanging
    // from that window's title bar; centred on the screen when no window of the program is shown.
    void setVisible(bool visible) override;
    // At most this wide, its texts wrapped within (a question put up over a narrower window); refits at once when shown.
    void setWidthLimit(int width);

    // Shows alert as a sheet of window (window-modal, hanging from the title bar of a themed window), or
    // application-modal when there is no window; the alert deletes itself when it closes.
    static void beginSheet(TVXAlertWindow *alert, QWidget *window);

public slots:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fitToText();
    QWidget *frontWindow() const;
    void standAlone();

    TVXAlertViewController *m_content;
    QLabel *m_details;
    QWidget *m_accessory = nullptr;
    QAbstractButton *m_clicked = nullptr;
    QAbstractButton *m_escape = nullptr;
    bool m_ended = false;
    int m_widthLimit = QWIDGETSIZE_MAX;
};
