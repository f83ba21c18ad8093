/*
 * Wraps SQLite's default file layer so that chosen reads of main database files fail. install()
 * registers a copy of the real layer whose open call puts a wrapper in front of each file; apart
 * from reads, the wrapper passes calls straight on. arm() sets shared atomics that fault_now()
 * consults on main database reads, and fired() tells whether a fault was delivered. Connections
 * opened before install() do not pass through it.
 */
#include "faulty_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace faulty_vfs {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs{};
std::atomic<int> g_countdown{0}; // 0: not armed
std::atomic<bool> g_persistent{false};
std::atomic<bool> g_fired{false};

// `base` must come first, because SQLite's file pointer is cast to this type. The real layer's own
// file object lies directly behind it, in space reserved through szOsFile.
struct File {
    sqlite3_file base;
    bool main_db;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* as_file(sqlite3_file* f) {
    return reinterpret_cast<File*>(f);
}

bool fault_now() {
    if (g_fired && g_persistent) {
        return true;
    }
    int left = g_countdown.load();
    // The exchange lets each read take exactly one count even across threads, and `left` keeps the
    // value from before the step. After arm(2, false) the first read sees 2 and passes, the second
    // sees 1 and fails, and later ones see 0.
    while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) {
        g_fired = true;
        return true;
    }
    return false;
}

int x_close(sqlite3_file* f) {
    return as_file(f)->real()->pMethods->xClose(as_file(f)->real());
}
int x_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (as_file(f)->main_db && fault_now()) {
        // SQLite expects the missing part of a short read to be filled with zeros.
        std::memset(buffer, 0, static_cast<size_t>(amount));
        return SQLITE_IOERR_SHORT_READ;
    }
    return as_file(f)->real()->pMethods->xRead(as_file(f)->real(), buffer, amount, offset);
}
int x_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return as_file(f)->real()->pMethods->xWrite(as_file(f)->real(), buffer, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return as_file(f)->real()->pMethods->xTruncate(as_file(f)->real(), size);
}
int x_sync(sqlite3_file* f, int flags) {
    return as_file(f)->real()->pMethods->xSync(as_file(f)->real(), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return as_file(f)->real()->pMethods->xFileSize(as_file(f)->real(), size);
}
int x_lock(sqlite3_file* f, int level) {
    return as_file(f)->real()->pMethods->xLock(as_file(f)->real(), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return as_file(f)->real()->pMethods->xUnlock(as_file(f)->real(), level);
}
int x_check_reserved_lock(sqlite3_file* f, int* out) {
    return as_file(f)->real()->pMethods->xCheckReservedLock(as_file(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return as_file(f)->real()->pMethods->xFileControl(as_file(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) {
    return as_file(f)->real()->pMethods->xSectorSize(as_file(f)->real());
}
int x_device_characteristics(sqlite3_file* f) {
    return as_file(f)->real()->pMethods->xDeviceCharacteristics(as_file(f)->real());
}

// Version 1 of the methods: no shared memory and no memory mapping, so every page is read through x_read.
const sqlite3_io_methods METHODS = {
    1,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = as_file(f);
    // SQLite calls xClose on any file whose methods are set, so they stay null unless the real
    // open succeeds.
    file->base.pMethods = nullptr;
    file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_real->xOpen(g_real, name, file->real(), flags, out_flags);
    if (rc == SQLITE_OK) {
        file->base.pMethods = &METHODS;
    }
    return rc;
}

} // namespace

void install() {
    // A second run would find this layer as the default and wrap it in itself, so opening a file
    // would call x_open without end.
    if (g_real != nullptr) {
        return;
    }
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "faulty";
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_vfs.xOpen = x_open;
    sqlite3_vfs_register(&g_vfs, 1);
}

void arm(int nth, bool persistent) {
    g_fired = false;
    g_persistent = persistent;
    // Set last, so a read on another thread cannot use up the count before the other two flags are
    // in place.
    g_countdown = nth;
}

// Leaves g_fired as it is, so fired() still answers after the fault has been switched off.
void disarm() {
    g_countdown = 0;
    g_persistent = false;
}

bool fired() {
    return g_fired;
}

} // namespace faulty_vfs
