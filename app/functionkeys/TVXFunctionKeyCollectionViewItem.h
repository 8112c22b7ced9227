#pragma once

#include "PlaceCall.h"
#include "ServiceRegistry.h"
#include "YXIFunctionKey.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTimer;
class TVXCustomToolTip;
class TVXFunctionKeyView;

// One tile of the key grid: the key's view bound to one shared key, fed the avatar, name and number and the
// do-not-disturb, diversion and chat-presence badges it paints; the busy lamp's context menu (grab the ringing
// call, call one of the user's numbers, send an e-mail, chat) and the three tool tips, whose data it fetches from
// the server just before they show; while the call tool tip shows, the call durations count up each second.
//
// The tile owns its view, which lives in the parent widget given (the grid's content). The view has no child
// widgets but the blind-transfer button, made when first shown.
//
// Main thread only.
class TVXFunctionKeyCollectionViewItem : public QObject, public PlaceCallInjectable, public YXPModuleInjectable {
    Q_OBJECT
public:
    static constexpr int DurationTickMs = 1000;
    static constexpr int Height = 36;
    // Menu item tags.
    enum Tag {
        GrabCallTag = 101,
        GrabCallSeparatorTag = 102,
        EmailTag = 103,
        ChatTag = 104,
        NoNumberTag = 201,
        InternalNumberTag = 202,
        PhoneNumberTag = 203,
        PhoneNumber2Tag = 204,
        MobileNumberTag = 205,
        HomeNumberTag = 206,
    };

    explicit TVXFunctionKeyCollectionViewItem(QWidget *parent = nullptr);
    ~TVXFunctionKeyCollectionViewItem() override;

    TVXFunctionKeyView *view() const { return m_view.data(); }
    YXIFunctionKeyRef representedObject() const { return m_key; }
    void setRepresentedObject(const YXIFunctionKeyRef &key);
    bool isBLF() const { return m_BLF; }
    bool isBLFOrQuickDial() const { return m_BLFOrQuickDial; }
    bool showBlindTransferButton() const { return m_showBlindTransferButton; }
    void setShowBlindTransferButton(bool show);
    // 3 shows the drop highlight; any other state hides it.
    void setHighlightState(int state);

    int viewState() const;
    // The grab-call picture for a ringing busy lamp under the mouse, else the key's avatar.
    virtual QImage avatarImage() const;
    // The tool tips' contents (rich text), none when there is nothing to show.
    std::optional<QString> redirectSettingsToolTipContent() const;
    std::optional<QString> callInfoToolTipContent() const;
    std::optional<QString> callGrabbingToolTipContent() const;

    // Made on first use.
    QMenu *BLFMenu();
    QMenu *callSubmenu();
    static QAction *itemWithTag(const QMenu *menu, int tag);
    // Prepares the menus as before they open.
    void menuWillOpen(QMenu *menu);
    void openMenu();

    void grabCall();
    void call(const QString &number);
    void sendEmail(const QString &address);
    // The mail program's URL for an address from the server (invalid when it is no address to write to).
    static QUrl mailtoURL(const QString &address);
    static constexpr int MaximumEmailLength = 320;
    void startChat(const QString &jabberID);
    QTimer *updateCallDurationTimer() const { return m_updateCallDurationTimer; }
    void updateCallDuration();

    // The tool-tip notifications (public for tests): a tool tip of view is about to show (the one given, or the
    // view's active one), or one hides.
    void toolTipWillAppear(QObject *view);
    void toolTipWillAppear(QObject *view, const TVXCustomToolTip *toolTip);
    void toolTipWillDisappear();

    // The diversion badge's tool tip (the view's).
    TVXCustomToolTip *redirectToolTip() const;
    // Made on first use.
    QPushButton *blindTransferButton();

    // Outside effects come from the program's context: the beep and the mail program (DesktopEffects; no mail
    // program is told on the tile's window), the chat (the chat controller).

signals:
    // The blind-transfer button was pressed for the key.
    void blindTransferRequested(const QString &keyID);

protected:
    // Whether a ringing busy lamp under the mouse shows the grab-call picture (the panel's tiles do).
    virtual bool showsGrabCallImage() const { return true; }
    // Redraws the tile from its key.
    void update();

private:
    void updateAvatar();
    void updateToolTips();
    void layoutView();
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool isGroupKey() const;

    YXIFunctionKeyRef m_key;
    QList<QMetaObject::Connection> m_keyConnections;
    bool m_BLF = false;
    bool m_BLFOrQuickDial = false;
    bool m_showBlindTransferButton = false;
    QPointer<TVXFunctionKeyView> m_view;
    QPointer<QPushButton> m_blindTransferButton;
    QPointer<QMenu> m_BLFMenu;
    QPointer<QMenu> m_callSubmenu;
    QTimer *m_updateCallDurationTimer = nullptr;
};
