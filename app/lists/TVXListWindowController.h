#pragma once

#include "TVXDockableWindow.h"
#include "TVXWindowDockingAreaView.h"

#include <QPointer>

// The window of one list panel (calls, voicemail, fax, redirects, Mobrix phones, conferences, ...): a dockable
// window whose content is the panel's view controller and whose title follows the panel's window title.
//
// Its identifier is the panel class's name followed by "Window", with a leading "TVX" shortened to "VX"
// (TVXCallListViewController -> "VXCallListViewControllerWindow"); the identifier is also the frame autosave name,
// and the visibility is kept under the identifier followed by "Visible". The window moves by its background and
// has no title-bar separator.
//
// Main thread only.
class TVXListWindowController : public TVXDockableWindow {
    Q_OBJECT
public:
    // Takes the view controller as its content (the window owns it).
    explicit TVXListWindowController(QWidget *viewController, QWidget *parent = nullptr);
    ~TVXListWindowController() override;

    QWidget *viewController() const { return m_viewController; }

    // "TVXFoo" -> "VXFooWindow", "Foo" -> "FooWindow".
    static QString identifierForClassName(const QString &className);
    static QString visibilityKeyForIdentifier(const QString &identifier);

private:
    QPointer<QWidget> m_viewController;
};
