/*
 * Takes a number from typing, a suggestion or a drop and hands it to placeCall(). Typing runs
 * through textEdited(), which searches the user's keys and shows their popup, or leaves the field
 * to the base class's contact suggestions when no key matches. Both lists put their choice into
 * m_suggestion; returnPressed() copies that number into the field before it dials, and dial()
 * passes the suggestion's title to the recent calls. Hiding the keys' popup clears m_suggestion,
 * so the order of storing, hiding and dialling matters. Drops bypass the field and call from the
 * drop view.
 */
#include "TVXDialViewController.h"

#include "ClientContext.h"
#include "ShellServices.h"

#include "ConnectionManager.h"
#include "ContactSummaryValues.h"
#include "Log.h"
#include "PlaceCall.h"
#include "PropertyList.h"
#include "RecordValues.h"
#include "ServiceRegistry.h"
#include "TVXDialSuggestionsModel.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyView.h"
#include "TVXHighlightView.h"
#include "TVXMouseOverButton.h"
#include "TVXScreenPlaceLog.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The desktop's beep, as the program's context offers it (the system's where none is set).
void beep()
{
    const auto *desktop = ClientContext::program().service<DesktopEffects>();
    if (desktop && desktop->beep)
        desktop->beep();
    else
        QApplication::beep();
}

QStringList userPhones()
{
    // Phones offered by the program's context win over the connection manager's; with neither
    // there is an empty list, and the phones menu then has no items.
    if (const auto *phones = ClientContext::program().service<UserPhones>(); phones && phones->phones)
        return phones->phones();
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    return manager ? manager->phones() : QStringList();
}

const QString PlainText = QStringLiteral("text/plain");
constexpr int FieldHeight = 26;
constexpr int ButtonSize = 24;
constexpr int RedialWidth = 20;
constexpr int MaximumSearchLength = 256;
constexpr int MaximumSuggestionsWidth = 420;

} // namespace

TVXDialViewController::TVXDialViewController(QWidget *parent) : TVXSuggestionsViewController(parent)
{
    setObjectName(QStringLiteral("TVXDialViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dialView = new TVXQABDialView(this);
    layout->addWidget(m_dialView);
    m_searchField = new QLineEdit(m_dialView);
    m_searchField->setPlaceholderText(tr("Name or number"));
    m_searchField->setClearButtonEnabled(true);
    // Room for a name to search; a pasted wall of text stops here, and dial() refuses what is too long to dial.
    m_searchField->setMaxLength(MaximumSearchLength);
    connect(m_searchField, &QLineEdit::returnPressed, this, &TVXDialViewController::returnPressed);
    // The model must exist before the completer that takes it; the popup's rows come from it
    // through the completer's completion model.
    m_suggestionsModel = new TVXDialSuggestionsModel(this);
    m_completer = new QCompleter(m_suggestionsModel, this);
    // The list offers what the model found; the field drives it (not as its completer, so Return stays the field's).
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(8);
    m_completer->setWidget(m_searchField);
    // eventFilter() learns from the popup's Hide event that the list was closed.
    m_completer->popup()->installEventFilter(this);
    new TVXScreenPlaceLog(m_searchField, [field = m_searchField] {
        return QStringLiteral("Dial field of \"%1\"").arg(field->window()->windowTitle());
    });
    // Moving through the list updates m_suggestion at once, so Return takes the highlighted row.
    // The connection belongs to the popup's present selection model; another popup would bring its
    // own and need connecting again. An index that becomes invalid while applySuggestion() runs
    // must not clear the choice being applied.
    connect(m_completer->popup()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    m_suggestion = TVXDialSuggestion{current.data(TVXDialSuggestionsModel::TitleRole).toString(),
                                                     current.data(TVXDialSuggestionsModel::ValueRole).toString()};
                else if (!m_applyingSuggestion)
                    m_suggestion.reset();
            });
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this](const QModelIndex &index) {
        applySuggestion({index.data(TVXDialSuggestionsModel::TitleRole).toString(),
                         index.data(TVXDialSuggestionsModel::ValueRole).toString()});
    });
    // textEdited is emitted for the user's edits, not for setText(), so the number that
    // applySuggestion() writes into the field starts no new search.
    connect(m_searchField, &QLineEdit::textEdited, this, &TVXDialViewController::textEdited);
    setSuggestionsTextField(m_searchField);
    m_dialButton = new TVXDelayMenuButton(m_dialView);
    m_dialButton->setDefaultImage(QPixmap::fromImage(functionKeyImage(QStringLiteral("icon_dial"))));
    m_dialButton->setToolTip(tr("Dial"));
    m_dialButton->setFixedSize(ButtonSize, ButtonSize);
    m_phonesMenu = new QMenu(this);
    m_dialButton->setButtonMenu(m_phonesMenu);
    m_dialButton->setMenuDelay(PhonesMenuDelay);
    // The user's phones can change while the window is open, so the menu is rebuilt at each
    // opening instead of once here.
    connect(m_phonesMenu, &QMenu::aboutToShow, this, &TVXDialViewController::menuNeedsUpdate);
    // No phone is named, and the call counts as asked for by a button, so an empty field beeps.
    connect(m_dialButton, &QPushButton::clicked, this, [this] { dial(std::nullopt, true); });
    m_redialButton = new TVXMouseOverButton(m_dialView);
    m_redialButton->setDefaultImage(QPixmap::fromImage(functionKeyImage(QStringLiteral("icon_redial"))));
    m_redialButton->setToolTip(tr("Recent Calls"));
    m_redialButton->setFixedSize(RedialWidth, RedialWidth);
    m_redialMenu = new QMenu(this);
    // The menu opens as the button goes down.
    connect(m_redialButton, &QPushButton::pressed, this, &TVXDialViewController::openRedialMenu);
    // Filled at each opening, so the entries are current; without a recent-calls service the menu
    // is left as it is.
    connect(m_redialMenu, &QMenu::aboutToShow, this, [this] {
        if (auto *recentCalls = ClientContext::program().service<RecentCallsProtocol>())
            recentCalls->fillRecentCallsMenu(m_redialMenu);
    });
    // The highlight was made in the constructor of TVXQABDialView, before the field and the
    // buttons, so it would lie beneath them. Raised, it covers them while something is dragged
    // over.
    m_dialView->highlightView()->raise();
}

TVXDialViewController::~TVXDialViewController() = default;

void TVXDialViewController::cancelSuggestions()
{
    // Closes both lists: the popup with the keys' numbers here, the contacts' pop-up in the base
    // class. textEdited() calls the base version directly, because this one would also hide the
    // popup that it is about to show.
    m_suggestion.reset();
    m_completer->popup()->hide();
    TVXSuggestionsViewController::cancelSuggestions();
}

// A contact or one of its numbers chosen in the contacts' pop-up: its number is what Return takes.
void TVXDialViewController::suggestionSelectionDidChange()
{
    if (const auto &chosen = selectedContactSuggestion())
        m_suggestion = TVXDialSuggestion{chosen->title(), chosen->value()};
    else
        m_suggestion.reset();
}

// The keys' own list comes first: contacts show while no key matches.
bool TVXDialViewController::shouldOfferSuggestions() const
{
    // Relies on textEdited() having updated the model for the current text; the row count is the
    // only thing that decides between the two lists.
    return m_suggestionsModel->rowCount() == 0;
}

void TVXDialViewController::textEdited(const QString &text)
{
    // An earlier choice no longer fits the edited text. If it stayed, then after choosing "4930"
    // and typing a further "1", Return would find "4930" different from "49301" and put the old
    // number back.
    m_suggestion.reset();
    m_suggestionsModel->setSearchText(text);
    if (m_suggestionsModel->rowCount() == 0) {
        m_completer->popup()->hide();
        return;
    }
    TVX_LOG_DEBUG("The dial field offers {} numbers.", m_suggestionsModel->rowCount());
    // The keys' list replaces the contacts' pop-up.
    TVXSuggestionsViewController::cancelSuggestions();
    // As wide as the longest name and number (within bounds), so the numbers read in full.
    QAbstractItemView *list = m_completer->popup();
    // Column width, both frame edges and the scroll bar together make the width at which no number
    // is cut off.
    const int content = list->sizeHintForColumn(0) + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    // The popup opens below this rectangle, given in the field's coordinates. With a field 250
    // wide, a content of 600 gives 420 and one of 100 gives 250; with a field 500 wide both bounds
    // are 500. The inner std::max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow.
    m_completer->complete(
        QRect(0, 0, std::clamp(content, m_searchField->width(), std::max(m_searchField->width(), MaximumSuggestionsWidth)),
              m_searchField->height()));
    // A name means one of its numbers: the first is chosen. Digits may be the whole number: nothing is.
    const QString typed = text.trimmed();
    const bool numeric = std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('+'); });
    // Set after complete(), so this has the last word on the selection. The index must come from
    // the completion model, which the popup shows, not from m_suggestionsModel. A valid index also
    // fills m_suggestion through the currentChanged connection.
    m_completer->popup()->setCurrentIndex(numeric ? QModelIndex() : m_completer->completionModel()->index(0, 0));
}

void TVXDialViewController::applySuggestion(const TVXDialSuggestion &suggestion)
{
    // Must be set before the popup is hidden: its Hide event would otherwise reset m_suggestion.
    // That matters all the more as returnPressed() passes *m_suggestion by reference, and the last
    // line here still copies from it.
    m_applyingSuggestion = true;
    m_searchField->setText(suggestion.value);
    // With the whole number selected, the next typed character replaces it.
    m_searchField->selectAll();
    m_completer->popup()->hide();
    suggestionsWindowController()->cancelSuggestions();
    m_applyingSuggestion = false;
    // Kept after the lists are closed, so that the next Return finds suggestion and text equal and
    // dials, and dial() can still give the recent calls the title.
    m_suggestion = suggestion;
}

bool TVXDialViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The list closed without a choice (Escape, a click elsewhere): its selection no longer counts.
    if (watched == m_completer->popup() && event->type() == QEvent::Hide && !m_applyingSuggestion)
        m_suggestion.reset();
    return TVXSuggestionsViewController::eventFilter(watched, event);
}

std::optional<QString> TVXDialViewController::suggestedPhoneNumber() const
{
    return m_suggestion ? std::optional<QString>(m_suggestion->value) : std::nullopt;
}

void TVXDialViewController::setVerticalOffset(qreal offset)
{
    // Shifts the field and both buttons together; layoutControls() cuts the offset to whole
    // pixels.
    m_verticalOffset = offset;
    layoutControls();
}

bool TVXDialViewController::isRedialButtonHidden() const
{
    // Hidden is not stored separately: a negative trailing distance means it.
    return m_redialTrailing < 0;
}

void TVXDialViewController::setRedialButtonHidden(bool hidden)
{
    // The negative width moves the button just past the right edge: with a view 300 wide its x
    // becomes 300 + 20 - 20 = 300. Shown, with 8, it is 300 - 8 - 20 = 272.
    m_redialTrailing = hidden ? -m_redialButton->width() : 8;
    layoutControls();
}

void TVXDialViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The controls inside m_dialView have no layout of their own, so they must be placed again at
    // each change of size.
    layoutControls();
}

void TVXDialViewController::layoutControls()
{
    // Places the controls from right to left. In a view 300 wide with the redial button shown,
    // that button is at 272, the dial button at 272 - 4 - 24 = 244 and the field is 244 - 4 - 8 =
    // 232 wide.
    const int w = m_dialView->width();
    const int centreY = m_dialView->height() / 2 + int(m_verticalOffset);
    const int redialX = w - m_redialTrailing - RedialWidth;
    m_redialButton->move(redialX, centreY - RedialWidth / 2);
    // With the redial button hidden, redialX lies at the view's edge; the minimum keeps a margin
    // of 8, so in a view 300 wide the dial button stands at 292 - 28 = 264.
    const int dialX = std::min(redialX, w - 8) - 4 - ButtonSize;
    m_dialButton->move(dialX, centreY - ButtonSize / 2);
    // The field never gets narrower than 40, even where the space left of the dial button is
    // smaller.
    m_searchField->setGeometry(8, centreY - FieldHeight / 2, std::max(40, dialX - 4 - 8), FieldHeight);
}

void TVXDialViewController::returnPressed()
{
    const auto suggested = suggestedPhoneNumber();
    // Typing "An" and taking the row with "4930" differs from the text, so this Return only fills
    // the field. On the next one both are "4930" and the call goes out.
    if (suggested && *suggested != m_searchField->text()) {
        applySuggestion(*m_suggestion);
        return;
    }
    // Dial before closing the lists: hiding the popup resets m_suggestion, and dial() takes the
    // name for the recent calls from it.
    dial();
    m_completer->popup()->hide();
    suggestionsWindowController()->cancelSuggestions();
}

void TVXDialViewController::dial(const std::optional<QString> &phoneID, bool fromButton)
{
    const QString number = m_searchField->text().trimmed();
    if (number.isEmpty()) {
        // Return in an empty field stays silent; a button or a phone chosen from the menu beeps.
        if (fromButton)
            beep();
        return;
    }
    // A text that is refused stays in the field: no call is placed and no recent entry is made.
    if (!TVXAcceptsDialString(number))
        return;
    placeCall()->PlaceCall(number, TVXPhoneNumberSourceDialField, phoneID);
    // A number typed without a suggestion is recorded with an empty name.
    if (auto *recentCalls = ClientContext::program().service<RecentCallsProtocol>())
        recentCalls->addRecentCallEntryWithNumber(number, m_suggestion ? m_suggestion->title : QString());
}

void TVXDialViewController::menuNeedsUpdate()
{
    // clear() deletes the menu's old actions and with them their connections, so phones do not
    // pile up. Each new action captures its own copy of the phone's ID.
    m_phonesMenu->clear();
    for (const QString &phone : userPhones()) {
        QAction *item = m_phonesMenu->addAction(phone);
        connect(item, &QAction::triggered, this, [this, phone] { dial(phone, true); });
    }
}

void TVXDialViewController::openRedialMenu()
{
    // Showing the menu emits aboutToShow, which fills it first.
    tvx_openMenu(m_redialButton, m_redialMenu);
}

TVXQABDialView::TVXQABDialView(QWidget *parent) : QWidget(parent), m_highlightView(new TVXHighlightView(this))
{
    m_highlightView->setFontSize(13);
    m_highlightView->setCornerRadius(4);
    m_highlightView->hide();
    constrainAllSidesToView(m_highlightView, this);
    // The view is both the widget that takes the drop and the delegate that answers for it.
    m_dropTarget = new TVXDropTarget(this, {PlainText}, this, m_highlightView);
}

Qt::DropAction TVXQABDialView::draggingEntered(const QMimeData *data, Qt::DropActions)
{
    const QString keyType = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    const QString contactType = QString::fromLatin1(TVXContactSummaryPasteboardType);
    const QString entryType = QString::fromLatin1(TVXCallListEntryPasteboardType);
    // A drag can carry several formats at once. The branches below take the first that fits in the
    // order key, contact, call-list entry, text; with none of them the drag is refused.
    if (!data || !(data->hasFormat(keyType) || data->hasFormat(contactType) || data->hasFormat(entryType) || data->hasText()))
        return Qt::IgnoreAction;
    QString name;
    if (data->hasFormat(keyType)) {
        const YXIFunctionKeyRef key =
            TVXFunctionKeyController::shared()
                ? TVXFunctionKeyController::shared()->functionKeyWithID(QString::fromUtf8(data->data(keyType)))
                : YXIFunctionKeyRef();
        name = key ? key->name() : QString();
    } else if (data->hasFormat(contactType)) {
        // Contact data that cannot be read refuses the drag, even if it also carries text.
        const ContactSummary::Ptr summary = ContactSummaryValues::contactSummaryFromPropertyListData(data->data(contactType));
        if (!summary)
            return Qt::IgnoreAction;
        const QStringList &values = summary->summaryValues();
        // QStringList::value() gives an empty string past the end, so a short list of values needs
        // no check.
        const auto at = [&](int i) { return values.value(i); };
        // Value 1 goes before value 0: {"Berg", "Anna"} reads "Anna Berg". If both are empty,
        // value 2 is used, and after that the dragged text.
        QStringList parts;
        for (const QString &part : {at(1), at(0)})
            if (!part.isEmpty())
                parts.append(part);
        name = !parts.isEmpty() ? parts.join(QLatin1Char(' ')) : !at(2).isEmpty() ? at(2) : data->text();
    } else if (data->hasFormat(entryType)) {
        // An entry that cannot be read, or has no description, is named by the dragged text
        // instead.
        const PropertyList::ReadResult entry = PropertyList::read(data->data(entryType));
        name = entry.value ? RecordValues::string(entry.value->toMap(), YXPCallListEntryKeyCallDescription) : QString();
        if (name.isEmpty())
            name = data->text();
    } else {
        name = data->text();
        if (name.isEmpty())
            return Qt::IgnoreAction;
    }
    m_highlightView->setTitle(tr("Call %1").arg(name));
    m_highlightView->raise();
    return Qt::CopyAction;
}

bool TVXQABDialView::performDragOperation(const QMimeData *data)
{
    const QString keyType = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    const QString entryType = QString::fromLatin1(TVXCallListEntryPasteboardType);
    // Checks for key and entry first, as draggingEntered() does, since both may also carry text. A
    // contact has no branch of its own: the text dragged with it is what gets called.
    if (data->hasFormat(keyType)) {
        // What goes to PlaceCall here is the key's ID, not a phone number; the source value marks
        // it as a drop.
        placeCall()->PlaceCall(QString::fromUtf8(data->data(keyType)), TVXPhoneNumberSourceDrop, std::nullopt);
        return true;
    }
    if (data->hasFormat(entryType)) {
        const PropertyList::ReadResult entry = PropertyList::read(data->data(entryType));
        const QVariant id = entry.value ? entry.value->toMap().value(YXPCallListEntryKeyID) : QVariant();
        // An unreadable entry or an ID that is not a string leaves nothing to call back, so the
        // drop is refused.
        if (id.userType() != QMetaType::QString)
            return false;
        placeCall()->PlaceCallbackCall(id.toString(), std::nullopt);
        return true;
    }
    if (data->hasText()) {
        placeCall()->PlaceCall(data->text(), TVXPhoneNumberSourceExternalText, std::nullopt);
        return true;
    }
    return false;
}

TVXQABDialViewController::TVXQABDialViewController(QObject *parent)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABDialViewController"), tr("Dial"), parent)
{
}

TVXDialViewController *TVXQABDialViewController::dialViewController()
{
    // loadView() creates the controller, so the view must be loaded first; before that the pointer
    // is null.
    view();
    return m_dialViewController;
}

QWidget *TVXQABDialViewController::loadView()
{
    auto *view = new QWidget;
    view->setFixedHeight(67);
    view->setMaximumWidth(340);
    // Made as a child of the view, so it is deleted with it; the QPointer member then turns null
    // instead of dangling.
    m_dialViewController = new TVXDialViewController(view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_dialViewController);
    return view;
}
