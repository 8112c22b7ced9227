/*
 * Runs LateLibrary::load() with functions that exist, with a missing library and with a missing
 * function. Loading is all or nothing: either both pointers are set and nothing is logged, or both
 * are null and one warning names the cause and what goes without.
 */
#include "LateLibrary.h"
#include "Log.h"

#include <QMutex>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The warnings logged while it lives.
class Warnings {
public:
    Warnings()
    {
        m_id = Log::addHandler(Log::Level::Warning, [this](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker lock(&m_mutex);
            m_lines.append(message);
        });
    }
    // The handler holds this, so it is taken out before the mutex and the list it uses are
    // destroyed.
    ~Warnings() { Log::removeHandler(m_id); }
    QStringList lines()
    {
        // Flushed before the lock is taken: the handler needs the same mutex, and waiting for it
        // while holding that would deadlock.
        Log::flush(); // handlers are called from the log's own thread
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    int m_id;
    QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST(LateLibrary, ResolvesTheFunctionsOrNoneAndSaysWhatGoesWithout)
{
    struct Case {
        const char *soname;
        const char *second; // a function beside strlen
        bool loaded;
        const char *said;
    };
    // In the last case strlen does exist in the library, yet its pointer must end up null as well
    // because its companion is missing.
    const Case cases[] = {
        {"libc.so.6", "strcmp", true, nullptr},
        {"libtolvanex-absent.so.1", "strcmp", false, "libtolvanex-absent.so.1 cannot be loaded"},
        {"libc.so.6", "tolvanex_absent_function", false, "libc.so.6 has no tolvanex_absent_function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.soname + std::string(" ") + c.second);
        // One per case, so the count of warnings below covers this load() alone.
        Warnings warnings;
        // Both pointers start out non-null (second merely holds some address), so finding them
        // null after a failure proves that load() cleared them.
        decltype(&std::strlen) length = &std::strlen;
        void *second = &length;
        const bool loaded =
            LateLibrary::load(c.soname, {LateLibrary::function("strlen", length), LateLibrary::function(c.second, second)},
                              "the test goes without");
        EXPECT_EQ(loaded, c.loaded);
        if (c.loaded) {
            ASSERT_TRUE(length);
            EXPECT_EQ(length("four"), 4u);
            EXPECT_TRUE(second);
            EXPECT_TRUE(warnings.lines().isEmpty());
        } else {
            // Nothing half resolved is left to call.
            EXPECT_FALSE(length);
            EXPECT_FALSE(second);
            ASSERT_EQ(warnings.lines().size(), 1);
            EXPECT_TRUE(warnings.lines().first().contains(QLatin1String(c.said))) << warnings.lines().first().toStdString();
            EXPECT_TRUE(warnings.lines().first().contains(QLatin1String("the test goes without")));
        }
    }
}
