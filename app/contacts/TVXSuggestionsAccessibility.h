#pragma once

class QLineEdit;
class QWidget;

// The suggestion pop-ups as accessibility clients see them: while a pop-up is shown under a field, it is the field's
// last accessible child and names the field as its parent; an open submenu is likewise the pop-up's last child. A
// suggestible field keeps the text interfaces of a line edit. Main thread only.
namespace TVXSuggestionsAccessibility {

// Marks a field as one that offers suggestions (the accessibility factory is installed on first use).
void makeSuggestible(QLineEdit *field);
// The pop-up window shown under the field now; none when it is hidden.
void setSuggestionsWindow(QLineEdit *field, QWidget *window);
QWidget *suggestionsWindow(const QLineEdit *field);

} // namespace TVXSuggestionsAccessibility
