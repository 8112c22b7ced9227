#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class Editable;

// The registry of editors with unsaved edits that logout and quit ask first. Members are QObjects that adopt
// Editable, held weakly: a destroyed editor leaves by itself, nothing is ever removed explicitly.
//
// Main thread only; the shared instance is made once (thread-safe).
class UnsavedChangesController : public QObject {
    Q_OBJECT
public:
    static UnsavedChangesController *sharedUnsavedChangesController();

    explicit UnsavedChangesController(QObject *parent = nullptr);

    // Adds object when it adopts Editable; any other object is ignored. Adding one twice keeps one entry.
    void addObject(QObject *object);
    // The members alive now, in the order they entered.
    QList<QObject *> objects() const;
    // Whether any member reports isEdited(); stops at the first that does.
    bool hasUnsavedChanges() const;
    // Asks the members one after another; a member that agrees and is a window, or a window
    // controller, has its window closed before the next is asked.
    // completion runs once, on a later turn of the event loop: true when every member agreed, false as soon as one
    // refused (the members after it are not asked).
    void reviewUnsavedChanges(std::function<void(bool)> completion);

private:
    QList<QPointer<QObject>> m_objects;
};
