#pragma once

#include "TVXThemeWindow.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class ChatMessageBodyCache;
class ChatMessagesViewController;
class QCalendarWidget;
class QLineEdit;
class QSplitter;
class QTableView;
class QToolButton;
class TVXChatHistoryWindowController;

// The date pop-over beside a date field: a calendar and a clearing button; the choice goes to dateSelected.
class TVXDatePickerPopoverViewController : public QFrame {
    Q_OBJECT
public:
    explicit TVXDatePickerPopoverViewController(QWidget *parent = nullptr);
    QCalendarWidget *datePicker() const { return m_picker; }
    QDate date() const;
    // None: today.
    void setDate(const QDate &date);
    // A date, or none for the clearing button.
    std::function<void(std::optional<QDate>)> dateSelected;

private:
    QCalendarWidget *m_picker;
};

// The partner pop-up: rebuilt each time it opens, keeping the chosen partner by title.
class ChatHistoryPartnerPopUp : public QComboBox {
    Q_OBJECT
public:
    explicit ChatHistoryPartnerPopUp(TVXChatHistoryWindowController *controller, QWidget *parent = nullptr);
    void rebuild();
    void showPopup() override;

private:
    TVXChatHistoryWindowController *m_controller;
};

// Paints one history entry: the day on the left, the participants beside it; no widget per row.
class ChatHistoryListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int RowHeight = 24;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The chat history window ("VXChatHistoryWindow"): search field, partner pop-up and day bounds above, the list of
// conversations per day over the selected one's messages. It only binds to its controller, and tells it whether it
// shows. A themed window: the program keeps its frame and whether it shows under its identifier.
class TVXChatHistoryWindow : public TVXThemeWindow {
    Q_OBJECT
public:
    static constexpr const char *Identifier = "VXChatHistoryWindow";
    static constexpr const char *SplitViewAutosaveName = "VXChatHistoryWindowSplitView";
    // Where the panes' heights are kept when the user moves the divider ("310 290"), read when the window is made.
    static QString splitViewSettingsKey();
    static constexpr int MaxPaneSize = 100000;

    TVXChatHistoryWindow(TVXChatHistoryWindowController *controller, ChatMessageBodyCache *bodies, QWidget *parent = nullptr);

    TVXChatHistoryWindowController *controller() const { return m_controller; }
    QTableView *listView() const { return m_list; }
    ChatMessagesViewController *messagesView() const { return m_messages; }
    QLineEdit *searchField() const { return m_search; }
    ChatHistoryPartnerPopUp *partnerPopUp() const { return m_partners; }
    QLineEdit *fromDateField() const { return m_fromField; }
    QLineEdit *toDateField() const { return m_toField; }
    TVXDatePickerPopoverViewController *datePickerPopover() const { return m_popover; }
    // Opens the pop-over for the from (true) or the to field.
    void pickDate(bool from);
    QSplitter *splitView() const { return m_split; }
    // The list pane's height: where the divider stands.
    int dividerPosition() const;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncSelection();
    // A day bound in its field; an invalid date: any day.
    static void showDate(QLineEdit *field, const QDate &date);
    void saveDivider();
    void restoreDivider();

    QPointer<TVXChatHistoryWindowController> m_controller;
    QLineEdit *m_search;
    ChatHistoryPartnerPopUp *m_partners;
    QLineEdit *m_fromField;
    QLineEdit *m_toField;
    QToolButton *m_fromButton;
    QToolButton *m_toButton;
    QSplitter *m_split;
    QTableView *m_list;
    ChatMessagesViewController *m_messages;
    TVXDatePickerPopoverViewController *m_popover;
};
