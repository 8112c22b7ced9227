// libFuzzer target over a configuration file the user opens: the bounded property-list reader, then the one reader
// of the dictionary (shared with auto-provisioning). Whatever the bytes, a file read gives exactly the five
// settings in order, each of its type and within its bounds, and only the five keys are ever skipped.
#include "ConfigurationDictionary.h"
#include "ConfigurationFile.h"
#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const ConfigurationFile::ReadResult file = ConfigurationFile::parse(bytes);
    fuzzCheck(bool(file.dictionary) != !file.error.isEmpty(), "a dictionary with an error, or neither");
    if (!file.dictionary)
        return 0;

    namespace CD = ConfigurationDictionary;
    QStringList skipped;
    const QList<CD::Setting> settings = CD::settings(*file.dictionary, CD::Source::ConfigurationFile, &skipped);
    static const QStringList keys{"UserName", "ServerName", "ServerPort", "SIPEnabled", "SIPNATType"};
    fuzzCheck(settings.size() == keys.size(), "not five settings");
    for (int i = 0; i < keys.size(); ++i)
        fuzzCheck(settings.at(i).key == keys.at(i), "a setting out of order");
    const auto of = [&](int i, int type) {
        fuzzCheck(settings.at(i).value.userType() == type, "a setting of the wrong type");
        return settings.at(i).value;
    };
    fuzzCheck(of(0, QMetaType::QString).toString().size() <= CD::MaxLoginIDLength, "a login ID beyond its bound");
    fuzzCheck(of(1, QMetaType::QString).toString().size() <= CD::MaxServerNameLength, "a server name beyond its bound");
    const int port = of(2, QMetaType::Int).toInt();
    fuzzCheck(port >= 1 && port <= 65535, "no port number");
    of(3, QMetaType::Bool);
    const int nat = of(4, QMetaType::Int).toInt();
    fuzzCheck(nat >= 0 && nat <= 2, "no NAT type");

    static const QStringList dictionaryKeys{CD::LoginIDKey, CD::ServerNameKey, CD::ServerPortKey, CD::SoftPhoneEnabledKey,
                                            CD::SoftPhoneNATTypeKey};
    for (const QString &key : skipped)
        fuzzCheck(dictionaryKeys.contains(key) && skipped.count(key) == 1, "a key skipped that is none of the five");
    fuzzCheck(CD::settingsFromDictionary(*file.dictionary, CD::Source::ConfigurationFile).size() == keys.size(),
              "the map form differs");
    return 0;
}
