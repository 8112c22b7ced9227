/*
 * Turns the text typed into a line edit into a list of matching contacts and writes the chosen
 * title back as a completion. Each search takes a new generation number and starts two delayed
 * chains, one to the local address book and one to the server. A chain converts its contacts to
 * items, adds them to m_shown as a sorted batch and reports its end. Replies are checked against
 * the generation and the field's text, as both can change meanwhile. The field's keys reach the
 * pop-up through the event filter, and its selection returns through the window controller's
 * action.
 */
#include "TVXSuggestionsViewController.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ContactsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXContactSearch.h"
#include "TVXNumberNormaliser.h"
#include "TVXRESTAPI.h"
#include "TVXSuggestionsAccessibility.h"
#include "TVXSuggestionsWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {

// Null without a connection manager; the callers then keep the numbers as they are written in the
// contact.
std::shared_ptr<const TVXNumberNormaliser> normaliser()
{
    ConnectionManager *manager = ClientContext::program().connectionManager();
    return manager ? manager->numberNormaliser() : nullptr;
}

// The part with the first match of the expression in bold.
void appendPart(TVXSuggestionTitle *title, const QString &part, const QRegularExpression &expression)
{
    // The match position is relative to the part, while the bold run counts from the start of the
    // whole title. For "sm" in "Jo Smith (Smile)" the name gives (3, 2); the organisation starts
    // at 10 and gives (10, 2).
    const int offset = int(title->text.size());
    title->text += part;
    // Group 1 is the outer pair of brackets from titleExpression, so it holds the whole match even
    // if the typed text brings groups of its own. Typed text such as "a*" can match nothing at
    // all, hence the test for a length above 0.
    const QRegularExpressionMatch match = expression.match(part);
    if (match.hasMatch() && match.capturedLength(1) > 0)
        title->bold.append({offset + int(match.capturedStart(1)), int(match.capturedLength(1))});
}

} // namespace

TVXSuggestionsViewController::TVXSuggestionsViewController(QWidget *parent) : QWidget(parent)
{
}

TVXSuggestionsViewController::~TVXSuggestionsViewController() = default;

TVXContactSearch *TVXSuggestionsViewController::contactSearch()
{
    return ClientContext::program().service<TVXContactSearch>();
}

// From this call on the given sources are used even if they are null: a null source yields no
// suggestions and does not fall back to the program's own service.
void TVXSuggestionsViewController::setSources(TVXContactSearch *search, TVXRESTAPI *api)
{
    m_search = search;
    m_api = api;
    m_sourcesSet = true;
}

void TVXSuggestionsViewController::setSuggestionsTextField(QLineEdit *field)
{
    if (m_field)
        m_field->removeEventFilter(this);
    m_field = field;
    if (!field)
        return;
    field->installEventFilter(this);
    TVXSuggestionsAccessibility::makeSuggestible(field);
    // textEdited reports the user's changes only, not setText, so a completion written by
    // updateFieldEditor does not start a search of its own.
    connect(field, &QLineEdit::textEdited, this, [this] {
        // The change came from Delete or Backspace. Searching again would offer the completion the
        // user is just removing, so the list closes and the flag is used up.
        if (m_skipNextSuggestion) {
            m_selected.reset();
            suggestionsWindowController()->cancelSuggestions();
            m_skipNextSuggestion = false;
            return;
        }
        updateSuggestionsFromControl();
    });
}

// Made at first need; the action set here is the way a selection in the pop-up gets back to the
// field.
TVXSuggestionsWindowController *TVXSuggestionsViewController::suggestionsWindowController()
{
    if (!m_window) {
        m_window = new TVXSuggestionsWindowController(this);
        m_window->setAction([this](TVXSuggestionsMenuViewController *menu) { updateWithSelectedSuggestion(menu); });
    }
    return m_window;
}

void TVXSuggestionsViewController::cancelSuggestions()
{
    m_selected.reset();
    if (m_window)
        m_window->cancelSuggestions();
}

void TVXSuggestionsViewController::updateSuggestionsFromControl()
{
    QLineEdit *field = m_field;
    if (!field)
        return;
    // With a completion selected, the typed part ends where the selection starts; otherwise it
    // ends at the cursor. For "Anna Berg" with "a Berg" selected, the location is 3 and the typed
    // part "Ann".
    const int location = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    if (location == 0) {
        cancelSuggestions();
        return;
    }
    const QString typed = field->text().left(location);
    // The sources get the trimmed text, but typed keeps its blanks, as it is later compared with
    // the field's text as it stands.
    const QString search = typed.trimmed();
    if (search.isEmpty()) {
        cancelSuggestions();
        return;
    }
    // The new number makes replies to earlier searches stale. m_shown starts empty, yet the pop-up
    // keeps its old rows until the first batch or the end of the search, so it does not flicker at
    // each key.
    const quint64 generation = ++m_generation;
    m_shown.clear();
    m_runningChains = 2;
    QPointer<TVXSuggestionsViewController> self(this);
    // True while this is still the latest search and the field holds exactly the text it was made
    // for. Choosing a row writes its title into the field, so a reply that comes after that no
    // longer changes the list under the user's selection.
    const auto stillTyped = [self, typed, generation] {
        return self && self->m_generation == generation && self->m_field && self->m_field->text() == typed;
    };
    const auto chainEnded = [self, typed, generation] {
        if (self)
            self->chainEnded(typed, generation);
    };

    // The user's own address book.
    QTimer::singleShot(
        ContactsConstants::SearchPauseMs, this, [self, stillTyped, chainEnded, typed, search, generation, site = TVX_LOG_SITE] {
            // stillTyped is asked again after the pause, so during fast typing only the last text
            // reaches the address book. The fallback service is looked up only if setSources was
            // never called.
            TVXContactSearch *contacts = !stillTyped() ? nullptr : self->m_sourcesSet ? self->m_search.data() : contactSearch();
            if (!contacts) {
                // Each way out of a chain has to report its end, here and through finally below.
                // If one did not, the count would stay above 0 and a search without results would
                // leave the old rows on screen.
                chainEnded();
                return;
            }
            // The limit applies in the address book's order, before any sorting here: if more
            // contacts match, the first ones in the store are kept, not the first by title.
            contacts->contactsForText(search, ContactsConstants::MaxLocalSuggestions)
                .then([self, stillTyped, typed, search, generation](const QList<VCardContact> &found) {
                    if (!stillTyped())
                        return;
                    self->addBatch(self->suggestionsFromContacts(found.mid(0, ContactsConstants::MaxLocalSuggestions), search),
                                   typed, search, generation);
                })
                .catchError([site](const Error &error) { site.logError("Error getting contacts: {}", error.description()); })
                .finally(chainEnded);
        });
    // The server's address book.
    QTimer::singleShot(
        ContactsConstants::SearchPauseMs, this, [self, stillTyped, chainEnded, typed, search, generation, site = TVX_LOG_SITE] {
            TVXRESTAPI *api = !stillTyped()        ? nullptr
                              : self->m_sourcesSet ? self->m_api.data()
                                                   : ClientContext::program().service<TVXRESTAPI>();
            if (!api) {
                chainEnded();
                return;
            }
            api->getContacts(std::nullopt, search, 0)
                .then([self, stillTyped, typed, search, generation](const ContactList::Ptr &page) {
                    if (!stillTyped() || !page || page->contacts().empty())
                        return;
                    self->addBatch(suggestionsFromContactList(*page, search), typed, search, generation);
                })
                .catchError([site](const Error &error) { site.logError("Error getting contacts: {}", error.description()); })
                .finally(chainEnded);
        });
}

// An empty batch keeps the list shown so far only while the other source may still answer: a search that has ended
// without a suggestion for the text still in the field closes the pop-up and drops its rows and selection.
void TVXSuggestionsViewController::chainEnded(const QString &typed, quint64 generation)
{
    // The generation is compared before the count goes down, so the end of an older chain cannot
    // use up one of the current search. The first end takes 2 to 1 and returns; the second reaches
    // 0 and closes the pop-up, provided no batch has arrived and the text is unchanged.
    if (generation != m_generation || --m_runningChains > 0 || !m_shown.isEmpty() || !m_field || m_field->text() != typed)
        return;
    TVX_LOG_DEBUG("No contacts suggested.");
    if (m_window) {
        m_window->setSuggestions({});
        m_window->menu()->setRepresentedObject({});
        m_window->cancelSuggestions();
    }
    // Cleared before the notification, so that whoever handles it finds no selection.
    if (m_selected) {
        m_selected.reset();
        suggestionSelectionDidChange();
    }
}

void TVXSuggestionsViewController::addBatch(QList<TVXSuggestionItem> batch, const QString &typed, const QString &search,
                                            quint64 generation)
{
    if (batch.isEmpty() || generation != m_generation || !m_field || m_field->text() != typed || !shouldOfferSuggestions())
        return;
    // Only the new batch is sorted, then appended. Rows already on screen keep their places, and
    // the source that answers first stays on top.
    m_shown += sortSuggestionsArray(std::move(batch), search);
    TVXSuggestionsWindowController *window = suggestionsWindowController();
    window->setSuggestions(m_shown);
    QStringList shown;
    for (const TVXSuggestionItem &item : m_shown)
        shown.append(item.title() + QStringLiteral(" <") + item.value() + QLatin1Char('>'));
    TVX_LOG_DEBUG("Suggested contacts: {}.", shown.join(QStringLiteral(" | ")));
    // The second batch of a search finds the pop-up open and only replaces its rows.
    if (!window->isShown())
        window->beginForTextField(m_field);
}

QList<TVXSuggestionItem> TVXSuggestionsViewController::suggestionsFromContacts(const QList<VCardContact> &contacts,
                                                                               const QString &searchText)
{
    QList<TVXSuggestionItem> suggestions;
    const auto numbers = normaliser();
    TVXContactSearch *search = m_sourcesSet ? m_search.data() : contactSearch();
    const QRegularExpression expression = titleExpression(searchText);
    QList<QPair<quint64, QString>> portraits; // a suggestion's id and its contact's identifier
    for (const VCardContact &contact : contacts) {
        TVXSuggestionItem suggestion;
        // Counted on across searches, so a portrait that arrives late from an older search matches
        // no row of the current one.
        suggestion.id = ++m_lastSuggestionID;
        suggestion.attributedTitle = titleForName(contact.contact.personName(), contact.contact.organizationName, expression);
        for (int i = 0; i < contact.contact.phoneNumbers.size(); ++i) {
            QString number = contact.contact.phoneNumbers.at(i);
            if (number.isEmpty())
                continue;
            if (numbers) {
                // An empty result means the number gives no dial string, and it is left out. A
                // contact that loses all its numbers this way is not suggested.
                number = numbers->dialStringForPhoneNumber(number, TVXPhoneNumberSourceExternalText);
                if (number.isEmpty())
                    continue;
            }
            // Labels are looked up by the number's original index, so skipped numbers do not shift
            // them; a missing label reads as empty and gets the general phone icon.
            suggestion.phoneNumbers.append(
                TVXSuggestionItem::phoneNumber(suggestion.title(), number, iconForLabel(contact.contact.phoneLabels.value(i))));
        }
        if (suggestion.phoneNumbers.isEmpty())
            continue;
        suggestions.append(suggestion);
        portraits.append({suggestion.id, contact.contact.identifier});
    }
    // The portraits arrive after the rows are shown, those of the search at once, each to its own row.
    if (search && !portraits.isEmpty()) {
        QStringList identifiers;
        for (const auto &portrait : std::as_const(portraits))
            identifiers.append(portrait.second);
        QPointer<TVXSuggestionsViewController> self(this);
        // The rows are not in m_shown yet when this is asked. The continuation runs later on the
        // main queue, after the caller has added the batch, and finds them there.
        search->imagesForContactIdentifiers(identifiers)
            .then([self, portraits, site = TVX_LOG_SITE](const TVXContactSearch::ContactImages &found) {
                for (const Error &error : found.errors)
                    site.logError("Error getting image for contact: {}", error.description());
                if (!self)
                    return;
                const TVXAvatarImageValueTransformer transformer;
                bool changed = false;
                for (const auto &[id, identifier] : portraits) {
                    const QImage image = found.images.value(identifier);
                    // Null for a contact without a picture and for one whose picture could not be
                    // read; the row then keeps the image it has.
                    if (image.isNull())
                        continue;
                    for (TVXSuggestionItem &shown : self->m_shown)
                        if (shown.id == id) {
                            shown.image = transformer.transformedValue(image);
                            changed = true;
                            break;
                        }
                }
                // Passed on once for the whole set, so the pop-up is not rebuilt for each
                // portrait.
                if (changed && self->m_window)
                    self->m_window->setSuggestions(self->m_shown);
            });
    }
    return suggestions;
}

QList<TVXSuggestionItem> TVXSuggestionsViewController::suggestionsFromContactList(const ContactList &page,
                                                                                  const QString &searchText)
{
    QList<TVXSuggestionItem> suggestions;
    const auto numbers = normaliser();
    const Block *schema = page.phoneNumbersBlockSchema().get();
    const QRegularExpression expression = titleExpression(searchText);
    for (const auto &row : page.contacts()) {
        if (!row)
            continue;
        const QStringList &values = row->summaryValues();
        TVXSuggestionItem suggestion;
        // Trimmed, so that a row without one of the two names gets no stray blank (a company alone: no " (Acme)").
        suggestion.attributedTitle =
            titleForName((values.value(1) + QLatin1Char(' ') + values.value(0)).trimmed(), values.value(2), expression);
        // The internal number goes in first and without normalising, so it becomes the item's
        // value() whenever there is one.
        const QString internalKey = QString::fromLatin1(ContactsConstants::InternalNumberKey);
        const QString internal = row->additionalValues().value(internalKey);
        if (!internal.isEmpty())
            suggestion.phoneNumbers.append(
                TVXSuggestionItem::phoneNumber(suggestion.title(), internal, QStringLiteral("phone_icon_intern")));
        for (int i = 0; i < row->phoneNumberValues().size(); ++i) {
            QString number = row->phoneNumberValues().at(i);
            if (number.isEmpty())
                continue;
            if (numbers) {
                number = numbers->dialStringForPhoneNumber(number, TVXPhoneNumberSourceContact);
                if (number.isEmpty())
                    continue;
            }
            QString key;
            // Number i belongs to attribute i of the schema. Without a schema, or with more
            // numbers than attributes, the key stays empty and the general phone icon is used.
            if (schema && i < int(schema->attributes().size()) && schema->attributes()[std::size_t(i)])
                key = schema->attributes()[std::size_t(i)]->displayKey().rawValue();
            QString icon = QStringLiteral("phone_icon_phone");
            if (key == QLatin1String("MOBILE_PHONE_NUMBER"))
                icon = QStringLiteral("phone_icon_mobile");
            else if (key == QLatin1String("PRIVATE_PHONE_NUMBER"))
                icon = QStringLiteral("phone_icon_home");
            else if (key == QLatin1String("FAX_NUMBER"))
                icon = QStringLiteral("phone_icon_fax");
            else if (key == QLatin1String("OFFICE_PHONE_NUMBER"))
                icon = QStringLiteral("phone_icon_business");
            suggestion.phoneNumbers.append(TVXSuggestionItem::phoneNumber(suggestion.title(), number, icon));
        }
        if (!suggestion.phoneNumbers.isEmpty())
            suggestions.append(suggestion);
    }
    return suggestions;
}

// Expects the label in lower case, as the comparison is exact; an unknown or empty label gets the
// general phone icon.
QString TVXSuggestionsViewController::iconForLabel(const QString &vcardType)
{
    if (vcardType == QLatin1String("cell"))
        return QStringLiteral("phone_icon_mobile");
    if (vcardType == QLatin1String("home"))
        return QStringLiteral("phone_icon_home");
    if (vcardType == QLatin1String("fax"))
        return QStringLiteral("phone_icon_fax");
    if (vcardType == QLatin1String("work"))
        return QStringLiteral("phone_icon_business");
    if (vcardType == QLatin1String("main"))
        return QStringLiteral("phone_icon_intern");
    return QStringLiteral("phone_icon_phone");
}

QRegularExpression TVXSuggestionsViewController::titleExpression(const QString &searchText)
{
    // The typed text goes into the pattern as it is: text that is no valid pattern gives plain titles.
    // Word starts of every script: "öz" is bold in "Özil", "ül" is nothing in "Müller".
    QRegularExpression expression(QStringLiteral("\\b(%1)").arg(searchText),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Compiled once here; the titles of a search share it.
    expression.optimize();
    return expression;
}

TVXSuggestionTitle TVXSuggestionsViewController::titleForName(const QString &name, const QString &organization,
                                                              const QString &searchText)
{
    return titleForName(name, organization, titleExpression(searchText));
}

TVXSuggestionTitle TVXSuggestionsViewController::titleForName(const QString &name, const QString &organization,
                                                              const QRegularExpression &expression)
{
    TVXSuggestionTitle title;
    // A lone "(" in the field, for example, makes a pattern that does not compile. Such an
    // expression cannot be matched, so the name is returned without bold runs.
    if (!expression.isValid()) {
        title.text = name;
        return title;
    }
    if (!name.isEmpty() && !organization.isEmpty()) {
        appendPart(&title, name, expression);
        title.text += QStringLiteral(" (");
        appendPart(&title, organization, expression);
        title.text += QLatin1Char(')');
    } else {
        appendPart(&title, name.isEmpty() ? organization : name, expression);
    }
    return title;
}

QList<TVXSuggestionItem> TVXSuggestionsViewController::sortSuggestionsArray(QList<TVXSuggestionItem> suggestions,
                                                                            const QString &searchText)
{
    // Sorts by title first, then moves the titles that begin with the search text to the front.
    // Both steps are stable, so each group stays alphabetical: for "sm", "Smith Al", "Jo Smith"
    // and "Adam Smart" become "Smith Al", "Adam Smart", "Jo Smith". The comparison by title is by
    // code units, so capitals come before small letters.
    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const TVXSuggestionItem &a, const TVXSuggestionItem &b) { return a.title() < b.title(); });
    // Folded like the address book's own search, so "mul" also counts as the beginning of
    // "Müller".
    const QString prefix = TVXContactSearch::folded(searchText);
    std::stable_partition(suggestions.begin(), suggestions.end(), [&](const TVXSuggestionItem &item) {
        return TVXContactSearch::folded(item.title()).startsWith(prefix);
    });
    return suggestions;
}

void TVXSuggestionsViewController::updateWithSelectedSuggestion(TVXSuggestionsMenuViewController *menu)
{
    m_selected = menu->selectedSuggestion();
    if (m_selected && m_field)
        updateFieldEditor(m_selected->title());
    suggestionSelectionDidChange();
}

// The typed part stays, the completion after it is selected; not a typed change (no search).
void TVXSuggestionsViewController::updateFieldEditor(const QString &text)
{
    // Read before setText, which drops the selection. As the selection starts at the end of the
    // typed part, moving through several rows keeps giving the same location.
    const int location = m_field->hasSelectedText() ? m_field->selectionStart() : m_field->cursorPosition();
    m_field->setText(text);
    const int start = std::min<int>(location, int(text.size()));
    // Selects backwards, so the cursor ends up behind the typed part: with location 3 and "Anna
    // Berg" (9 characters) this is setSelection(9, -6). A title shorter than the typed part gives
    // length 0, which selects nothing.
    m_field->setSelection(int(text.size()), start - int(text.size()));
}

bool TVXSuggestionsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut) {
        QWidget *active = QApplication::activeWindow();
        // Focus that moves into the pop-up or its submenu must not close them, or a click on a row
        // would be lost.
        if (m_window && active != m_window->window() && active != m_window->menu()->submenu())
            m_window->cancelSuggestions();
    } else if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        TVXSuggestionsWindowController *window = suggestionsWindowController();
        switch (key) {
        case Qt::Key_Up:
            window->moveUp();
            // Returning true keeps the key from the line edit, which would otherwise handle it as
            // well.
            return true;
        case Qt::Key_Down:
            window->moveDown();
            return true;
        case Qt::Key_Right:
            // Right is taken only for a contact with a submenu; in all other cases it moves the
            // text cursor as usual.
            if (m_selected && m_selected->hasSubitems()) {
                window->moveRight();
                return true;
            }
            break;
        case Qt::Key_Left:
            // Left is also taken on a phone number, since such an item is one of the submenu's
            // rows.
            if (m_selected && (m_selected->hasSubitems() || m_selected->isPhoneNumber)) {
                window->moveLeft();
                return true;
            }
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Set before the line edit sees the key, so that the textEdited it then emits is
            // recognised as a deletion.
            m_skipNextSuggestion = true;
            break;
        case Qt::Key_Escape:
            // Escape works as a switch: it closes an open list, and with none open it searches
            // again for the text in the field.
            if (window->isShown())
                window->cancelSuggestions();
            else
                updateSuggestionsFromControl();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
