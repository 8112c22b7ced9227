/*
 * Looks slots up by signature in the meta-object, so that one slot can answer the notify signals
 * of a whole model.
 */
#include "TVXViewModelBinding.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace {

QMetaMethod slotOf(QObject *view, const char *slot)
{
    const QMetaObject *meta = view->metaObject();
    // Normalizing first lets signatures that differ only in spacing match.
    const QMetaMethod method = meta->method(meta->indexOfSlot(QMetaObject::normalizedSignature(slot).constData()));
    Q_ASSERT_X(method.isValid(), "TVXViewModelBinding", slot);
    return method;
}

} // namespace

QList<QMetaObject::Connection> TVXConnectEveryChange(QObject *model, QObject *view, const char *slot)
{
    QList<QMetaObject::Connection> connections;
    if (!model || !view)
        return connections;
    const QMetaMethod method = slotOf(view, slot);
    const QMetaObject *meta = model->metaObject();
    // Starts at the properties the model's own class declares; inherited ones, such as objectName,
    // are not connected.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            connections.append(QObject::connect(model, property.notifySignal(), view, method));
    }
    return connections;
}

void TVXInvokeSlot(QObject *view, const char *slot)
{
    // A direct call finishes before this returns.
    if (view)
        slotOf(view, slot).invoke(view, Qt::DirectConnection);
}
