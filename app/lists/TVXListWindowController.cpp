/*
 * Wraps a list panel in a dockable window, all at construction: the panel's class name yields one
 * identifier, and the frame autosave name and visibility key both follow from it, so renaming a
 * panel class detaches its window from what was saved.
 */
#include "TVXListWindowController.h"

#include <QEvent>

TVXListWindowController::TVXListWindowController(QWidget *viewController, QWidget *parent)
    : TVXDockableWindow(parent), m_viewController(viewController)
{
    // The name is that of the most derived class with Q_OBJECT; without a panel the identifier is
    // just "Window".
    const QString identifier =
        identifierForClassName(viewController ? QString::fromLatin1(viewController->metaObject()->className()) : QString());
    setIdentifier(identifier);
    setMovableByWindowBackground(true);
    setTitlebarSeparator(false);
    if (viewController) {
        setTitle(viewController->windowTitle());
        connect(viewController, &QWidget::windowTitleChanged, this, [this](const QString &title) { setTitle(title); });
        setContentView(viewController);
    }
    // Never narrower than the panel's controls need, so no button's title is cut.
    setMinimumSize(QSize(320, 200).expandedTo(minimumSizeHint()));
    // A panel needing 700x300 opens at 700x420, since each dimension takes the larger value.
    resize(QSize(640, 420).expandedTo(minimumSize()));
    setFrameAutosaveName(identifier);
    bindVisibility(visibilityKeyForIdentifier(identifier), false);
}

TVXListWindowController::~TVXListWindowController() = default;

QString TVXListWindowController::identifierForClassName(const QString &className)
{
    QString name = className;
    if (name.startsWith(QLatin1String("TVX")))
        name = QStringLiteral("VX") + name.mid(3);
    return name + QStringLiteral("Window");
}

QString TVXListWindowController::visibilityKeyForIdentifier(const QString &identifier)
{
    return identifier + QStringLiteral("Visible");
}
