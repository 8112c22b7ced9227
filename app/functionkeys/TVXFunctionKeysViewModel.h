#pragma once

#include "PlaceCall.h"
#include "ServiceRegistry.h"
#include "TVXFunctionKeyController.h"
#include "YXIFunctionKey.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QMimeData;

// What the key grid and the function-keys window show and do, without a widget: the keys the grid offers (the own
// list, or the open search's results; none while the search text is one character), filtered and sorted by
// position; the search text's rules (a server search from two characters on, ended when the text is emptied or
// the connection leaves state 2, which also empties the text); the placeholder over an empty grid; whether search
// and editing work (connected); drag and drop on a key (files to a busy lamp's chat, a call consulted or
// redirected to a key with the softphone permission); and a double-clicked key's press (an idle busy lamp or a
// quick dial places a call through the key, any other key is pressed on the server).
//
// Main thread only.
class TVXFunctionKeysViewModel : public QObject,
                                 public CallControllerInjectable,
                                 public ChatControllerInjectable,
                                 public PlaceCallInjectable {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int searchType READ searchType NOTIFY searchTypeChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY searchTypeChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY placeholderTextChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool showingBlindTransferButtons READ showingBlindTransferButtons WRITE setShowingBlindTransferButtons NOTIFY
                   showingBlindTransferButtonsChanged)
    Q_PROPERTY(QStringList arrangedKeyIDs READ arrangedKeyIDs NOTIFY arrangedObjectsChanged)
public:
    // What a drop on a key would do, and the title its highlight shows.
    struct DropValidation {
        Qt::DropAction action = Qt::IgnoreAction;
        QString title;
    };
    using KeyFilter = std::function<bool(const YXIFunctionKey &key)>;
    // The most files one drop on a key sends by chat; a drop of more is refused.
    static constexpr int MaximumDroppedFiles = 100;

    explicit TVXFunctionKeysViewModel(TVXFunctionKeyController *controller, QObject *parent = nullptr);
    ~TVXFunctionKeysViewModel() override;

    TVXFunctionKeyController *functionKeyController() const { return m_controller; }

    QString searchText() const { return m_searchText; }
    // Runs the search rules on the text (trimmed).
    void setSearchText(const QString &text);
    TVXFunctionKeysSearchType searchType() const { return m_searchType; }
    // Another kind of search; the open one follows it.
    void changeSearchType(TVXFunctionKeysSearchType type);
    QString searchPlaceholder() const;
    static QString searchPlaceholder(TVXFunctionKeysSearchType type);
    std::optional<QString> searchID() const { return m_searchID; }

    QString placeholderText() const { return m_placeholderText; }
    bool isConnected() const { return m_connected; }
    bool showingBlindTransferButtons() const { return m_showingBlindTransferButtons; }
    void setShowingBlindTransferButtons(bool showing);
    // Which keys are offered (all without one); applied afresh to every list.
    void setFilterPredicate(KeyFilter filter);

    YXIFunctionKeyList arrangedObjects() const { return m_arranged; }
    QStringList arrangedKeyIDs() const;
    YXIFunctionKeyRef functionKeyAt(int index) const;

    bool canDragItem(int index) const;
    QMimeData *pasteboardWriterForItem(int index) const;
    DropValidation validateDrop(const QMimeData *data, int index) const;
    bool acceptDrop(const QMimeData *data, int index);

    // A key was double-clicked (or its menu grabs the call).
    void pressKey(const QString &keyID);

signals:
    void searchTextChanged();
    void searchTypeChanged();
    void placeholderTextChanged();
    void connectedChanged();
    void showingBlindTransferButtonsChanged();
    void arrangedObjectsChanged();

private:
    enum class Source { OwnKeys, Search, None };
    void search();
    void bindContent();
    void setUnbound();
    void setSearchID(const std::optional<QString> &searchID);
    void rearrange();
    void updatePlaceholder();
    void connectionStateChanged();
    bool mayPlaceCalls() const;

    QPointer<TVXFunctionKeyController> m_controller;
    QString m_searchText;
    TVXFunctionKeysSearchType m_searchType = TVXFunctionKeysSearchTypeNameOrNumber;
    std::optional<QString> m_searchID;
    Source m_source = Source::OwnKeys;
    QString m_placeholderText;
    bool m_connected = false;
    bool m_showingBlindTransferButtons = false;
    KeyFilter m_filter;
    YXIFunctionKeyList m_arranged;
};
