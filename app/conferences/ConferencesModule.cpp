/*
 * Hooks the managed conferences into the client: it registers the validator's texts, then a window
 * entry whose factory builds a list window controller around a new conferences view controller.
 */
#include "ConferencesModule.h"

#include "ClientContext.h"
#include "ConferenceSupport.h"
#include "TVXConferencesViewController.h"
#include "TVXListWindowController.h"
#include "TVXManagedConferenceValidator.h"
#include "WindowIdentifiers.h"

void ConferencesModule::install(ClientContext &context)
{
    TVXManagedConferenceValidator::registerTexts();
    context.registerWindow({QString::fromLatin1(WindowIdentifiers::Conferences), QStringLiteral("ConferencesWindow"),
                            ConferenceSupport::text("Conferences"),
                            [] { return new TVXListWindowController(new TVXConferencesViewController); }});
}
