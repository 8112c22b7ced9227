#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

// Connects each property's notify signal of model to view's slot (by signature, "refresh()").
QList<QMetaObject::Connection> TVXConnectEveryChange(QObject *model, QObject *view, const char *slot);
// Runs view's slot (by signature) at once.
void TVXInvokeSlot(QObject *view, const char *slot);

// A view's hold on its view model, and the one binding block of every setViewModel: binding a model ends the
// connections made to the model bound before, keeps the new one (guarded: a deleted model reads as none), makes
// the new connections when there is a model, and refreshes the view once. Reads as the model pointer.
//
// Main thread only.
template <typename Model>
class TVXViewModelBinding {
public:
    TVXViewModelBinding() = default;
    TVXViewModelBinding(const TVXViewModelBinding &) = delete;
    TVXViewModelBinding &operator=(const TVXViewModelBinding &) = delete;
    // The view's members go before its base classes: no announcement reaches a view half taken down.
    ~TVXViewModelBinding() { unbind(); }

    Model *get() const { return m_model; }
    operator Model *() const { return m_model; }
    Model *operator->() const { return m_model; }

    // connect(model) answers the connections to make (run only for a model); refresh() runs after, also for none.
    template <typename Connect, typename Refresh>
    void bind(Model *model, Connect &&connect, Refresh &&refresh)
    {
        unbind();
        m_model = model;
        if (model)
            m_connections = std::forward<Connect>(connect)(model);
        std::forward<Refresh>(refresh)();
    }

    // Every change announcement of the model (each property's notify signal) runs view's slot (a slot without
    // arguments, by signature: "refresh()"), which also runs once now.
    void bindEveryChange(Model *model, QObject *view, const char *slot)
    {
        bind(
            model, [view, slot](Model *m) { return TVXConnectEveryChange(m, view, slot); },
            [view, slot] { TVXInvokeSlot(view, slot); });
    }

    // A binding without connections: the model is kept and refresh runs.
    template <typename Refresh>
    void bind(Model *model, Refresh &&refresh)
    {
        bind(
            model, [](Model *) { return QList<QMetaObject::Connection>(); }, std::forward<Refresh>(refresh));
    }

private:
    void unbind()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_connections.clear();
    }

    QPointer<Model> m_model;
    QList<QMetaObject::Connection> m_connections;
};
