// libFuzzer target over the lists' reading of the server's list pages, list events, redirect settings and Mobrix
// phones: an XML-RPC value (a page with or without "entries", an array of moved-data records, of redirects or of
// phones) goes through the four entry kinds, the list model's texts and sort values, the call list's drag and
// e-mail, the redirect rules and the Mobrix validator. Checks that no entry id becomes a file name with a path in it
// and that nothing grows beyond what was sent.
#include "FuzzApplication.h"
#include "FuzzCheck.h"
#include "FuzzRpcValue.h"
#include "TVXCallListViewController.h"
#include "TVXFMCPhoneValidator.h"
#include "TVXFMCViewController.h"
#include "TVXGetListOperation.h"
#include "TVXJavaMillisValueTransformer.h"
#include "TVXListModel.h"
#include "TVXRedirectViewController.h"
#include "TVXTimeIntervalFormatter.h"
#include "YXPConstants.h"

#include <QLocale>
#include <QMimeData>
#include <cstdint>

namespace {

TVXListEntryPtr makeCall(const QVariantMap &r)
{
    return TVXCallListEntry::callListEntryWithDictionary(r);
}
TVXListEntryPtr makeFax(const QVariantMap &r)
{
    return TVXFaxListEntry::faxListEntryWithDictionary(r);
}
TVXListEntryPtr makeVoicemail(const QVariantMap &r)
{
    return TVXVoicemail::voicemailWithDictionary(r);
}
TVXListEntryPtr makeRecording(const QVariantMap &r)
{
    return TVXMonitorRecording::recordingWithDictionary(r);
}

void checkEntries(const QVector<TVXListEntryPtr> &entries, int records)
{
    fuzzCheck(entries.size() <= records, "more entries than records");
    TVXListModel model({TVXListModel::Column::Icon, TVXListModel::Column::Name, TVXListModel::Column::Number,
                        TVXListModel::Column::Group, TVXListModel::Column::Time, TVXListModel::Column::Duration,
                        TVXListModel::Column::Play, TVXListModel::Column::Mailbox, TVXListModel::Column::Folder});
    model.appendEntries(entries);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            for (int role : {int(Qt::DisplayRole), int(TVXListModel::SortRole), int(TVXListModel::ProgressRole)})
                model.data(model.index(row, column), role);
    QStringList ids;
    for (const TVXListEntryPtr &entry : entries) {
        fuzzCheck(entry->hasRemoteNumber() == !entry->remoteNumber().isEmpty(), "hasRemoteNumber against the number");
        if (const auto *recording = qobject_cast<const TVXRecording *>(entry.get())) {
            const QString name = recording->fileName();
            fuzzCheck(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".."),
                      "a drag-out file name with a path");
        }
        if (const auto *call = qobject_cast<const TVXCallListEntry *>(entry.get())) {
            const QUrl mail = TVXCallListViewController::mailURL(*call, QLocale::c());
            fuzzCheck(mail.scheme() == QLatin1String("mailto"), "an e-mail that is no mailto address");
        }
        ids.append(entry->ID());
    }
    if (!entries.isEmpty()) {
        const std::unique_ptr<QMimeData> drag(TVXCallListViewController::writeRows(entries));
        fuzzCheck(drag && drag->text() == entries.first()->remoteNumber(), "a drag without the first number");
    }
    model.removeEntriesWithIDs(ids);
    fuzzCheck(model.rowCount() == 0, "rows left after removing every id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzzGuiApplication();
    const std::optional<QVariant> read = fuzzRpcValue(bytes, size);
    if (!read)
        return 0;
    const QVariant value = *read;

    // A page of any of the four lists.
    const int records = int(value.toMap().value(YXPCallListKeyEntries).toList().size());
    for (auto make : {&makeCall, &makeFax, &makeVoicemail, &makeRecording})
        if (const auto page = TVXGetListOperation::entriesFromResult(value, YXPCallListKeyEntries, make))
            checkEntries(*page, records);

    // Events: one record, a list of records or ids, moved-data records.
    const QVariantList list = value.userType() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    QVector<TVXListEntryPtr> pushed;
    for (const QVariant &item : list) {
        QVariantMap record = item.toMap();
        if (record.contains(YXPVoicemailListEntryMovedDataKeyVoicemailListEntry))
            record = record.value(YXPVoicemailListEntryMovedDataKeyVoicemailListEntry).toMap();
        else if (record.contains(YXPFaxListEntryMovedDataKeyFaxListEntry))
            record = record.value(YXPFaxListEntryMovedDataKeyFaxListEntry).toMap();
        pushed.append(makeCall(record));
        pushed.append(makeVoicemail(record));
        pushed.append(makeRecording(record));
        // Redirect settings and Mobrix phones.
        TVXRedirectValueTransformers::isNoGroupNumber(item);
        TVXRedirectValueTransformers::mailboxCheckBox(record.value(YXPRedirectSettingKeyDestinationType));
        const QString digits =
            TVXRedirectTargetNumberFormatter::filterString(record.value(YXPRedirectSettingKeyLastDestinationNumber).toString());
        for (const QChar c : digits)
            fuzzCheck(c >= QLatin1Char('0') && c <= QLatin1Char('9'), "a target number with more than digits");
        std::optional<Error> error;
        if (!TVXFMCPhoneValidator::validateFMCPhone(item, &error) && error)
            fuzzCheck(error->code() >= 1 && error->code() <= 6, "a validator code out of its range");
        TVXFMCPhonesModel::scheduleText(record.value(YXPFMCPhoneKeySchedules));
        TVXJavaMillisValueTransformer::reverseTransformedValue(TVXJavaMillisValueTransformer::transformedValue(item));
        TVXTimeIntervalFormatterValueTransformer::transformedValue(item);
    }
    checkEntries(pushed, int(list.size()) * 3);
    return 0;
}
