/*
 * Turns a folder's data array into the rows of the online check, and reads the check's settings
 * from PublicParam, held within the header's ranges. Missing values fall back to the defaults
 * before the range is applied.
 */
#include "uPingCheck.h"

#include "TJsonNode.h"
#include "uDeploySettings.h"
#include "uDocument.h"
#include "uProbeMethod.h"

#include <algorithm>

namespace {

TCheckRow rowOf(const TJsonNode &item)
{
    return {item.stringOf(DocKey::Key),
            item.stringOf(DocKey::Server),
            item.stringOf(DocKey::User),
            item.stringOf(DocKey::Description),
            item.stringOf(DocKey::SendMailTimeout),
            item.stringOf(DocKey::Email),
            ProbePortOf(item)};
}

} // namespace

QList<TCheckRow> CheckRowsOf(const TJsonNode &data)
{
    QList<TCheckRow> rows;
    for (const auto &item : data) {
        // A folder is opened one level only. Each child in its data array becomes a row, whatever
        // its own type, and folders inside it are not opened further.
        if (IsItemType(*item, ItemType::Server)) {
            rows << rowOf(*item);
        } else if (IsItemType(*item, ItemType::Folder)) {
            if (const TJsonNode *inner = item->find(DocKey::Data)) {
                for (const auto &child : *inner)
                    rows << rowOf(*child);
            }
        }
    }
    return rows;
}

int CheckRetryTimes(const TJsonNode &publicParam)
{
    // A stored retrytimes of 0 gives 1 and 25 gives 10; a missing value gives 3.
    return int(
        std::clamp<qint64>(publicParam.intOf(DocKey::RetryTimes, kDefaultRetryTimes), kMinRetryTimes, kMaxRetryTimes));
}

int CheckIntervalMinutes(const TJsonNode &publicParam)
{
    // An intervaltime of 2 gives 5 and 3000 gives 1440; a missing value gives 5.
    return int(std::clamp<qint64>(publicParam.intOf(DocKey::IntervalTime, kDefaultIntervalMinutes), kMinIntervalMinutes,
                                  kMaxIntervalMinutes));
}

int CheckAttemptTimeoutMs() { return DeployNumberValue(DeployNumber::CheckTimeoutMs()); }
