/*
 * Registers with the shell's context what the lists offer: a shared redirect settings holder, a
 * reset action and five windows. install only stores factories and lambdas; the widgets are made
 * when a window's lambda runs. The call, voicemail and fax lambdas also note their list in
 * m_lists, which the reset action walks later, so module and context must outlive what is
 * registered here. start then asks for the redirect holder.
 */
#include "ListsModule.h"

#include "ClientContext.h"
#include "Log.h"
#include "TVXCallListViewController.h"
#include "TVXFMCViewController.h"
#include "TVXFaxListViewController.h"
#include "TVXListWindowController.h"
#include "TVXRedirectSettingsController.h"
#include "TVXRedirectViewController.h"
#include "TVXVoicemailListViewController.h"
#include "WindowIdentifiers.h"

#include <QCoreApplication>

namespace {

// The titles are looked up under the context "ListsModule", so translations filed under another
// context are not found.
QString tr(const char *text)
{
    return QCoreApplication::translate("ListsModule", text);
}

} // namespace

void ListsModule::install(ClientContext &context)
{
    context.setOwnedServiceFactory<TVXRedirectSettingsController>(
        [&context] { return std::make_unique<TVXRedirectSettingsController>(context.connectionManager()); });
    // The pointers are weak because a window's widget may be destroyed while its entry stays in
    // the list; a null entry is skipped.
    context.setAction(QStringLiteral("ResetLists"), [this] {
        for (const QPointer<TVXListViewController> &list : std::as_const(m_lists))
            if (list)
                list->clearEntries();
    });
    // The protocol resolves to the holder registered above, so those who ask for either type work
    // on the same settings.
    context.setServiceFactory<RedirectSettingsControllerProtocol>(
        [&context]() -> RedirectSettingsControllerProtocol * { return context.service<TVXRedirectSettingsController>(); });

    context.registerWindow({QString::fromLatin1(WindowIdentifiers::CallList), QStringLiteral("CallListWindow"), tr("Call List"),
                            [this, &context]() -> QWidget * {
                                auto *list = new TVXCallListViewController(context.connectionManager(), context.settings());
                                m_lists.append(list);
                                return new TVXListWindowController(list);
                            }});
    context.registerWindow({QString::fromLatin1(WindowIdentifiers::VoicemailList), QStringLiteral("VoicemailListWindow"),
                            tr("Voicemail and Records"), [this, &context]() -> QWidget * {
                                auto *list = new TVXVoicemailListViewController(context.connectionManager(), context.settings());
                                m_lists.append(list);
                                return new TVXListWindowController(list);
                            }});
    context.registerWindow({QString::fromLatin1(WindowIdentifiers::FaxList), QStringLiteral("FaxListWindow"), tr("Fax List"),
                            [this, &context]() -> QWidget * {
                                auto *list = new TVXFaxListViewController(context.connectionManager(), context.settings());
                                m_lists.append(list);
                                return new TVXListWindowController(list);
                            }});
    // This window and the next are not noted in m_lists, so ResetLists leaves them as they are.
    context.registerWindow({QString::fromLatin1(WindowIdentifiers::Redirect), QStringLiteral("RedirectWindow"), tr("Redirection"),
                            [&context]() -> QWidget * {
                                return new TVXListWindowController(new TVXRedirectViewController(
                                    context.service<TVXRedirectSettingsController>(), context.connectionManager()));
                            }});
    context.registerWindow(
        {QString::fromLatin1(WindowIdentifiers::FMC), QStringLiteral("MobrixWindow"), tr("Mobrix"), [&context]() -> QWidget * {
             return new TVXListWindowController(new TVXFMCViewController(context.connectionManager()));
         }});
}

void ListsModule::start(ClientContext &context)
{
    TVX_LOG_INFO("Starting lists");
    // The result is dropped: the call is made so that the holder exists from the start, before a
    // window asks for it.
    context.service<TVXRedirectSettingsController>();
}
