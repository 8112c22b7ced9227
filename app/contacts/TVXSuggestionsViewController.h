#pragma once

#include "DefaultAPI.h"
#include "TVXSuggestionItem.h"
#include "VCardReader.h"

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

#include <QLineEdit>
class TVXContactSearch;
class TVXRESTAPI;
class TVXSuggestionsMenuViewController;
class TVXSuggestionsWindowController;

// Offers contacts with their numbers under a dial or search field while the user types. Each change of the text
// before the caret starts two searches 0.1 s later, the user's own address book (at most 25 contacts) and the
// server's (page 0), each only when the field still holds that text; each non-empty batch is ranked (titles in plain
// order, those beginning with the text first, ignoring case and diacritics) and appended; the pop-up opens with the
// first. The list of an earlier text stays while a search runs, and goes when one ends without a suggestion. Titles set the start
// of a word matching the text in bold. Up and Down move through the pop-up with the caret in the field, and the selected
// contact's title completes the field (the typed part stays unselected); Right opens the submenu of a contact's numbers; a delete
// closes the pop-up; Escape closes it or searches again. Subclasses read selectedSuggestion (its value is the number to dial).
//
// Main thread only.
class TVXSuggestionsViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXSuggestionsViewController(QWidget *parent = nullptr);
    ~TVXSuggestionsViewController() override;

    // The field whose typing drives the suggestions; set by the subclass once its field exists.
    QLineEdit *suggestionsTextField() const { return m_field; }
    void setSuggestionsTextField(QLineEdit *field);
    TVXSuggestionsWindowController *suggestionsWindowController();
    const std::optional<TVXSuggestionItem> &selectedContactSuggestion() const { return m_selected; }
    void cancelSuggestions();

    // The process's one search of the user's own address book (the program's context keeps it); none without.
    static TVXContactSearch *contactSearch();
    // Replaces the sources (tests): the user's own address book search and the REST facade.
    void setSources(TVXContactSearch *search, TVXRESTAPI *api);

    static TVXSuggestionTitle titleForName(const QString &name, const QString &organization, const QString &searchText);
    // The same with the expression of titleExpression(searchText), made once for the titles of a search.
    static TVXSuggestionTitle titleForName(const QString &name, const QString &organization,
                                           const QRegularExpression &expression);
    static QRegularExpression titleExpression(const QString &searchText);
    static QList<TVXSuggestionItem> sortSuggestionsArray(QList<TVXSuggestionItem> suggestions, const QString &searchText);
    QList<TVXSuggestionItem> suggestionsFromContacts(const QList<VCardContact> &contacts, const QString &searchText);
    static QList<TVXSuggestionItem> suggestionsFromContactList(const ContactList &page, const QString &searchText);
    static QString iconForLabel(const QString &vcardType);

protected:
    void updateSuggestionsFromControl();
    void updateWithSelectedSuggestion(TVXSuggestionsMenuViewController *menu);
    // A subclass hears of every change of the selection.
    virtual void suggestionSelectionDidChange() {}
    // Whether found contacts may be shown now (a subclass with a list of its own open may say no).
    virtual bool shouldOfferSuggestions() const { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addBatch(QList<TVXSuggestionItem> batch, const QString &typed, const QString &search, quint64 generation);
    void chainEnded(const QString &typed, quint64 generation);
    void updateFieldEditor(const QString &text);

    QPointer<QLineEdit> m_field;
    TVXSuggestionsWindowController *m_window = nullptr;
    std::optional<TVXSuggestionItem> m_selected;
    bool m_skipNextSuggestion = false;
    quint64 m_generation = 0;
    int m_runningChains = 0; // of the newest search
    quint64 m_lastSuggestionID = 0;
    QList<TVXSuggestionItem> m_shown; // the list A of the newest search
    QPointer<TVXContactSearch> m_search;
    QPointer<TVXRESTAPI> m_api;
    bool m_sourcesSet = false;
};
