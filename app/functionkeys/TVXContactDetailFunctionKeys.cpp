/*
 * Ties contact details to the shared key controller's search: a Jabber ID goes in, and the picture
 * and state of the first key found come out through a callback. startSearch() files the callback
 * under the controller's search ID, resultsChanged() picks the key and subscribes to it, and
 * stopSearch() undoes both. One connection to the controller serves the searches, which are told
 * apart by their IDs in m_searches.
 */
#include "TVXContactDetailFunctionKeys.h"

#include "ClientContext.h"
#include "TVXContactDetailViewModel.h"
#include "TVXFunctionKeyController.h"

#include <QHash>
#include <QPointer>

namespace {

// One search per shown contact. A search's first key is followed until the search stops: its changes (state,
// picture) are handed on; a result list without keys hands on none (the detail's placeholders).
class ContactDetailKeySearch : public QObject, public ContactDetailKeySearchProtocol {
public:
    using Found = std::function<void(const QImage &image, const QString &state)>;

    QString startSearch(const QString &jabberID, Found found) override
    {
        TVXFunctionKeyController *controller = TVXFunctionKeyController::shared();
        if (!controller || jabberID.isEmpty())
            return {};
        // Connects once per controller: m_listening turns null when that controller is destroyed,
        // and the next search then connects to the current one.
        if (!m_listening) {
            connect(controller, &TVXFunctionKeyController::searchResultsChanged, this, &ContactDetailKeySearch::resultsChanged);
            m_listening = controller;
        }
        const QString searchID = controller->search(jabberID, TVXFunctionKeysSearchTypeJabberID);
        m_searches.insert(searchID, Search{std::move(found), {}, {}, {}});
        return searchID;
    }

    void stopSearch(const QString &searchID) override
    {
        auto it = m_searches.find(searchID);
        if (it == m_searches.end())
            return;
        // Cut before the entry goes, so the key's later changes no longer call in for this search.
        QObject::disconnect(it->keyChanges);
        QObject::disconnect(it->imageChanges);
        m_searches.erase(it);
        if (TVXFunctionKeyController *controller = TVXFunctionKeyController::shared())
            controller->terminateSearch(searchID);
    }

private:
    struct Search {
        Found found;
        YXIFunctionKeyRef key;
        QMetaObject::Connection keyChanges;
        QMetaObject::Connection imageChanges;
    };

    void resultsChanged(const QString &searchID)
    {
        // The signal may name a search that was started elsewhere or has stopped; such an ID has
        // no entry here.
        auto it = m_searches.find(searchID);
        if (it == m_searches.end() || !m_listening)
            return;
        const YXIFunctionKeyList results = m_listening->searchResults(searchID);
        // The first result may now be a different key. Without this the former key would go on
        // triggering reports, and an unchanged one would report twice.
        QObject::disconnect(it->keyChanges);
        QObject::disconnect(it->imageChanges);
        it->key = results.isEmpty() ? YXIFunctionKeyRef() : results.first();
        if (!it->key) {
            it->found(QImage(), QString());
            return;
        }
        // Looks the search up by its ID at call time, since an iterator kept here might not
        // survive changes to the hash.
        const auto report = [this, searchID] {
            const auto search = m_searches.constFind(searchID);
            if (search != m_searches.constEnd() && search->key)
                search->found(search->key->image(), search->key->state());
        };
        it->keyChanges = connect(it->key.data(), &YXIFunctionKey::changed, this, report);
        it->imageChanges = connect(it->key.data(), &YXIFunctionKey::imageChanged, this, report);
        report();
    }

    QPointer<TVXFunctionKeyController> m_listening;
    QHash<QString, Search> m_searches;
};

} // namespace

void TVXInstallContactDetailFunctionKeys()
{
    ClientContext::program().adoptService<ContactDetailKeySearchProtocol>(std::make_unique<ContactDetailKeySearch>());
}
