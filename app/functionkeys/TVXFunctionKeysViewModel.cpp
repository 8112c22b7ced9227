/*
 * Decides which function keys a grid offers and what dragging, dropping on or pressing one does.
 * One source at a time, the own keys, the open search or nothing, feeds the arranged list; the
 * search text, the connection and the controller's signals switch or refresh it, and rearrange()
 * then filters, sorts and publishes. The search ID is kept apart from the source, so a search can
 * stay open while the grid is empty. Drags and drops address a key by its index in the arranged
 * list, presses by its ID.
 */
#include "TVXFunctionKeysViewModel.h"

#include "CallControllerProtocol.h"
#include "CallProtocol.h"
#include "ConnectionManager.h"
#include "TVXDragAndDrop.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// The dropped files a key's chat can send: regular files only (a pipe or device would block the transfer that reads
// it), and none when there are more than a drop may send.
QList<QUrl> sendableFiles(const QMimeData *data)
{
    // isFile() follows symbolic links, so a link to a regular file stays; folders and URLs that
    // are not local, whose local path is empty, drop out.
    QList<QUrl> files = readFileURLs(data);
    files.erase(
        std::remove_if(files.begin(), files.end(), [](const QUrl &url) { return !QFileInfo(url.toLocalFile()).isFile(); }),
        files.end());
    // Counted after the filtering: 100 files and a folder pass as 100, while 101 files refuse the
    // whole drop instead of sending the first 100.
    if (files.size() > TVXFunctionKeysViewModel::MaximumDroppedFiles)
        return {};
    return files;
}

// User-perceived characters: a letter with its combining marks, or a character outside the basic plane, counts once.
int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns -1 past the end, so each boundary found closes one
    // character: "ab" gives 1, 2, -1 and counts 2, empty text counts 0.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

TVXFunctionKeysViewModel::TVXFunctionKeysViewModel(TVXFunctionKeyController *controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    if (m_controller) {
        connect(m_controller, &TVXFunctionKeyController::functionKeysListChanged, this, [this] {
            if (m_source == Source::OwnKeys)
                rearrange();
        });
        // The ID check drops results of a search that has since been ended.
        connect(m_controller, &TVXFunctionKeyController::searchResultsChanged, this, [this](const QString &id) {
            if (m_source == Source::Search && m_searchID == id)
                rearrange();
        });
        connect(m_controller, &TVXFunctionKeyController::loadingChanged, this, &TVXFunctionKeysViewModel::updatePlaceholder);
        if (ConnectionManager *manager = m_controller->connectionManager())
            connect(manager, &ConnectionManager::connectionStateChanged, this, &TVXFunctionKeysViewModel::connectionStateChanged);
    }
    rearrange();
    connectionStateChanged();
}

TVXFunctionKeysViewModel::~TVXFunctionKeysViewModel() = default;

QString TVXFunctionKeysViewModel::searchPlaceholder(TVXFunctionKeysSearchType type)
{
    switch (type) {
    case TVXFunctionKeysSearchTypeEmail:
        return tr("Email Address");
    case TVXFunctionKeysSearchTypeJabberID:
        return tr("Jabber ID");
    default:
        return tr("Name/Number");
    }
}

QString TVXFunctionKeysViewModel::searchPlaceholder() const
{
    return searchPlaceholder(m_searchType);
}

void TVXFunctionKeysViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    search();
}

void TVXFunctionKeysViewModel::changeSearchType(TVXFunctionKeysSearchType type)
{
    if (type != m_searchType) {
        m_searchType = type;
        emit searchTypeChanged();
    }
    search();
}

void TVXFunctionKeysViewModel::search()
{
    const QString text = m_searchText.trimmed();
    const int characters = characterCount(text);
    // The search ID stays set here: typing "ab", "a", "ab" empties the grid in between and then
    // resumes the same search rather than opening a second one.
    if (characters == 1) {
        setUnbound();
        return;
    }
    if (characters >= 2) {
        if (!m_controller)
            return;
        // Results signalled before the ID is stored fail the constructor's ID check, but
        // setSearchID() reads them through bindContent() straight after.
        if (!m_searchID) {
            setSearchID(m_controller->search(text, m_searchType));
            return;
        }
        m_controller->updateSearch(text, *m_searchID, m_searchType);
        // Growing back from one character: follow the open search again.
        if (m_source != Source::Search)
            bindContent();
        return;
    }
    // Empty or blank text. With no search open the source can still be None, after a single
    // character was typed and deleted, and goes back to the own keys.
    if (m_searchID)
        setSearchID(std::nullopt);
    else if (m_source == Source::None)
        bindContent();
}

void TVXFunctionKeysViewModel::bindContent()
{
    m_source = m_searchID ? Source::Search : Source::OwnKeys;
    rearrange();
}

void TVXFunctionKeysViewModel::setUnbound()
{
    m_source = Source::None;
    rearrange();
}

// An empty ID ends the open search and returns to the own keys, or does nothing when none was
// open. A new ID does not end an older one, so search() passes one only while m_searchID is empty.
void TVXFunctionKeysViewModel::setSearchID(const std::optional<QString> &searchID)
{
    // Copied and cleared before terminateSearch(), so that results signalled while the search ends
    // no longer match and are not shown.
    const std::optional<QString> old = m_searchID;
    m_searchID = searchID;
    if (searchID) {
        bindContent();
    } else if (old) {
        if (m_controller)
            m_controller->terminateSearch(*old);
        bindContent();
    }
}

void TVXFunctionKeysViewModel::setShowingBlindTransferButtons(bool showing)
{
    if (showing == m_showingBlindTransferButtons)
        return;
    m_showingBlindTransferButtons = showing;
    emit showingBlindTransferButtonsChanged();
}

void TVXFunctionKeysViewModel::setFilterPredicate(KeyFilter filter)
{
    m_filter = std::move(filter);
    rearrange();
}

void TVXFunctionKeysViewModel::rearrange()
{
    YXIFunctionKeyList list;
    if (m_controller) {
        if (m_source == Source::OwnKeys)
            list = m_controller->functionKeys();
        else if (m_source == Source::Search && m_searchID)
            list = m_controller->searchResults(*m_searchID);
    }
    if (m_filter)
        list.erase(std::remove_if(list.begin(), list.end(), [this](const YXIFunctionKeyRef &key) { return !m_filter(*key); }),
                   list.end());
    // Stable, so keys that share a position keep the order the controller gave them.
    std::stable_sort(list.begin(), list.end(),
                     [](const YXIFunctionKeyRef &a, const YXIFunctionKeyRef &b) { return a->position() < b->position(); });
    // Stored before the signal, since listeners read the list back through the getters, and before
    // updatePlaceholder(), which tests whether it is empty.
    m_arranged = list;
    emit arrangedObjectsChanged();
    updatePlaceholder();
}

QStringList TVXFunctionKeysViewModel::arrangedKeyIDs() const
{
    QStringList ids;
    for (const YXIFunctionKeyRef &key : m_arranged)
        ids << key->ID();
    return ids;
}

YXIFunctionKeyRef TVXFunctionKeysViewModel::functionKeyAt(int index) const
{
    // An index outside the list gives a null reference, which the callers here test.
    return index >= 0 && index < m_arranged.size() ? m_arranged.at(index) : YXIFunctionKeyRef();
}

void TVXFunctionKeysViewModel::updatePlaceholder()
{
    QString text;
    // The order of the tests is the priority: a lost connection hides loading, and loading hides
    // an empty list. A non-null manager implies a controller, so the loading test may use
    // m_controller unchecked.
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    if (!manager || manager->connectionState() != TVXConnectionStateConnected)
        text = tr("No Connection to Server");
    else if (m_controller->isLoading())
        text = tr("Loading\u2026");
    else if (m_arranged.isEmpty())
        text = tr("No Function Keys");
    if (text == m_placeholderText)
        return;
    m_placeholderText = text;
    emit placeholderTextChanged();
}

void TVXFunctionKeysViewModel::connectionStateChanged()
{
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    const bool connected = manager && manager->connectionState() == TVXConnectionStateConnected;
    if (!connected) {
        // Also ends the search on the controller and rebinds to the own keys; without an open
        // search it does nothing, which is why the None source is handled below.
        setSearchID(std::nullopt);
        if (!m_searchText.isEmpty()) {
            m_searchText.clear();
            emit searchTextChanged();
        }
        // One character typed with no search open leaves the source at None, which setSearchID()
        // did not touch.
        if (m_source == Source::None)
            bindContent();
    }
    // Comes after the reset, so listeners find the search ended and the own keys bound.
    if (connected != m_connected) {
        m_connected = connected;
        emit connectedChanged();
    }
    updatePlaceholder();
}

bool TVXFunctionKeysViewModel::canDragItem(int index) const
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    return key && key->isBLFOrQuickDial();
}

QMimeData *TVXFunctionKeysViewModel::pasteboardWriterForItem(int index) const
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    return key ? key->mimeData() : nullptr;
}

bool TVXFunctionKeysViewModel::mayPlaceCalls() const
{
    const ConnectionManager *manager = m_controller ? m_controller->connectionManager() : nullptr;
    // Tests the call controller last, so after a true result the drop code uses callController()
    // without a test of its own.
    return manager && manager->permissions().contains(YXPPermissionYXIProvScoutisioning) && callController();
}

TVXFunctionKeysViewModel::DropValidation TVXFunctionKeysViewModel::validateDrop(const QMimeData *data, int index) const
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    if (!key || !key->isBLFOrQuickDial() || !data || data->formats().isEmpty())
        return {};
    // URLs decide first: data holding both files and a call ID is treated as files and never
    // reaches the call branch.
    if (data->hasUrls()) {
        const QString presence = key->userState().value(YXPUserStateKeyChatPresence).toString();
        // Files go by chat: without a chat in the program no key takes them.
        if (!key->isBLF() || key->chatID().isEmpty() || presence == YXPChatPresenceUnavailable || !chatController())
            return {};
        const QList<QUrl> files = sendableFiles(data);
        if (files.isEmpty())
            return {};
        return {Qt::CopyAction, files.size() == 1 ? tr("Send File") : tr("Send Files")};
    }
    if (!data->hasFormat(QString::fromLatin1(TVXCallIDPasteboardType)) || !mayPlaceCalls())
        return {};
    const QString callID = QString::fromUtf8(data->data(QString::fromLatin1(TVXCallIDPasteboardType)));
    const std::optional<CallRecord> call = callController()->call(callID);
    if (!call)
        return {};
    const CallProtocol record(*call);
    // Never onto the call's own other party.
    if (key->internalPhoneNumber() == record.calledNumber() || key->internalPhoneNumber() == record.callerNumber())
        return {};
    if (record.state() == YXPCallStateConnected)
        return {Qt::CopyAction, tr("Consult")};
    if (record.state() == YXPCallStateIncoming || record.state() == YXPCallStateRinging)
        return {Qt::CopyAction, tr("Redirect")};
    return {};
}

bool TVXFunctionKeysViewModel::acceptDrop(const QMimeData *data, int index)
{
    const YXIFunctionKeyRef key = functionKeyAt(index);
    if (!key || !data)
        return false;
    if (data->hasUrls()) {
        const QList<QUrl> files = sendableFiles(data);
        if (!key->isBLF() || key->chatID().isEmpty() || files.isEmpty() || !chatController())
            return false;
        for (const QUrl &file : files)
            chatController()->sendFile(file, key->chatID());
        return true;
    }
    if (!data->hasFormat(QString::fromLatin1(TVXCallIDPasteboardType)) || !mayPlaceCalls())
        return false;
    // Looked up again rather than taken from validateDrop(): a call that was ringing during the
    // hover and is connected by the release is consulted, not redirected.
    const std::optional<CallRecord> call =
        callController()->call(QString::fromUtf8(data->data(QString::fromLatin1(TVXCallIDPasteboardType))));
    if (!call)
        return false;
    const QString state = CallProtocol(*call).state();
    if (state == YXPCallStateConnected) {
        callController()->placeConsultationCall(key->ID(), *call);
        return true;
    }
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging) {
        callController()->forward(*call, key->ID());
        return true;
    }
    return false;
}

void TVXFunctionKeysViewModel::pressKey(const QString &keyID)
{
    if (!m_controller)
        return;
    // Looked up in the controller, not in the arranged list, so a key the filter hides can still
    // be pressed. A null result falls through, and the ID goes to the controller's pressKey() as
    // it is.
    const YXIFunctionKeyRef key = m_controller->functionKeyWithID(keyID);
    if (key && (key->type() == YXPFunctionKeyTypeQuickDial ||
                (key->type() == YXPFunctionKeyTypeBusyLampField && key->state() == YXPFunctionKeyStateInactive))) {
        placeCall()->PlaceCallWithFunctionKey(keyID);
        return;
    }
    m_controller->pressKey(keyID);
}
