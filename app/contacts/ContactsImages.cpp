#include "ContactsImages.h"

#include "TVXTheme.h"

#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initContactsResources()
{
    Q_INIT_RESOURCE(contacts_images);
}

QImage contactsImage(const QString &name)
{
    static std::once_flag once;
    std::call_once(once, initContactsResources);
    return TVXThemeImage(name);
}
