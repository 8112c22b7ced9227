#pragma once

#include "PlaceCall.h"
#include "TVXDragAndDrop.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXSuggestionsViewController.h"

#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QCompleter;
class QLineEdit;
class QMenu;
class TVXDialSuggestionsModel;
class TVXDelayMenuButton;
class TVXMouseOverButton;
class TVXQABDialView;

// A suggestion of the dial field: what it shows and the number it dials.
struct TVXDialSuggestion {
    QString title;
    QString value;
};

// The dial field: a text field for a number or name, the dial button (held for 0.5 s it offers the user's phones,
// so the call goes out on the chosen one) and the redial button with the recent calls. Return dials; with a
// selected suggestion whose number differs from the text, the first Return puts that number into the field and the
// second dials it. Typed text of two characters or more offers the matching numbers of the user's keys (a name
// preselects the first; Up and Down choose, Escape closes). Dialled numbers go to the recent calls. Numbers, keys, contacts and
// call-list entries dropped on it are called. While no key matches, it suggests contacts of the user's own and the
// server's address book (TVXSuggestionsViewController): Down chooses one, Return puts its number into the field.
// The quick access bar and the call window's dial window use it.
//
// Main thread only.
class TVXDialViewController : public TVXSuggestionsViewController, public PlaceCallInjectable {
    Q_OBJECT
public:
    static constexpr double PhonesMenuDelay = 0.5;

    explicit TVXDialViewController(QWidget *parent = nullptr);
    ~TVXDialViewController() override;

    QLineEdit *searchField() const { return m_searchField; }
    TVXDelayMenuButton *dialButton() const { return m_dialButton; }
    TVXMouseOverButton *redialButton() const { return m_redialButton; }
    QMenu *phonesMenu() const { return m_phonesMenu; }
    QMenu *redialMenu() const { return m_redialMenu; }
    TVXQABDialView *dialView() const { return m_dialView; }

    // The suggestion list's selection (the contacts' suggestions set it); none without.
    std::optional<TVXDialSuggestion> selectedSuggestion() const { return m_suggestion; }
    void setSelectedSuggestion(const std::optional<TVXDialSuggestion> &suggestion) { m_suggestion = suggestion; }
    std::optional<QString> suggestedPhoneNumber() const;
    // Closes the suggestion list and forgets its selection.
    void cancelSuggestions();
    // The suggestion list (its popup shows while it offers something) and its rows.
    QCompleter *suggestions() const { return m_completer; }
    TVXDialSuggestionsModel *suggestionsModel() const { return m_suggestionsModel; }

    qreal verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(qreal offset);
    bool isRedialButtonHidden() const;
    void setRedialButtonHidden(bool hidden);
    int redialButtonTrailingConstant() const { return m_redialTrailing; }

    void returnPressed();
    // Dials the field's number on phoneID (the server's choice when none); an empty field beeps when a button
    // asked.
    void dial(const std::optional<QString> &phoneID = std::nullopt, bool fromButton = false);
    // Rebuilds the phones menu from the user's phones (before every opening).
    void menuNeedsUpdate();
    void openRedialMenu();

    // The application's parts come from the program's context: the recent calls (RecentCallsProtocol: a dialled
    // number and its name, the redial menu), the user's phones (the connection manager's, or UserPhones), the beep
    // (DesktopEffects).

protected:
    void resizeEvent(QResizeEvent *event) override;
    void suggestionSelectionDidChange() override;
    bool shouldOfferSuggestions() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls();
    void textEdited(const QString &text);
    // Puts a chosen suggestion's number into the field and closes the list, keeping the choice for the dial.
    void applySuggestion(const TVXDialSuggestion &suggestion);

    TVXQABDialView *m_dialView;
    QLineEdit *m_searchField;
    TVXDelayMenuButton *m_dialButton;
    TVXMouseOverButton *m_redialButton;
    QMenu *m_phonesMenu;
    QMenu *m_redialMenu;
    QCompleter *m_completer;
    TVXDialSuggestionsModel *m_suggestionsModel;
    std::optional<TVXDialSuggestion> m_suggestion;
    bool m_applyingSuggestion = false;
    qreal m_verticalOffset = 0;
    int m_redialTrailing = 8;
};

// The dial field's drop target: a function key, a contact, a call-list entry or plain text dropped on it is
// called; the highlight reads "Call" and the name while a drag that it takes is over it.
class TVXQABDialView : public QWidget, public TVXDraggingDelegate, public PlaceCallInjectable {
    Q_OBJECT
public:
    explicit TVXQABDialView(QWidget *parent = nullptr);
    TVXHighlightView *highlightView() const { return m_highlightView; }
    TVXDropTarget *dropTarget() const { return m_dropTarget; }
    QSize sizeHint() const override { return {400, 37}; }

    Qt::DropAction draggingEntered(const QMimeData *data, Qt::DropActions possibleActions) override;
    bool performDragOperation(const QMimeData *data) override;

private:
    TVXHighlightView *m_highlightView;
    TVXDropTarget *m_dropTarget;
};

// The bar's dial part: the dial field, 67 points high, at most 340 wide, at least 200.
class TVXQABDialViewController : public TVXQABSubviewViewContoller {
    Q_OBJECT
public:
    explicit TVXQABDialViewController(QObject *parent = nullptr);
    qreal minWidth() const override { return 200; }
    TVXDialViewController *dialViewController();

protected:
    QWidget *loadView() override;

private:
    QPointer<TVXDialViewController> m_dialViewController;
};
