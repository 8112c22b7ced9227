#pragma once

#include "EventPoster.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <memory>

// What a poster posted, kept by the test beyond the poster's life.
struct PostedEvents {
    QList<EventPosterBackend::MouseEvent> mouse;
    QList<QPair<qint32, qint32>> wheels;
    struct Key {
        int type;
        quint64 flags;
        QString character;
    };
    QList<Key> keys;
    int count() const { return int(mouse.size() + wheels.size() + keys.size()); }
};

// A backend that records: displays as the test sets them, buttons held by its own downs.
class RecordingPosterBackend : public EventPosterBackend {
public:
    using Displays = std::shared_ptr<QHash<quint32, Display>>;
    RecordingPosterBackend(std::shared_ptr<PostedEvents> posted, Displays displays)
        : m_posted(std::move(posted)), m_displays(std::move(displays))
    {
    }
    std::optional<Display> display(quint32 display) override
    {
        m_display = display;
        if (!m_displays->contains(display))
            return std::nullopt;
        return m_displays->value(display);
    }
    bool isButtonPressed(int button) const override { return m_pressed.contains(button); }
    bool postMouseEvent(const MouseEvent &event) override
    {
        // A display that went away: the event cannot be made.
        if (!m_displays->contains(m_display))
            return false;
        m_posted->mouse.append(event);
        if (event.type == 1 || event.type == 3 || event.type == 25)
            m_pressed.insert(event.button);
        if (event.type == 2 || event.type == 4 || event.type == 26)
            m_pressed.remove(event.button);
        return true;
    }
    void postScrollWheelEvent(qint32 wheel1, qint32 wheel2) override { m_posted->wheels.append({wheel1, wheel2}); }
    bool postKeyEvent(int type, quint64 flags, const QString &character) override
    {
        m_posted->keys.append({type, flags, character});
        return true;
    }
    int doubleClickIntervalMs() const override { return 400; }
    void setReconfigurationHandler(std::function<void(quint32, bool)>) override {}

private:
    std::shared_ptr<PostedEvents> m_posted;
    Displays m_displays;
    quint32 m_display = 0; // the poster's (the last asked for)
    QSet<int> m_pressed;
};
