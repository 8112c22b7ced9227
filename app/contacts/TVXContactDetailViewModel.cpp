/*
 * Holds the state behind the contact view: the contact, the name parts being edited, the flat list
 * of rows and the telephone status. setContact chooses between Loading, Viewing and Editing, and
 * rebuild derives the rows from the contact and that state, so the state must be set before
 * rebuild is called. Row edits go straight into the contact's attributes, while the name and
 * company wait in members until save copies them over. Saving drops the contact and stays in
 * Loading until the server's answer brings a fresh contact, a close request or the old edits with
 * an error.
 */
#include "TVXContactDetailViewModel.h"

#include "AddressBookTexts.h"
#include "CallServices.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ContactsConstants.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TVXAddressBookPhoneNumberFormatter.h"
#include "TVXDesktopOpener.h"
#include "TVXRESTAPI.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// Numbers under these keys can be called; rebuild gives them the call button and the number
// formatting.
const QStringList PhoneKeys{QStringLiteral("PHONE_NUMBER"), QStringLiteral("PRIVATE_PHONE_NUMBER"),
                            QStringLiteral("OFFICE_PHONE_NUMBER"), QStringLiteral("MOBILE_PHONE_NUMBER")};
// These values appear in the view's header, so rebuild leaves them out of the rows.
const QStringList HeaderKeys{QStringLiteral("NAME"), QStringLiteral("SURNAME"), QStringLiteral("COMPANY")};

// Each word's first letter in upper case, the rest in lower case ("PHONE numbers" reads "Phone Numbers").
QString capitalized(const QString &text)
{
    const QLocale locale;
    QString out;
    bool wordStart = true;
    for (const QChar c : text) {
        out += wordStart ? locale.toUpper(QString(c)) : locale.toLower(QString(c));
        // Digits count as part of a word, other signs end it: "OFFICE_2ND floor" becomes
        // "Office_2nd Floor".
        wordStart = !c.isLetterOrNumber();
    }
    return out;
}

// A text equal to its key is taken as untranslated, and the block's own name is then shown
// capitalized: "SALES data" reads "Sales Data". An unnamed block gets an empty label.
QString blockLabel(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QString();
    const QString key = QStringLiteral("com.tolvanex.addressbook.block.label_") + *name;
    const QString translated = addressBookText(key);
    return translated == key ? capitalized(*name) : translated;
}

} // namespace

TVXContactDetailViewModel::TVXContactDetailViewModel(TVXRESTAPI *api, QObject *parent) : QObject(parent), m_api(api)
{
    // The connection state is one of the conditions in isEditButtonEnabled, so a change of it may
    // switch the button.
    if (ConnectionManager *manager = ClientContext::program().connectionManager())
        connect(manager, &ConnectionManager::connectionStateChanged, this, [this] { emit editButtonEnabledChanged(); });
}

TVXContactDetailViewModel::~TVXContactDetailViewModel()
{
    stopKeySearch();
}

// The API given to the constructor goes first; otherwise the program's service is looked up at
// each call. The result can be null, which save checks.
TVXRESTAPI *TVXContactDetailViewModel::api() const
{
    return m_api ? m_api.data() : ClientContext::program().service<TVXRESTAPI>();
}

// Gives null for an index out of range, a missing block or no contact, so callers may pass indices
// of rows that are gone. The pointer belongs to the contact and must not be kept.
Attribute *TVXContactDetailViewModel::attributeAt(int block, int attribute) const
{
    if (!m_contact || block < 0 || block >= int(m_contact->blocks().size()) || !m_contact->blocks()[std::size_t(block)])
        return nullptr;
    const auto &attributes = m_contact->blocks()[std::size_t(block)]->attributes();
    return attribute >= 0 && attribute < int(attributes.size()) ? attributes[std::size_t(attribute)].get() : nullptr;
}

void TVXContactDetailViewModel::setContact(const Contact::Ptr &contact)
{
    // Setting the same contact again keeps the edits in progress. Null is let through even when
    // there is no contact, so that it resets the model to Loading.
    if (contact && contact == m_contact)
        return;
    m_contact = contact;
    m_editedNumbers.clear();
    // The old search has to end before a new one starts, as there is room for only one search ID.
    stopKeySearch();
    m_firstName.clear();
    m_lastName.clear();
    m_organization.clear();
    if (contact)
        for (const auto &block : contact->blocks())
            for (const auto &attribute : block ? block->attributes() : std::vector<Attribute::Ptr>{}) {
                const QString value = attribute ? attribute->value().value_or(QString()) : QString();
                // An empty attribute does not blank a name found earlier; of several filled ones
                // with the same key, the last wins.
                if (value.isEmpty())
                    continue;
                const QString key = attribute->displayKey().rawValue();
                if (key == QLatin1String("NAME"))
                    m_firstName = value;
                else if (key == QLatin1String("SURNAME"))
                    m_lastName = value;
                else if (key == QLatin1String("COMPANY"))
                    m_organization = value;
            }
    // A contact without an ID is not on the server yet, so it opens directly for editing.
    m_state = !contact ? Loading : (contact->id() ? Viewing : Editing);
    if (contact && contact->jabberID() && !contact->jabberID()->isEmpty())
        startKeySearch();
    rebuild();
    emit stateChanged();
    emit headerChanged();
    emit editButtonEnabledChanged();
}

void TVXContactDetailViewModel::rebuild()
{
    m_rows.clear();
    if (!m_contact || m_state == Loading) {
        emit rowsChanged();
        return;
    }
    const bool editing = m_state == Editing;
    for (int b = 0; b < int(m_contact->blocks().size()); ++b) {
        const auto &block = m_contact->blocks()[std::size_t(b)];
        if (!block)
            continue;
        // The block's rows are collected first so that its header is added only when at least one
        // row remains.
        QList<Row> rows;
        for (int a = 0; a < int(block->attributes().size()); ++a) {
            const auto &attribute = block->attributes()[std::size_t(a)];
            if (!attribute)
                continue;
            const QString key = attribute->displayKey().rawValue();
            const QString value = attribute->value().value_or(QString());
            // Empty values are hidden when viewing but shown when editing, since the user needs a
            // field to fill them in.
            if (HeaderKeys.contains(key) || (!editing && value.isEmpty()))
                continue;
            Row row;
            // These are positions in the contact, not in m_rows, so they stay right although
            // blocks and attributes are skipped.
            row.block = b;
            row.attribute = a;
            row.label = addressBookText(attribute->i18nDisplayName().value_or(attribute->name()));
            row.value = value;
            // A fax number is formatted like a telephone number but gets no call button.
            row.phoneNumber = PhoneKeys.contains(key) || key == QLatin1String("FAX_NUMBER");
            // The mail and browser buttons appear only if the value makes a usable URL, so a web
            // address of another scheme is shown as plain text.
            if (!editing && !value.isEmpty()) {
                if (PhoneKeys.contains(key))
                    row.button = Button::Call;
                else if (key == QLatin1String("EMAIL") && mailURL(value).isValid())
                    row.button = Button::Mail;
                else if (key == QLatin1String("URL") && browserURL(value).isValid())
                    row.button = Button::Browse;
            }
            rows.append(row);
        }
        if (rows.isEmpty())
            continue;
        Row header;
        header.header = true;
        header.block = b;
        header.label = blockLabel(block->name());
        m_rows.append(header);
        m_rows.append(rows);
    }
    emit rowsChanged();
}

QString TVXContactDetailViewModel::displayName() const
{
    // Trimming removes the blank left by a missing part: with only the surname "Smith", " Smith"
    // becomes "Smith". Both values go into one arg call, so a "%2" within the first name is not
    // replaced.
    return QStringLiteral("%1 %2").arg(m_firstName, m_lastName).trimmed();
}

// Writes each change into the contact at once and mirrors it in the row. rowsChanged is not
// emitted, because the view would then replace the field in which the user is typing. Numbers are
// only noted here and formatted later by endEditingValue.
void TVXContactDetailViewModel::setValue(int block, int attribute, const QString &text)
{
    if (Attribute *found = attributeAt(block, attribute)) {
        found->setValue(text);
        for (Row &row : m_rows)
            if (row.block == block && row.attribute == attribute) {
                row.value = text;
                if (row.phoneNumber)
                    m_editedNumbers.insert({block, attribute});
            }
    }
}

QString TVXContactDetailViewModel::endEditingValue(int block, int attribute)
{
    Attribute *found = attributeAt(block, attribute);
    if (!found)
        return QString();
    // remove is true only for a number changed since it was last formatted. An untouched number
    // thus keeps its stored form, even if the formatter would write it differently.
    if (m_editedNumbers.remove({block, attribute})) {
        const QString value = TVXAddressBookPhoneNumberFormatter::objectValueForString(found->value().value_or(QString()));
        found->setValue(value);
        for (Row &row : m_rows)
            if (row.block == block && row.attribute == attribute)
                row.value = value;
    }
    return found->value().value_or(QString());
}

bool TVXContactDetailViewModel::isEditButtonEnabled() const
{
    ConnectionManager *manager = ClientContext::program().connectionManager();
    // All conditions must hold. During a save there is no contact, so the button is disabled then
    // too.
    return m_contact && m_contact->isEditable() && manager && manager->connectionState() == 2;
}

QString TVXContactDetailViewModel::phoneStatusImageName() const
{
    if (m_phoneState == QLatin1String("ACTIVE"))
        return QStringLiteral("phonestatus_active");
    if (m_phoneState == QLatin1String("INACTIVE"))
        return QStringLiteral("phonestatus_available");
    if (m_phoneState == QLatin1String("QUEUE_PAUSE"))
        return QStringLiteral("phonestatus_queuepause");
    if (m_phoneState == QLatin1String("FLASHY"))
        return QStringLiteral("phonestatus_ringing");
    // Covers an unknown state as well as the empty one, which applies before a search has reported
    // and after it was stopped.
    return QStringLiteral("phonestatus_unavailable");
}

void TVXContactDetailViewModel::edit()
{
    if (!m_contact)
        return;
    m_state = Editing;
    rebuild();
    emit stateChanged();
}

// Needs a contact; save checks that before the call.
void TVXContactDetailViewModel::applyEdits()
{
    // The loop runs over a copy because endEditingValue removes entries from m_editedNumbers. It
    // catches a number whose field has not been left when the user presses Done.
    for (const auto &[block, attribute] : QSet<QPair<int, int>>(m_editedNumbers))
        endEditingValue(block, attribute);
    for (const auto &block : m_contact->blocks())
        for (const auto &attribute : block ? block->attributes() : std::vector<Attribute::Ptr>{}) {
            // A missing attribute gives an empty key, which matches none of the names below, so it
            // is never dereferenced.
            const QString key = attribute ? attribute->displayKey().rawValue() : QString();
            if (key == QLatin1String("NAME"))
                attribute->setValue(m_firstName);
            else if (key == QLatin1String("SURNAME"))
                attribute->setValue(m_lastName);
            else if (key == QLatin1String("COMPANY"))
                attribute->setValue(m_organization);
        }
}

void TVXContactDetailViewModel::save()
{
    TVXRESTAPI *facade = api();
    if (!m_contact || !facade)
        return;
    applyEdits();
    // Keeps the edited contact alive for the request and the error handler after m_contact is
    // cleared below.
    const Contact::Ptr edited = m_contact;
    const QString first = m_firstName, last = m_lastName, organization = m_organization;
    // The model may be deleted before the server answers, so the handlers check this pointer
    // before they use it.
    QPointer<TVXContactDetailViewModel> self(this);
    // Back to editing with the user's changes, the error reported.
    const auto failed = [self, edited, first, last, organization](const Error &error) {
        if (!self)
            return;
        self->m_contact = edited;
        self->m_firstName = first;
        self->m_lastName = last;
        self->m_organization = organization;
        self->m_state = Editing;
        self->rebuild();
        emit self->stateChanged();
        emit self->headerChanged();
        emit self->errorOccurred(error);
    };
    const QString notification = QString::fromLatin1(ContactsConstants::DidSaveContactNotification);
    if (edited->id()) {
        const QString id = *edited->id();
        // The contact is fetched again after the update, so the view goes on with what the server
        // stored rather than with the local copy.
        facade->putContact(edited)
            .then([facade, id] { return facade->getContact(id); })
            .then([self, notification](const Contact::Ptr &fresh) {
                // Posted even when the model is gone, since the contact was saved all the same;
                // the sender is then null.
                NotificationCenter::defaultCenter()->post(notification, self.data());
                if (self)
                    self->setContact(fresh);
            })
            .catchError(failed);
    } else {
        // The new contact is not read back; the view is asked to close instead.
        facade->postContact(edited)
            .then([self, notification] {
                NotificationCenter::defaultCenter()->post(notification, self.data());
                if (self)
                    emit self->closeRequested();
            })
            .catchError(failed);
    }
    // Loading while the server works.
    m_state = Loading;
    // Without a contact the rows empty and editing is disabled. The name members are kept, so the
    // header still shows the name during the wait.
    m_contact = nullptr;
    rebuild();
    emit stateChanged();
}

// The index is a position in the complete row list, headers included.
void TVXContactDetailViewModel::activateRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    const Row &row = m_rows.at(index);
    switch (row.button) {
    case Button::Call:
        // Without a service for placing calls, the click does nothing.
        if (auto *placing = ClientContext::program().service<PlaceCallProtocol>())
            placing->PlaceCall(row.value, TVXPhoneNumberSourceContact, std::nullopt);
        break;
    case Button::Mail:
        openURL(mailURL(row.value));
        break;
    case Button::Browse:
        openURL(browserURL(row.value));
        break;
    case Button::None:
        break;
    }
}

void TVXContactDetailViewModel::openURL(const QUrl &url)
{
    if (url.isEmpty())
        return;
    // No mail program or browser: the user is told, as for a failed save.
    TVXDesktopOpener::open(url, this, [this, url] { emit errorOccurred(TVXDesktopOpener::notOpenedError(url)); });
}

QUrl TVXContactDetailViewModel::mailURL(const QString &address)
{
    const QString trimmed = address.trimmed();
    // The empty URL is also the answer rebuild tests with isValid, so a blank address gets no
    // button.
    if (trimmed.isEmpty())
        return {};
    // The address is data of a shared book: encoded whole, so it cannot add headers or recipients.
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed, "@")), QUrl::StrictMode);
}

QUrl TVXContactDetailViewModel::browserURL(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A value with a colon is taken to bring its own scheme; others get http. Thus "mailto:x" is
    // parsed as it stands and refused below, as it has no host.
    const QUrl url(trimmed.contains(QLatin1Char(':')) ? trimmed : QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

// Needs a contact with a jabberID, which setContact checks before the call.
void TVXContactDetailViewModel::startKeySearch()
{
    auto *search = ClientContext::program().service<ContactDetailKeySearchProtocol>();
    if (!search)
        return;
    QPointer<TVXContactDetailViewModel> self(this);
    m_keySearchID = search->startSearch(*m_contact->jabberID(), [self](const QImage &image, const QString &state) {
        if (!self)
            return;
        self->m_avatar = image;
        self->m_phoneState = state;
        emit self->phoneStatusChanged();
    });
}

void TVXContactDetailViewModel::stopKeySearch()
{
    // Noted before clearing, so that the signal goes out only when a picture or state was there to
    // disappear.
    const bool had = !m_avatar.isNull() || !m_phoneState.isEmpty();
    m_avatar = QImage();
    m_phoneState.clear();
    if (!m_keySearchID.isEmpty()) {
        if (auto *search = ClientContext::program().service<ContactDetailKeySearchProtocol>())
            search->stopSearch(m_keySearchID);
        // The ID is forgotten even if the service is no longer there, so a later call does not
        // stop the same search twice.
        m_keySearchID.clear();
    }
    if (had)
        emit phoneStatusChanged();
}
