// The main heap's reserve: small blocks allocated after it come from one region of the heap that
// is marked for transparent huge pages; once it is released, memory a thread frees goes back to
// the system.

#include "../support/TChildRun.h"
#include "uProcessSetup.h"

#include <QFile>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {

// Whether the mapping that holds address is marked for huge pages ("hg" among its VmFlags).
bool inHugePageRegion(std::uintptr_t address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return false;
    bool inside = false;
    // A file of /proc reports no size: read it whole, not up to an end it claims.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && dash < line.indexOf(':')) { // "start-end perms offset dev ..."
            const std::uintptr_t start = line.left(dash).toULongLong(nullptr, 16);
            const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            inside = address >= start && address < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).split(' ').contains("hg");
        }
    }
    return false;
}

// The resident memory of this process in KiB, -1 when unknown.
long long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class TestProcessSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocksAfterTheReserveLieInHugePageHeap();
    void memoryAThreadFreesGoesBackOnceTheReserveIsReleased();
    void largeBlocksAreMappedOnTheirOwnOnceTheReserveIsReleased();
};

void TestProcessSetup::blocksAfterTheReserveLieInHugePageHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's allocator stands in for the C library's heap");
#endif
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        QSKIP("this kernel has no transparent huge pages");
    // The reserve changes the process's allocator for good: it runs in a child.
    const int code = RunInChild([] {
        if (!ProcessSetup::ReserveMainHeap()) {
            std::fprintf(stderr, "the reserve failed\n");
            return 1;
        }
        // What a load does: many small blocks, 32 MiB in all. The first few MiB may still come
        // from what the heap held before the reserve (up to its first 2 MiB boundary).
        std::vector<void *> blocks;
        blocks.reserve(1 << 19);
        int outside = 0;
        for (int i = 0; i < (1 << 19); ++i) {
            blocks.push_back(std::malloc(64));
            if (i >= (1 << 16) && i % 4096 == 0 && !inHugePageRegion(reinterpret_cast<std::uintptr_t>(blocks.back())))
                ++outside;
        }
        for (void *block : blocks)
            std::free(block);
        if (outside != 0) {
            std::fprintf(stderr, "%d of 112 sampled blocks lie outside a huge-page region\n", outside);
            return 2;
        }
        return 0;
    });
    QCOMPARE(code, 0);
}

void TestProcessSetup::memoryAThreadFreesGoesBackOnceTheReserveIsReleased()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's allocator stands in for the C library's heap");
#endif
    // What an RDP connect does on its session thread: megabytes of buffers set up, written and
    // freed again. The program runs with the reserve released after its load.
    const int code = RunInChild([] {
        if (!ProcessSetup::ReserveMainHeap()) {
            std::fprintf(stderr, "the reserve failed\n");
            return 1;
        }
        ProcessSetup::ReleaseMainHeapReserve();
        constexpr std::size_t block = 64 << 10;
        constexpr int blocks = 768; // 48 MiB, each block below the size malloc maps on its own
        const long long before = residentKiB();
        long long grown = 0;
        std::thread([&] {
            std::vector<void *> kept(blocks);
            for (void *&p : kept) {
                p = std::malloc(block);
                std::memset(p, 1, block);
            }
            grown = residentKiB() - before;
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                std::free(*it);
        }).join();
        const long long kept = residentKiB() - before;
        if (grown < 40 * 1024 || kept > 8 * 1024) {
            std::fprintf(stderr, "resident memory grew by %lld KiB and kept %lld KiB of it\n", grown, kept);
            return 2;
        }
        return 0;
    });
    QCOMPARE(code, 0);
}

void TestProcessSetup::largeBlocksAreMappedOnTheirOwnOnceTheReserveIsReleased()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's allocator stands in for the C library's heap");
#endif
    // A buffer of megabytes that FreeRDP allocates and clears before each connect and mostly
    // never touches again: mapped on its own, it costs no memory where it is not written.
    const int code = RunInChild([] {
        if (!ProcessSetup::ReserveMainHeap()) {
            std::fprintf(stderr, "the reserve failed\n");
            return 1;
        }
        const auto mapped = [] { return mallinfo2().hblkhd; };
        const std::size_t duringLoad = mapped();
        void *loadBuffer = std::malloc(4 << 20);
        const bool loadMapped = mapped() > duringLoad;
        std::free(loadBuffer);
        ProcessSetup::ReleaseMainHeapReserve();
        const std::size_t before = mapped();
        void *codecBuffer = std::calloc(1, 2 << 20);
        const std::size_t after = mapped();
        std::free(codecBuffer);
        if (loadMapped || after < before + (2 << 20)) {
            std::fprintf(stderr, "during the load a 4 MiB block was %s, after it a 2 MiB block %s\n",
                         loadMapped ? "mapped" : "on the heap", after > before ? "mapped" : "on the heap");
            return 2;
        }
        return 0;
    });
    QCOMPARE(code, 0);
}

QTEST_GUILESS_MAIN(TestProcessSetup)
#include "tst_processsetup.moc"
