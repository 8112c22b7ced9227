#pragma once

#include "TVXConferenceParticipantsViewModel.h"
#include "TVXProgressViewController.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class TVXSegmentedControl;

// The entries of a list source that its filter lets through, in the source's order.
class TVXConferenceAddListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int DetailRole = Qt::UserRole + 1;

    explicit TVXConferenceAddListModel(TVXConferenceParticipantsListSource *source, QObject *parent = nullptr);
    // The source's entry index of a row, and back (-1 when filtered out).
    int entryIndex(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : -1; }
    int rowOfEntry(int entry) const { return m_rows.indexOf(entry); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void arrange();

    TVXConferenceParticipantsListSource *m_source;
    QList<int> m_rows;
};

// Paints one entry: its title, and a quieter detail to the right.
class TVXConferenceAddListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A tab of a list source (the server's users or its address book): a search field, a hint, the list. Its
// selection is the source's; a double click adds the selection (or, with none, the clicked row; outside every row,
// a beep). Main thread only.
class TVXConferenceAddFromListViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXConferenceAddFromListViewController(TVXConferenceParticipantsListSource *viewModel, QWidget *parent = nullptr);

    TVXConferenceParticipantsListSource *viewModel() const { return m_viewModel; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *placeholderLabel() const { return m_placeholder; }
    QListView *listView() const { return m_list; }
    TVXConferenceAddListModel *arrangedModel() const { return m_model; }
    // A double click on row (-1: outside every row).
    void add(int clickedRow);
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

signals:
    // Passed on to the sheet, which confirms.
    void addRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectionDidChange();
    void updatePlaceholder();

    TVXConferenceParticipantsListSource *m_viewModel;
    TVXConferenceAddListModel *m_model;
    QLineEdit *m_search;
    QLabel *m_placeholder;
    QListView *m_list;
    std::function<void()> m_beep;
};

// The tab in which one participant is typed in.
class TVXConferenceAddOtherViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXConferenceAddOtherViewController(TVXConferenceAddOtherViewModel *viewModel, QWidget *parent = nullptr);
    TVXConferenceAddOtherViewModel *viewModel() const { return m_viewModel; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *phoneNumberField() const { return m_phoneNumber; }
    QLineEdit *emailAddressField() const { return m_emailAddress; }

private:
    TVXConferenceAddOtherViewModel *m_viewModel;
    QLineEdit *m_name;
    QLineEdit *m_phoneNumber;
    QLineEdit *m_emailAddress;
};

// The add-participants sheet: a selector of the three sources over their tabs, Add and Cancel. Add resolves the
// chosen participants under a progress sheet and hands them over; a failure is shown on this sheet, which stays
// open. Main thread only.
class TVXConferenceAddParticipantsViewController : public QDialog {
    Q_OBJECT
public:
    explicit TVXConferenceAddParticipantsViewController(std::unique_ptr<TVXConferenceAddParticipantsViewModel> viewModel,
                                                        QWidget *parent = nullptr);
    ~TVXConferenceAddParticipantsViewController() override;

    TVXConferenceAddParticipantsViewModel *viewModel() const { return m_viewModel.get(); }
    TVXSegmentedControl *sourceSelector() const { return m_selector; }
    QStackedWidget *tabView() const { return m_tabs; }
    TVXConferenceAddFromListViewController *usersTab() const { return m_usersTab; }
    TVXConferenceAddFromListViewController *addressBookTab() const { return m_addressBookTab; }
    TVXConferenceAddOtherViewController *otherTab() const { return m_otherTab; }
    QPushButton *addButton() const { return m_add; }
    bool isResolving() const { return m_progress && m_progress->isVisible(); }

    void selectSource(int index);
    void add();
    void cancel();

signals:
    void didSelectParticipants(const TVXConferenceParticipantViewModel::List &participants);
    void didCancel();
    // A failed add was shown.
    void addFailed(const Error &error);

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<TVXConferenceAddParticipantsViewModel> m_viewModel;
    TVXSegmentedControl *m_selector;
    QStackedWidget *m_tabs;
    TVXConferenceAddFromListViewController *m_usersTab;
    TVXConferenceAddFromListViewController *m_addressBookTab;
    TVXConferenceAddOtherViewController *m_otherTab;
    QPushButton *m_add;
    QPushButton *m_cancel;
    QPointer<TVXProgressViewController> m_progress;
};
