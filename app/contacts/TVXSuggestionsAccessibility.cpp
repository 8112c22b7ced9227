/*
 * Ties a line edit and its suggestion pop-up together in Qt's accessibility tree. Two dynamic
 * properties on the field hold the link: a mark that it offers suggestions and a guarded pointer
 * to its pop-up. Qt calls the factory with a class name and an object, and marked fields and
 * suggestion menus get interfaces of their own, which look the pop-up or submenu up at every call
 * instead of storing it. Each link is answered from both ends, by the child functions of the upper
 * element and by parent() of the lower one, and both answers must agree for a client to walk the
 * tree.
 */
#include "TVXSuggestionsAccessibility.h"

#include "TVXSuggestionsWindowController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>

namespace {

// Both values live on the field as dynamic properties, so a plain QLineEdit can be marked without
// a subclass and the values go away with it.
const char *const SuggestibleProperty = "tvxSuggestible";
const char *const WindowProperty = "tvxSuggestionsWindow";

QAccessibleInterface *accessibleOf(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// A line edit that offers suggestions: its text interfaces, and its pop-up as its last child while shown.
class SuggestibleFieldAccessible : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
public:
    // QAccessibleWidget supplies the widget side; the two text interfaces are added by inheritance
    // and reach clients through interface_cast.
    explicit SuggestibleFieldAccessible(QLineEdit *field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    QLineEdit *field() const { return static_cast<QLineEdit *>(widget()); }
    QAccessibleInterface *popup() const { return accessibleOf(TVXSuggestionsAccessibility::suggestionsWindow(field())); }

    // The casts select the right base subobject. With several bases these lie at different
    // addresses, so returning plain this as void* would hand Qt a pointer to the wrong interface.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return field()->text();
        const QString text = QAccessibleWidget::text(t);
        // A field without an accessible name is announced by its placeholder text, so that it does
        // not stay nameless.
        return t == QAccessible::Name && text.isEmpty() ? field()->placeholderText() : text;
    }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t == QAccessible::Value && !field()->isReadOnly())
            field()->setText(text);
        else
            QAccessibleWidget::setText(t, text);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !field()->isReadOnly();
        state.readOnly = field()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    // The pop-up takes the index after the widget's own children: with one own child it is child 1
    // and the count is 2. childCount, child and indexOfChild must keep to this same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + (popup() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        return index < own ? QAccessibleWidget::child(index) : (index == own ? popup() : nullptr);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child == popup())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    // Text
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The end offset is exclusive: with "Anna Berg" in the field and all after "Ann" selected,
        // the result is 3 to 9. Without a selection both offsets stay 0.
        if (selectionIndex == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = *startOffset + int(field()->selectedText().size());
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    // A line edit has one selection at most, so adding one replaces the one it has.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            field()->deselect();
    }
    // Clients give an end offset while QLineEdit wants a length: 3 to 9 becomes start 3, length 6.
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            field()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(field()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Measures the displayed text, not the stored one, so that in a masked echo mode the
        // widths are those of the mask characters. An offset outside the text gives an empty
        // rectangle.
        const QString text = field()->displayText();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics = field()->fontMetrics();
        const QRect contents = field()->contentsRect().marginsRemoved(field()->textMargins());
        const int x = contents.left() + 2 + metrics.horizontalAdvance(text.left(offset));
        const QRect local(x, contents.center().y() - metrics.height() / 2, metrics.horizontalAdvance(text.at(offset)),
                          metrics.height());
        return QRect(field()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override { return field()->cursorPositionAt(field()->mapFromGlobal(point)); }
    void scrollToSubstring(int, int endIndex) override { field()->setCursorPosition(endIndex); }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // Editable text
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    // Deleting and inserting come here too: a deletion is a replacement by nothing, an insertion
    // replaces the empty range at its offset. A read-only field, a negative start or an end before
    // the start changes nothing. QLineEdit::setText emits textChanged but not textEdited, so a
    // client's edit does not count as typing and starts no suggestion search.
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (field()->isReadOnly() || startOffset < 0 || endOffset < startOffset)
            return;
        field()->setText(field()->text().replace(startOffset, endOffset - startOffset, text));
    }
};

// A pop-up window of suggestions: the field's child while shown under it; its open submenu is its last child.
class SuggestionsWindowAccessible : public QAccessibleWidget {
public:
    explicit SuggestionsWindowAccessible(TVXSuggestionsMenuViewController *menu) : QAccessibleWidget(menu, QAccessible::Window) {}
    TVXSuggestionsMenuViewController *menu() const { return static_cast<TVXSuggestionsMenuViewController *>(widget()); }
    QAccessibleInterface *submenu() const
    {
        // A submenu counts as a child only while it is open, even if its object already exists.
        return menu()->isSubmenuOpen() && menu()->submenu() ? accessibleOf(menu()->submenu()) : nullptr;
    }
    // The menu whose submenu this is, or none.
    TVXSuggestionsMenuViewController *parentMenu() const
    {
        return qobject_cast<TVXSuggestionsMenuViewController *>(menu()->parentWidget());
    }

    // Tries the menu above first, so a submenu names its menu and not the field. The field is
    // named only if it in turn reports this very menu as its visible pop-up; otherwise the
    // widget's ordinary parent stands.
    QAccessibleInterface *parent() const override
    {
        if (TVXSuggestionsMenuViewController *above = parentMenu())
            return accessibleOf(above);
        QLineEdit *field = menu()->parentTextField;
        if (field && TVXSuggestionsAccessibility::suggestionsWindow(field) == menu())
            return accessibleOf(field);
        return QAccessibleWidget::parent();
    }
    int childCount() const override { return QAccessibleWidget::childCount() + (submenu() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        // The same numbering as for the field: own children first, then the open submenu.
        const int own = QAccessibleWidget::childCount();
        return index < own ? QAccessibleWidget::child(index) : (index == own ? submenu() : nullptr);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child == submenu())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
};

// Qt asks with the object's class name and then with those of its base classes, so subclasses of
// both types are covered. Returning null leaves the object to the other factories, which is how
// unmarked line edits keep Qt's standard interface. Qt takes ownership of the returned interface.
QAccessibleInterface *factory(const QString &key, QObject *object)
{
    if (key == QLatin1String("QLineEdit") && object->property(SuggestibleProperty).toBool())
        return new SuggestibleFieldAccessible(static_cast<QLineEdit *>(object));
    if (key == QLatin1String("TVXSuggestionsMenuViewController"))
        return new SuggestionsWindowAccessible(static_cast<TVXSuggestionsMenuViewController *>(object));
    return nullptr;
}

} // namespace

namespace TVXSuggestionsAccessibility {

// Mark a field before its accessible interface is first asked for: Qt caches one interface per
// object, and one made earlier would stay the plain line edit's.
void makeSuggestible(QLineEdit *field)
{
    // The static initialiser runs once, so the factory is installed a single time however many
    // fields are marked.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed)
    if (field)
        field->setProperty(SuggestibleProperty, true);
}

void setSuggestionsWindow(QLineEdit *field, QWidget *window)
{
    // Setting the same window again sends no events, so callers may repeat the call.
    if (!field || field->property(WindowProperty).value<QPointer<QObject>>().data() == window)
        return;
    // Stored before the events go out, because a client may ask for the field's children while it
    // handles them. The guarded pointer reads as null once the pop-up is destroyed.
    field->setProperty(WindowProperty, QVariant::fromValue(QPointer<QObject>(window)));
    // The field's children changed.
    QAccessibleEvent event(field, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
    if (window) {
        QAccessibleEvent created(window, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&created);
    }
}

QWidget *suggestionsWindow(const QLineEdit *field)
{
    if (!field)
        return nullptr;
    QObject *window = field->property(WindowProperty).value<QPointer<QObject>>().data();
    auto *widget = qobject_cast<QWidget *>(window);
    // Visibility is tested at each call, so a pop-up that was hidden without being unset here is
    // not reported as a child.
    return widget && widget->isVisible() ? widget : nullptr;
}

} // namespace TVXSuggestionsAccessibility
