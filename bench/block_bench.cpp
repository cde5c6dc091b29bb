// Costs of attaching to and detaching from the shared block, and of a text
// round trip, next to what the bare POSIX calls, QSharedMemory (Qt 6 Core) and
// boost::interprocess take for the same job. Everything runs in one binary so
// the figures are ratios within one run.
//
// A second holder lives in this process unless the name says "ChildHolder":
// every holder opens its own descriptor, hence its own open file description,
// so OFD locks and flock behave exactly as between processes.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSharedMemory>
#include <QString>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/NamedMapping.h"
#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"

namespace {

// The text area the attach benchmarks use; any small size costs the same.
constexpr std::int32_t kAttachSize = 1024;
// 1 KiB of text needs room for its four terminating zero bytes, so the
// round-trip benchmarks use a 2048-byte text area and a 1024-byte text.
constexpr std::int32_t kTextArea = 2048;
constexpr std::size_t kTextBytes = 1024;

// Names carry the pid so parallel runs, and leftovers of killed runs, never meet.
std::string NameFor(const char* Tag) {
    return "kyoyu-bench-" + std::to_string(getpid()) + "-" + Tag;
}

// The POSIX object name of NameFor(Tag). Appended, not "/" + a string: GCC
// 12 at -O3 warns of an overlap (-Wrestrict) in the inlined insert that
// such a sum makes, which cannot happen.
std::string PathFor(const char* Tag) {
    std::string path = "/";
    path += NameFor(Tag);
    return path;
}

std::string Text1K() {
    std::string text(kTextBytes, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// --- TCommonMemory ------------------------------------------------------

// Attaches and detaches one holder per iteration; afterwards a holder must
// arrive as number `ArrivalAfter`, or some attach went wrong.
void AttachDetach(benchmark::State& state, const std::string& Name, std::int32_t ArrivalAfter,
                  std::int32_t Size = kAttachSize) {
    for (auto _ : state) {
        TCommonMemory block(Name, Size);
        benchmark::DoNotOptimize(block.UserCount);
    }
    TCommonMemory check(Name, Size);
    if (check.UserCount != ArrivalAfter) state.SkipWithError("a holder was left behind or did not attach");
}

void BM_CommonMemory_AttachDetach_Sole(benchmark::State& state) { AttachDetach(state, NameFor("sole"), 1); }

// The same for a text area of state.range(0) bytes.
void BM_CommonMemory_AttachDetach_Sole_Size(benchmark::State& state) {
    AttachDetach(state, NameFor("sole-size"), 1, static_cast<std::int32_t>(state.range(0)));
}

void BM_CommonMemory_AttachDetach_WithHolder(benchmark::State& state) {
    const std::string name = NameFor("holder");
    TCommonMemory holder(name, kAttachSize);
    if (holder.UserCount != 1) {
        state.SkipWithError("could not create the block");
        return;
    }
    AttachDetach(state, name, 2);
}

// What `kyoyu-block bridge` does for each block while a holder has it: the
// holding without counting, its gate let go, and the view that checks the
// length; then both are let go. Against AttachDetach_WithHolder.
void BM_Bridge_KeepMapping_WithHolder(benchmark::State& state) {
    const std::string name = NameFor("bridge");
    TCommonMemory holder(name, kAttachSize);
    if (holder.UserCount != 1) {
        state.SkipWithError("could not create the block");
        return;
    }
    const std::size_t length = shared::BlockLength(kAttachSize);
    for (auto _ : state) {
        platform::TMappingHandle handle = platform::KeepMapping(name, length);
        handle.ReleaseGate();
        const platform::TMappedView view = platform::MapView(handle, length);
        if (!view) {
            state.SkipWithError("the bridge could not map the block");
            return;
        }
    }
    // The bridge never counts itself.
    TCommonMemory check(name, kAttachSize);
    if (check.UserCount != 2) state.SkipWithError("the bridge changed the counter");
}

// The same with the other holder in a forked child, to show that the
// in-process holder stands for another process faithfully.
void BM_CommonMemory_AttachDetach_ChildHolder(benchmark::State& state) {
    const std::string name = NameFor("child");
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        state.SkipWithError("fork failed");
        return;
    }
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        {
            TCommonMemory holder(name, kAttachSize);
            const char ok = holder.UserCount == 1 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            char byte;
            (void)!read(release[0], &byte, 1);  // returns when the parent closes its end
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 'n';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    if (ok == 'y') {
        AttachDetach(state, name, 2);
    } else {
        state.SkipWithError("the child could not create the block");
    }
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
}

// --- The floor: bare POSIX calls ----------------------------------------

const std::size_t kAttachLength = shared::BlockLength(kAttachSize);

// A holder stores into its counter, so its page is faulted in (and, for a
// new object, allocated and zeroed); the Touch floors add that one store.
void StoreIntoCounter(void* Data) {
    static_cast<volatile char*>(Data)[kAttachSize] = 1;
}

void OpenMapClose(benchmark::State& state, bool Touch) {
    const std::string path = PathFor("floor");
    const int holder = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (holder < 0 || ftruncate(holder, static_cast<off_t>(kAttachLength)) != 0) {
        state.SkipWithError("could not create the object");
        if (holder >= 0) close(holder);
        shm_unlink(path.c_str());
        return;
    }
    for (auto _ : state) {
        const int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        void* data = mmap(nullptr, kAttachLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(data);
        if (Touch) StoreIntoCounter(data);
        munmap(data, kAttachLength);
        close(fd);
    }
    close(holder);
    shm_unlink(path.c_str());
}

void BM_Floor_OpenMapClose(benchmark::State& state) { OpenMapClose(state, false); }
void BM_Floor_OpenMapTouchClose(benchmark::State& state) { OpenMapClose(state, true); }

void CreateMapUnlink(benchmark::State& state, bool Touch, std::size_t Size = kAttachSize) {
    const std::string path = PathFor("floor-create");
    const std::size_t length = shared::BlockLength(Size);
    for (auto _ : state) {
        const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
            state.SkipWithError("ftruncate failed");
            close(fd);
            shm_unlink(path.c_str());
            break;
        }
        void* data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(data);
        if (Touch) static_cast<volatile char*>(data)[Size] = 1;
        munmap(data, length);
        close(fd);
        shm_unlink(path.c_str());
    }
}

void BM_Floor_CreateMapUnlink(benchmark::State& state) { CreateMapUnlink(state, false); }
void BM_Floor_CreateMapTouchUnlink(benchmark::State& state) { CreateMapUnlink(state, true); }
// The sole floor with the store for a text area of state.range(0) bytes.
void BM_Floor_CreateMapTouchUnlink_Size(benchmark::State& state) {
    CreateMapUnlink(state, true, static_cast<std::size_t>(state.range(0)));
}

// --- QSharedMemory ------------------------------------------------------

QString QtKeyFor(const char* Tag) { return QString::fromStdString(NameFor(Tag)); }

void BM_QSharedMemory_AttachDetach_WithHolder(benchmark::State& state) {
    QSharedMemory holder(QtKeyFor("qt-holder"));
    if (!holder.create(static_cast<qsizetype>(kAttachLength))) {
        state.SkipWithError(holder.errorString().toStdString().c_str());
        return;
    }
    QSharedMemory other(holder.key());
    for (auto _ : state) {
        if (!other.attach()) {
            state.SkipWithError(other.errorString().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(other.data());
        other.detach();
    }
}

void BM_QSharedMemory_CreateDetach_Sole(benchmark::State& state) {
    QSharedMemory block(QtKeyFor("qt-sole"));
    for (auto _ : state) {
        if (!block.create(static_cast<qsizetype>(kAttachLength))) {
            state.SkipWithError(block.errorString().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(block.data());
        block.detach();
    }
}

// --- boost::interprocess ------------------------------------------------

namespace bip = boost::interprocess;

void BM_Boost_OpenMap_WithHolder(benchmark::State& state) {
    const std::string name = NameFor("boost");
    bip::shared_memory_object::remove(name.c_str());
    try {
        bip::shared_memory_object holder(bip::create_only, name.c_str(), bip::read_write);
        holder.truncate(static_cast<bip::offset_t>(kAttachLength));
        bip::mapped_region holderView(holder, bip::read_write);
        for (auto _ : state) {
            bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
            bip::mapped_region view(object, bip::read_write);
            benchmark::DoNotOptimize(view.get_address());
        }
    } catch (const bip::interprocess_exception& e) {
        state.SkipWithError(e.what());
    }
    bip::shared_memory_object::remove(name.c_str());
}

// --- Text round trip of 1 KiB -------------------------------------------

void BM_CommonMemory_WriteReadText_1K(benchmark::State& state) {
    const std::string text = Text1K();
    TCommonMemory block(NameFor("text"), kTextArea);
    block.WriteText(text);
    if (block.ReadText() != text) {
        state.SkipWithError("the text did not survive the round trip");
        return;
    }
    for (auto _ : state) {
        block.WriteText(text);
        std::string back = block.ReadText();
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kTextBytes));
}

// The same bytes in and out of a shared mapping with nothing around them.
void BM_Memcpy_WriteRead_1K(benchmark::State& state) {
    const std::string text = Text1K();
    const std::string path = PathFor("memcpy");
    const std::size_t length = shared::BlockLength(kTextArea);
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    void* data = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(length)) == 0)
        data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        state.SkipWithError("could not map the object");
    } else {
        auto* block = static_cast<char*>(data);
        std::vector<char> back(kTextBytes);
        for (auto _ : state) {
            std::memcpy(block, text.data(), kTextBytes);
            benchmark::ClobberMemory();
            std::memcpy(back.data(), block, kTextBytes);
            benchmark::DoNotOptimize(back.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kTextBytes));
        munmap(data, length);
    }
    if (fd >= 0) close(fd);
    shm_unlink(path.c_str());
}

void BM_QSharedMemory_LockedWriteRead_1K(benchmark::State& state) {
    const std::string text = Text1K();
    QSharedMemory block(QtKeyFor("qt-text"));
    if (!block.create(static_cast<qsizetype>(shared::BlockLength(kTextArea)))) {
        state.SkipWithError(block.errorString().toStdString().c_str());
        return;
    }
    std::vector<char> back(kTextBytes);
    for (auto _ : state) {
        block.lock();
        std::memcpy(block.data(), text.data(), kTextBytes);
        block.unlock();
        block.lock();
        std::memcpy(back.data(), block.constData(), kTextBytes);
        block.unlock();
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kTextBytes));
}

// --- Readers and a writer at once -----------------------------------------

// Seven reader processes copy the text out as fast as they can while this
// process writes it: one iteration is one write. "reads/s" is every reader's
// copies together, "timed out" the writes whose lock was not had within the
// bound (dropped), "slowest ms" the longest single write.
constexpr int kContendingReaders = 7;

struct TReaderBoard {
    std::atomic<bool> Stop;
    std::atomic<int> Ready;
    std::atomic<long> Reads[kContendingReaders];
};

void BM_CommonMemory_Text_7Readers1Writer(benchmark::State& state) {
    const std::string name = NameFor("contended");
    const std::string text = Text1K();
    void* shared = mmap(nullptr, sizeof(TReaderBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        state.SkipWithError("could not map the readers' board");
        return;
    }
    auto* board = new (shared) TReaderBoard{};
    platform::TMappingHandle writer = platform::CreateMapping(name, shared::BlockLength(kTextArea));
    platform::TMappedView writerView = platform::MapView(writer, shared::BlockLength(kTextArea));
    writer.ReleaseGate();
    std::vector<pid_t> readers;
    for (int i = 0; writerView && i < kContendingReaders; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            platform::TMappingHandle handle = platform::OpenMapping(name);
            platform::TMappedView view = platform::MapView(handle, shared::BlockLength(kTextArea));
            handle.ReleaseGate();
            std::vector<char> back(kTextBytes);
            board->Ready.fetch_add(1);
            while (!board->Stop.load(std::memory_order_relaxed)) {
                const platform::TTextLock lock = handle.LockText(platform::TLockKind::Shared);
                if (!lock) continue;
                std::memcpy(back.data(), view.Data(), kTextBytes);
                board->Reads[i].fetch_add(1, std::memory_order_relaxed);
            }
            _exit(0);
        }
        if (pid > 0) readers.push_back(pid);
    }
    while (writerView && board->Ready.load() < static_cast<int>(readers.size())) usleep(1000);
    auto readsSoFar = [&] {
        long reads = 0;
        for (const auto& count : board->Reads) reads += count.load();
        return reads;
    };
    if (!writerView || readers.size() != kContendingReaders) {
        state.SkipWithError("could not start the readers");
    } else {
        long timedOut = 0;
        double slowest = 0;
        const long readsBefore = readsSoFar();
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            {
                const platform::TTextLock lock = writer.LockText(platform::TLockKind::Exclusive);
                if (lock) {
                    std::memcpy(writerView.Data(), text.data(), kTextBytes);
                } else {
                    ++timedOut;
                }
            }
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const long reads = readsSoFar() - readsBefore;
        state.counters["writes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["reads/s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
        state.counters["timed out"] = static_cast<double>(timedOut);
        state.counters["slowest ms"] = slowest;
    }
    board->Stop.store(true);
    for (const pid_t pid : readers) waitpid(pid, nullptr, 0);
    platform::UnmapView(writerView);
    static_cast<void>(platform::CloseMapping(writer));
    munmap(shared, sizeof(TReaderBoard));
}

// --- The locks alone: one lock and unlock of each kind ---

// The block's locks (holder, reset, gate, text, intent and waiting
// readers): an OFD write lock on one byte far past the data.
void BM_Lock_OfdByte(benchmark::State& state) {
    const std::string path = PathFor("lock-ofd");
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("could not create the object");
        return;
    }
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_start = (1LL << 40) + 1;
    lock.l_len = 1;
    for (auto _ : state) {
        lock.l_type = F_WRLCK;
        fcntl(fd, F_OFD_SETLKW, &lock);
        lock.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &lock);
    }
    close(fd);
    shm_unlink(path.c_str());
}

// flock on the descriptor, next to the byte lock: cheaper, but a record lock
// (a Windows program's LockFileEx under Wine) never meets it, so the text
// lock cannot be one.
void BM_Lock_Flock(benchmark::State& state) {
    const std::string path = PathFor("lock-flock");
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("could not create the object");
        return;
    }
    for (auto _ : state) {
        flock(fd, LOCK_EX);
        flock(fd, LOCK_UN);
    }
    close(fd);
    shm_unlink(path.c_str());
}

// What QSharedMemory::lock() and unlock() come down to on System V.
void BM_Lock_SysvSemaphore(benchmark::State& state) {
    const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id < 0 || semctl(id, 0, SETVAL, 1) != 0) {
        state.SkipWithError("could not create the semaphore");
        if (id >= 0) semctl(id, 0, IPC_RMID);
        return;
    }
    sembuf down{0, -1, SEM_UNDO};
    sembuf up{0, 1, SEM_UNDO};
    for (auto _ : state) {
        semop(id, &down, 1);
        semop(id, &up, 1);
    }
    semctl(id, 0, IPC_RMID);
}

// A lock that lives in the mapping and survives its owner's death: no system
// call while uncontended.
void BM_Lock_RobustMutex(benchmark::State& state) {
    const std::string path = PathFor("lock-mutex");
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    void* data = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, sizeof(pthread_mutex_t)) == 0)
        data = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        state.SkipWithError("could not map the object");
    } else {
        auto* mutex = static_cast<pthread_mutex_t*>(data);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        for (auto _ : state) {
            if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
            benchmark::ClobberMemory();
            pthread_mutex_unlock(mutex);
        }
        pthread_mutex_destroy(mutex);
        munmap(data, sizeof(pthread_mutex_t));
    }
    if (fd >= 0) close(fd);
    shm_unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_Floor_OpenMapClose);
BENCHMARK(BM_Floor_OpenMapTouchClose);
BENCHMARK(BM_Floor_CreateMapUnlink);
BENCHMARK(BM_Floor_CreateMapTouchUnlink);
BENCHMARK(BM_CommonMemory_AttachDetach_Sole);
// Sole attach+detach against its floor, by the text area's size: 16 B, 1 KiB,
// 64 KiB, 1 MiB, 64 MiB, 1 GiB.
BENCHMARK(BM_Floor_CreateMapTouchUnlink_Size)->Arg(16)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20)->Arg(1 << 30);
BENCHMARK(BM_CommonMemory_AttachDetach_Sole_Size)->Arg(16)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20)->Arg(1 << 30);
BENCHMARK(BM_CommonMemory_AttachDetach_WithHolder);
BENCHMARK(BM_Bridge_KeepMapping_WithHolder);
BENCHMARK(BM_CommonMemory_AttachDetach_ChildHolder);
BENCHMARK(BM_QSharedMemory_AttachDetach_WithHolder);
BENCHMARK(BM_QSharedMemory_CreateDetach_Sole);
BENCHMARK(BM_Boost_OpenMap_WithHolder);
BENCHMARK(BM_Memcpy_WriteRead_1K);
BENCHMARK(BM_CommonMemory_WriteReadText_1K);
BENCHMARK(BM_QSharedMemory_LockedWriteRead_1K);
BENCHMARK(BM_CommonMemory_Text_7Readers1Writer)->UseRealTime();
BENCHMARK(BM_Lock_OfdByte);
BENCHMARK(BM_Lock_Flock);
BENCHMARK(BM_Lock_SysvSemaphore);
BENCHMARK(BM_Lock_RobustMutex);

BENCHMARK_MAIN();
