#pragma once

#include "TVXConferenceViewModel.h"
#include "TVXProgressViewController.h"

#include <QDialog>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TVXConferenceParticipantsViewController;

// The conference editor, a sheet over the conferences window: name, start date and time, recurrence and
// participants of one conference view model. Apply saves (the validator's and the server's errors keep it open
// with the edits) and, on success, closes it and posts the did-save notification; Cancel drops the edits.
// Main thread only.
class TVXEditConferenceViewController : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *DidSaveConferenceNotification = "TVXEditConferenceViewControllerDidSaveConferenceNotification";
    // Keys of a recurrence choice.
    static constexpr const char *OccurenceKey = "occurence";
    static constexpr const char *NameKey = "name";

    explicit TVXEditConferenceViewController(std::shared_ptr<TVXConferenceViewModel> viewModel, QWidget *parent = nullptr);
    ~TVXEditConferenceViewController() override;

    const std::shared_ptr<TVXConferenceViewModel> &viewModel() const { return m_viewModel; }
    const QList<QVariantMap> &occurences() const { return m_occurences; }
    TVXConferenceParticipantsViewController *participantsViewController() const { return m_participants; }
    QLineEdit *nameField() const { return m_name; }
    QDateTimeEdit *dateField() const { return m_date; }
    QComboBox *occurrenceSelector() const { return m_occurrence; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isSaving() const { return m_progress && m_progress->isVisible(); }

    void apply();
    void cancel();

signals:
    // A save ended; with the error when it failed.
    void saveFinished(bool saved);

protected:
    void changeEvent(QEvent *event) override;

private:
    std::shared_ptr<TVXConferenceViewModel> m_viewModel;
    QList<QVariantMap> m_occurences;
    QLineEdit *m_name;
    QDateTimeEdit *m_date;
    QComboBox *m_occurrence;
    QGroupBox *m_box;
    TVXConferenceParticipantsViewController *m_participants;
    QPushButton *m_apply;
    QPushButton *m_cancel;
    QPointer<TVXProgressViewController> m_progress;
};
