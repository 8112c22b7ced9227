/*
 * Finds the source tree: a non-empty environment variable wins over the compiled-in default.
 */
#include "TestSupport.h"

namespace TestSupport {

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("TOLVANEX_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(TOLVANEX_SOURCE_DIR_DEFAULT) : dir;
}

} // namespace TestSupport
