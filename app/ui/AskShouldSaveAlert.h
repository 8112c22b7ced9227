#pragma once

#include <QPointer>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;
class TVXAlertWindow;

// The application's question whether to save, cancel or discard, shown as a sheet on an editor's window when it
// is about to close with unsaved changes: "Do you want to save the changes you made to <document name>?" with the
// buttons "Save" (the default), "Cancel" and "Don't Save", in the program's own alert window. Knows nothing of the
// editor; it reports which button ended the sheet.
//
// Main thread only.
class AskShouldSaveAlert {
public:
    enum class Response { save, cancel, dontSave };

    explicit AskShouldSaveAlert(const QString &documentName);
    ~AskShouldSaveAlert();

    // The alert; null once its sheet has begun (the window then owns it until the sheet ends).
    TVXAlertWindow *alert() const { return m_alert.get(); }
    // Begins the alert as a sheet on window and returns at once; completion (when given) gets the answer once,
    // after the sheet has closed. The object may be dropped once the sheet has begun.
    void beginSheetModal(QWidget *window, std::function<void(Response)> completion);
    // 1000 (the first button) is save, 1002 (the third) don't save, anything else cancel.
    static Response response(int modalResponse);

private:
    std::unique_ptr<TVXAlertWindow> m_alert;
};
