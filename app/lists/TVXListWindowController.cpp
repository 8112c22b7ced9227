#include "TVXListWindowController.h"

#include <QEvent>

TVXListWindowController::TVXListWindowController(QWidget *viewController, QWidget *parent)
    : TVXDockableWindow(parent), m_viewController(viewController)
{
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
    setMinimumSize(320, 200);
    resize(640, 420);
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
