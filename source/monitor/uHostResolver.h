#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

// Host names are resolved here, off the caller's thread: a slow name server holds up only the
// names behind it. Up to four workers, made as the names come; they are detached and share
// their state with this object, so its destruction never waits for a lookup, and answers that
// come after it are dropped.
class THostResolver
{
public:
    // Called on a worker: the asker's key and the address (network byte order), or nullopt.
    using Deliver = std::function<void(quint64 aKey, std::optional<quint32> aAddress)>;

    explicit THostResolver(Deliver aDeliver);
    ~THostResolver();
    THostResolver(const THostResolver &) = delete;
    THostResolver &operator=(const THostResolver &) = delete;

    void Resolve(quint64 aKey, QByteArray aHost);

private:
    struct TShared;
    static void Work(std::shared_ptr<TShared> aShared);

    std::shared_ptr<TShared> FShared;
};
