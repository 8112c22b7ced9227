/*
 * Turns links, selected text and function calls into dialling. A link passes through m_links.open
 * to dial(), which makes the window if needed, drops numbers that cannot be dialled, asks about
 * immediate ones and emits dialRequested(). showNumber() and showWindow() act on the window, which
 * exists by the time dialRequested() is emitted. dialSelectedText() goes straight to the call
 * control instead.
 */
#include "DialRequests.h"

#include "CallServices.h"
#include "ClientContext.h"
#include "DesktopActions.h"
#include "DialURLs.h"
#include "Log.h"
#include "PlaceCall.h"
#include "RecentCalls.h"
#include "TVXCallWindowController.h"
#include "TVXDialViewController.h"

DialRequests::DialRequests(ClientContext &context, RecentCalls *recentCalls, Question ask, QObject *parent)
    : QObject(parent), m_context(context), m_recentCalls(recentCalls), m_ask(std::move(ask))
{
    // The answer tells whether the URL was a dial request, not whether it was dialled: a number
    // that dial() drops still gives true.
    m_links.open = [this](const QString &url) {
        const std::optional<DialURLs::DialRequest> request = DialURLs::dialRequest(url);
        if (!request)
            return false;
        dial(request->number, request->immediate);
        return true;
    };
    m_context.setService<DialLinks>(&m_links);
}

DialRequests::~DialRequests()
{
    // The context holds a plain pointer to a member of this object, so it is withdrawn here, but
    // only while it is still this one: links registered later by another object stay.
    if (m_context.service<DialLinks>() == &m_links)
        m_context.setService<DialLinks>(nullptr);
}

void DialRequests::setupCallWindowController()
{
    if (m_callWindowController)
        return;
    // The dial window's field is the function keys' dial view.
    if (!m_context.hasService<TVXCallWindowController::DialFieldFactory>()) {
        m_context.adoptService(std::make_unique<TVXCallWindowController::DialFieldFactory>([] {
            auto *dial = new TVXDialViewController;
            dial->setRedialButtonHidden(true);
            dial->setVerticalOffset(3.5);
            return TVXCallWindowController::DialField{dial, dial->searchField(), [dial] { dial->dial(); }};
        }));
    }
    m_callWindowController = std::make_unique<TVXCallWindowController>();
    // The recorder captures the recent calls pointer itself, so that object must exist for as long
    // as the window can record.
    m_callWindowController->setRecentCallRecorder(
        [recentCalls = m_recentCalls](const QString &number) { recentCalls->addRecentCallEntryWithNumber(number); });
}

void DialRequests::dial(const QString &number, bool immediate)
{
    // Links given at launch come before the end of the launch.
    setupCallWindowController();
    // A link's number too long to dial never reaches the dial field.
    if (!TVXAcceptsDialString(number))
        return;
    TVX_LOG_DEBUG("Trying to dial {}.", number);
    // A link that is not immediate skips the question. The answer is a button index: 0 is Call,
    // and any other value declines, so an immediate link answered with 1 is emitted with false and
    // only shown.
    if (immediate &&
        m_ask(tr("Call %1?").arg(number), tr("A link asks to call this number right away."), {tr("Call"), tr("Cancel")}) != 0) {
        emit dialRequested(number, false);
        return;
    }
    emit dialRequested(number, immediate);
}

void DialRequests::dialSelectedText()
{
    const QString text = DesktopActions::selectedText();
    TVX_LOG_DEBUG("{} selection: {}", __func__, text);
    if (text.isEmpty())
        return;
    TVX_LOG_DEBUG("Trying to dial {}.", text);
    // Outside text, called on the primary phone; no window takes part.
    if (auto *placeCall = m_context.service<PlaceCallProtocol>())
        placeCall->PlaceCall(text, TVXPhoneNumberSourceExternalText, std::nullopt);
    else
        TVX_LOG_ERROR("No call control here to dial {}.", text);
}

void DialRequests::showNumber(const QString &number, bool immediate)
{
    if (m_callWindowController)
        m_callWindowController->showNumber(number, immediate);
}

void DialRequests::showWindow()
{
    if (m_callWindowController)
        m_callWindowController->showWindow();
}
